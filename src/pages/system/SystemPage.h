#pragma once

#include "core/DeviceData.h"
#include "core/SystemOptions.h"
#include "ui/PageHost.h"

#include <array>
#include <atomic>
#include <memory>

namespace kivo {

class ProfilesPage;

// The keyboard system-settings page (layout 78, tab 7) and the device data behind it: the
// option switches and lists, the device-data read run by commands 4 and 5, and commands 6
// (apply the profile), 17 (write the system options) and 22 (reset).
class SystemPage : public KeyboardPage, public DeviceDataView {
public:
    static constexpr int kIdPicture = 334;
    static constexpr int kIdTitle = 335;

    SystemPage(DeviceManager& devices, ProfilesPage& profiles);

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;

    // Sets the controls from the current profile's values. Any thread (toolkit setters only).
    void RefreshSystemView() override;
    // A switch or list of the page changed: store it, and ask the worker to write it.
    void OnOptionChanged(int id, int code, WParam wparam);

    DeviceData& Data() { return *data_; }

private:
    // Sets the option's control to `value` (a combo without that entry shows none).
    void ShowOption(const SystemOption& option, int value);
    // The current model has a knob (its row is shown).
    bool HasKnob() const;
    // DeviceDataView (worker thread).
    void SetFirmwareRow(const FirmwareRow& row) override;
    void SetMatrixTabVisible(bool visible) override;
    void SetLightZoneTabs(bool, bool) override {}
    void SetBattery(int model, int level, int charging) override;
    void PostNotice(int message, int wParam) override;

    DeviceManager& devices_;
    ProfilesPage& profiles_;
    PageHost* host_ = nullptr;
    std::unique_ptr<DeviceData> data_;
    // The last value of each option (kSystemOptions order) known to be stored: what the
    // controls show while the database cannot be read. Worker and UI thread.
    std::array<std::atomic<int>, kSystemOptions.size()> shown_{};
};

} // namespace kivo
