#pragma once

#include "core/MatrixRules.h"
#include "ui/ColourPicker.h"
#include "ui/PageHost.h"

#include <atomic>
#include <memory>

namespace kivo {

class DeviceManager;
class MatrixEngine;
class MatrixScreen;
class KeyboardAudio;

// The matrix screen page (layout 75, tab 2) of keyboards with a 7 x 7 LED screen: the enable
// switch, the zone-16 mode list, brightness, speed and colour like a light zone, the preset
// list of the program-driven mode (128, streamed by the worker) with its amplitude, and the
// painted picture of mode 5, kept in the keyboard and written back after every stroke. The
// preset engine hears the music while the model has a matrix screen.
class MatrixPage : public KeyboardPage, public MatrixView {
public:
    static constexpr int kIdScreen = 277;
    static constexpr int kIdPresetLabel = 278;
    static constexpr int kIdPresetList = 279;
    static constexpr int kIdEnableLabel = 285;
    static constexpr int kIdEnableSwitch = 286;
    static constexpr int kIdSpareLabel = 287; // built, never shown
    static constexpr int kIdSpareSwitch = 288;
    static constexpr int kIdModeList = 289;
    static constexpr int kIdHeading = 290;
    static constexpr int kIdBrightnessLabel = 291;
    static constexpr int kIdBrightness = 292;
    static constexpr int kIdSpeedLabel = 293;
    static constexpr int kIdSpeed = 294;
    static constexpr int kIdDirectionLabel = 295; // 295-299: never shown for this zone
    static constexpr int kIdCurrentColour = 300;
    static constexpr int kIdColourful = 301;
    static constexpr int kIdPaletteLabel = 302;
    static constexpr int kIdPaletteBack = 303;
    static constexpr int kIdPalette = 304;
    static constexpr int kIdRgbLabelFirst = 305; // 305-307
    static constexpr int kIdRgbEditFirst = 308;  // 308-310: red, green, blue
    static constexpr int kIdSwatchFirst = 311;   // 311-319
    static constexpr int kSwatchCount = 9;
    static constexpr int kIdAmplitudeLabel = 320;
    static constexpr int kIdAmplitude = 321;

    explicit MatrixPage(DeviceManager& devices);
    ~MatrixPage() override;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnEnterPage(PageHost& host, TabChange change) override;
    void OnLeavePage(PageHost& host) override;
    void OnWindowHidden(PageHost& host) override;
    void OnWindowShown(PageHost& host) override;

    // Handlers (UI thread; FillMatrixPage also from the worker's model loader), public for tests.
    void FillMatrixPage();
    void RefreshMatrixControls();
    void RefreshPresetControls();
    void OnMatrixMode(int mode);
    void OnMatrixEnable(bool on);
    void OnMatrixPreset(int preset);
    void OnPictureStroke();
    void OnColorfulCheck(bool checked);
    void ApplyMatrixColor(Color colour);
    // The colour picker's one callback: a picked colour or the colourful tick.
    void OnColourChoice(const ColourChoice& choice);
    void OnMatrixBrightness(int position);
    void OnMatrixSpeed(int position);
    void OnAmplitude(int position);

    int MatrixMode() const { return rules_->Mode(); }
    int Preset() const { return preset_.load(); }
    MatrixRules& Rules() { return *rules_; }
    MatrixEngine& Engine() { return *engine_; }

    // MatrixView (worker thread).
    protocol::MatrixColours Items() const override;
    void SetItems(const protocol::MatrixColours& colours) override;

private:
    int Profile() const;
    bool ModelHasMatrix() const;
    MatrixScreen* Screen() const;
    void SetShown(int id, bool shown);
    // The engine's picture for a zone mode: the preset in 128, the keyboard's effect elsewhere.
    void ShowModeOnScreen(int mode);
    void StoreRecord(const std::function<void(LightRecord&)>& change);
    int StoredPreset() const;
    int Maximum(bool brightness) const;

    DeviceManager& devices_;
    KeyboardAudio* audio_ = nullptr; // the session's
    PageHost* host_ = nullptr;
    std::unique_ptr<MatrixEngine> engine_;
    std::unique_ptr<MatrixRules> rules_;
    static ColourPicker::Parts PickerParts();
    ColourPicker picker_{PickerParts(), [this](const ColourChoice& choice) {
                             OnColourChoice(choice);
                         }};
    std::atomic<int> preset_{4};
    bool pageShown_ = false;  // UI thread
    bool windowShown_ = true; // UI thread
    std::atomic<int> configFunc_{0};
};

} // namespace kivo
