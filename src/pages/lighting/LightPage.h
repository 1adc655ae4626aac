#pragma once

#include "core/LightRules.h"
#include "ui/ColourPicker.h"
#include "ui/PageHost.h"

#include <memory>

namespace kivo {

class DeviceManager;
struct DeviceDataSnapshot;

// The light page (layout 71, tab 1): zone tabs, the enable and preview switches, the mode list,
// brightness, speed, direction, the colour (wheel, swatches, R/G/B) and the custom slots painted
// key by key on the keyboard picture. Every change is stored first, then sent by the worker
// (commands 12, 13, 18, 19); the preview reads the keyboard's live colours while on.
class LightPage : public KeyboardPage, public LightView {
public:
    static constexpr int kIdZoneTabs = 117;
    static constexpr int kIdEnableLabel = 122;
    static constexpr int kIdEnableSwitch = 123;
    static constexpr int kIdPreviewLabel = 124;
    static constexpr int kIdPreviewSwitch = 125;
    static constexpr int kIdModeList = 126;
    static constexpr int kIdHeading = 127;
    static constexpr int kIdBrightnessLabel = 128;
    static constexpr int kIdBrightness = 129;
    static constexpr int kIdSpeedLabel = 130;
    static constexpr int kIdSpeed = 131;
    static constexpr int kIdDirectionLabel = 132;
    static constexpr int kIdDirectionFirst = 133; // 133-136: left, right, up, down
    static constexpr int kIdCurrentColour = 137;
    static constexpr int kIdColourful = 138;
    static constexpr int kIdPaletteLabel = 139;
    static constexpr int kIdPaletteBack = 140;
    static constexpr int kIdPalette = 141;
    static constexpr int kIdRgbLabelFirst = 142; // 142-144
    static constexpr int kIdRgbEditFirst = 145;  // 145-147: red, green, blue
    static constexpr int kIdSwatchFirst = 148;   // 148-156
    static constexpr int kSwatchCount = 9;
    static constexpr int kIdApply = 157;
    static constexpr int kIdSlotLabel = 158;
    static constexpr int kIdSlotList = 159;

    explicit LightPage(DeviceManager& devices);
    ~LightPage() override;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnEnterPage(PageHost& host, TabChange change) override;
    void OnLeavePage(PageHost& host) override;

    // Handlers (UI thread), public for tests.
    void FillLightPage();
    void ShowZoneTabs(const DeviceDataSnapshot& data);
    void RefreshLightControls();
    void OnZoneTab(int zone);
    void OnEnableSwitch(bool on);
    void OnPreviewSwitch(bool on);
    void OnModeSelected(int mode);
    void OnColorfulCheck(bool checked);
    // The colour picker's one callback: a picked colour or the colourful tick.
    void OnColourChoice(const ColourChoice& choice);
    void OnBrightness(int position);
    void OnSpeed(int position);
    void OnDirection(int id);
    void OnCustomSlot(int mode);
    void OnApply();
    void OnPictureKey(int code, int notification);
    void ApplyLightColor(Color colour);
    // Stores the picture's colours as the current slot's (refused while the picture holds
    // another slot). True when stored.
    bool SaveSlotColors();

    LightRules& Rules() { return *rules_; }
    int Zone() const { return rules_->Zone(); }
    int Mode() const { return rules_->Mode(); }
    bool Enabled() const { return enabled_; }
    bool OnPage() const;

    // LightView (worker thread).
    void PaintAllKeys(Colour colour) override;
    void PaintKeys(const std::vector<std::pair<int, Colour>>& colours) override;
    std::vector<std::pair<int, int>> LayoutLeds() const override;
    bool WindowVisible() const override;

private:
    int Profile() const;
    class KeyboardCtrl* Picture() const;
    void SetShown(int id, bool shown);
    void ChooseSlot(int mode);
    void SetPreview(bool on);
    void UpdateRecord(const std::function<void(LightRecord&)>& change, int command, bool coalesce);

    DeviceManager& devices_;
    PageHost* host_ = nullptr;
    LightRules* rules_ = nullptr; // the session's; this page is its picture
    static ColourPicker::Parts PickerParts();
    ColourPicker picker_{PickerParts(), [this](const ColourChoice& choice) {
                             OnColourChoice(choice);
                         }};
    int configFunc_ = 0;
    bool enabled_ = true;
    bool entered_ = false;
};

} // namespace kivo
