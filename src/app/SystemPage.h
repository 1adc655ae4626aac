#pragma once

#include "app/KeyboardDlg.h"
#include "app/worker/DeviceData.h"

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

    void Attach(KeyboardDlg& window) override;
    void InitUI(KeyboardDlg& window) override;
    void UISize(KeyboardDlg& window, const Rect& client) override;
    void RefreshTexts(KeyboardDlg& window) override;

    // Sets the controls from the current profile's values. Any thread (toolkit setters only).
    void RefreshSystemView() override;
    // A switch or list of the page changed: store it, and ask the worker to write it.
    void OnOptionChanged(int id, int code, WParam wparam);

    DeviceData& Data() { return *data_; }

private:
    // DeviceDataView (worker thread).
    void SetFirmwareLabels(const std::string& version, const std::string& notice,
                           const std::string& button) override;
    void SetMatrixTabVisible(bool visible) override;
    void SetLightZoneTabs(bool, bool) override {}
    void SetBattery(int model, int level, int charging) override;
    void PostNotice(int message, int wParam) override;

    DeviceManager& devices_;
    ProfilesPage& profiles_;
    KeyboardDlg* window_ = nullptr;
    std::unique_ptr<DeviceData> data_;
};

// Adds the profile list and the system page to the window, in the order their model loaders
// must run (profiles first). UI thread, before Create.
void AddSystemPages(KeyboardDlg& window, DeviceManager& devices);

} // namespace kivo
