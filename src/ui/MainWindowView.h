#pragma once

#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "core/ConnectionState.h"
#include "core/DesktopNotices.h"
#include "core/FrameIds.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kivo {

class MDialog;

// The connection state's view of the main window: device rows, battery, the connected and
// disconnected views, the page tabs and the current layout. It keeps what it shows (so the
// logic can read it back on any thread) and mirrors it into the frame's controls where they
// exist. Every method may be called from any thread and never waits for the UI thread.
class MainWindowView : public ConnectionView {
public:
    MainWindowView(MDialog& dialog, const Catalogue& catalogue);

    // What closing the transient windows means to the window that owns them (worker thread).
    void SetPopupCloser(std::function<void()> closer) { popupCloser_ = std::move(closer); }
    void ClosePopups() override;
    void ShowConnectedView() override;
    void ShowDisconnectedView() override;
    void ClearDeviceStates() override;
    void SetDeviceState(int model, int link, int online) override;
    void SetDeviceBattery(int model, int link, int level, int charging) override;
    void SetSelectDevice(int model) override;
    int SelectedDevice() const override;
    void LoadLayout(int model, const std::string& layoutName) override;
    void SetTabVisible(int tab, bool visible) override;
    bool IsTabVisible(int tab) const override;
    // Shows `tab`; when it differs from the shown one, the window hears of it through
    // msg::kTabShown (the pages' enter and leave hooks run on the UI thread).
    void SelectTab(int tab) override;
    // The tab last selected (by the connection logic or the user's click).
    int ShownTab() const;
    void NoteTabClicked(int tab);
    bool IsPageLayoutShown() const override;

    // One line per keyboard link with its state and battery (traces and tests).
    std::string StatusText() const;
    bool IsConnectedView() const;
    // The selected keyboard as the battery indicator shows it. Each change is posted to the
    // window as msg::kIndicatorChanged.
    KeyboardIndicator Indicator() const;
    // The layout of the current model (a copy) and its model id (0 before the first load).
    KeyboardLayout Layout(int* model = nullptr) const;

private:
    struct Row {
        int online = 0;
        int battery = 100;
        int charging = 0;
        bool present = false;
    };
    bool HasCable() const;
    void RefreshIndicator(); // battery and link of the selected model; under no lock

    MDialog& dialog_;
    const Catalogue& catalogue_;
    std::function<void()> popupCloser_; // set before the worker starts
    mutable std::mutex lock_;
    std::map<std::pair<int, int>, Row> rows_; // (model, link)
    std::map<int, bool> tabs_;
    int selected_ = 0;
    int tab_ = 0;
    bool connected_ = false;
    int layoutModel_ = 0;
    KeyboardLayout layout_;
    KeyboardIndicator indicator_;
};

} // namespace kivo
