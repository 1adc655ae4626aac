#pragma once

#include "app/MainWindowView.h"
#include "app/worker/AppContext.h"
#include "app/worker/ConnectionState.h"
#include "app/worker/DeviceWorker.h"
#include "catalog/Catalogue.h"
#include "device/DeviceManager.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/MDialog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class DeviceNotifier;
class SleepWatch;
class TrayIcon;
class UpdateProcessDlg;
class KeyboardDlg;

// One page of the main window. The window owns its pages; a page registers the control ids
// and window messages it answers (KeyboardDlg::RouteControl / RouteMessage) and its worker
// commands (Worker().SetOperation) when attached, before the window is created.
class KeyboardPage {
public:
    virtual ~KeyboardPage() = default;
    // Registers routes and commands. UI thread, before Create.
    virtual void Attach(KeyboardDlg& window) = 0;
    // Builds the page's controls once the frame exists. UI thread.
    virtual void InitUI(KeyboardDlg&) {}
    // Places them for a client area of this size. UI thread.
    virtual void UISize(KeyboardDlg&, const Rect&) {}
    // Sets every language-dependent text of the page again (after a language change). UI thread.
    virtual void RefreshTexts(KeyboardDlg&) {}
};

// The main window: a dispatcher over the frame, the pages, the device worker and the
// connection state. It owns the shared AppContext (current model, link, device flags, queue),
// routes control notifications by id and window messages by number, and runs the tray icon,
// the close behaviour, the firmware-tool launch and the shutdown.
//
// Threads: UI thread unless a method says otherwise. The worker reaches the window only
// through WorkerHost (any thread, never waiting) and posted messages.
class KeyboardDlg : public MDialog, private WorkerHost, private DeviceNotifySink {
public:
    // Window messages (custom numbers and the Windows ones this program keeps).
    static constexpr std::uint32_t kMsgCommand = 0x0111;        // wParam 100: the tray menu's exit
    static constexpr std::uint32_t kMsgPowerBroadcast = 0x0218; // wParam 4 suspend; 7, 18 resume
    static constexpr std::uint32_t kMsgLanguageChanged = 2024;
    static constexpr std::uint32_t kMsgToolkitIgnored = 2026;
    static constexpr int kTrayExitCommand = 100;
    static constexpr LParam kQuitRequestCode = 610;
    static constexpr WParam kPowerSuspend = 4;
    static constexpr WParam kPowerResume = 7;
    static constexpr WParam kPowerResumeAutomatic = 18;
    static constexpr WParam kNoticeFirmware = 2;

    // Control ids of the frame this class answers.
    static constexpr int kIdTitle = 37;
    static constexpr int kIdClose = 39;
    static constexpr int kIdMinimize = 40;
    static constexpr int kIdTabs = 68;
    static constexpr int kIdDeviceList = 81;
    static constexpr int kIdFirmwareButton = 326;
    static constexpr int kIdResetButton = 333;
    static constexpr int kIdCheckUpdate = 437;
    static constexpr int kIdCover = 65;

    // The tool that flashes the keyboard's firmware, relative to the program folder.
    static constexpr const char* kFirmwareTool = "firmwares/kivo_r21_0116";

    using ControlHandler = std::function<void(int id, int code, WParam wparam, LParam lparam)>;
    using MessageHandler = std::function<bool(WParam wparam, LParam lparam)>;

    explicit KeyboardDlg(const Catalogue& catalogue, DeviceManager& devices = DeviceManager::Instance());
    ~KeyboardDlg() override;

    // Set before Create.
    void SetSoftwareVersion(const std::string& version) { version_ = version; }
    // Adds a page (before Create).
    void AddPage(std::unique_ptr<KeyboardPage> page);
    // A page's control: every notification of `id` goes to `handler` (before Create).
    void RouteControl(int id, ControlHandler handler);
    // A window message number handled by `handler` (true: handled). Replaces an earlier one.
    void RouteMessage(std::uint32_t message, MessageHandler handler);
    // The first page of type T, or nullptr.
    template <class T> T* FindPage() const {
        for (const auto& page : pages_)
            if (auto* found = dynamic_cast<T*>(page.get()))
                return found;
        return nullptr;
    }
    // Sets every language-dependent text of the window again: the frame's, then each page's.
    void RefreshTexts();

    // Arrivals and removals of HID interfaces from `notifier` (after Create). The notifier
    // must outlive the window's DestroyWindow, which stops it.
    bool WatchDevices(DeviceNotifier& notifier);

    AppContext& Context() { return context_; }
    DeviceWorker& Worker() { return worker_; }
    ConnectionState& Connection() { return connection_; }
    MainWindowView& View() { return view_; }
    const Catalogue& GetCatalogue() const { return catalogue_; }

    // The frame's text about the keyboards. Any thread.
    std::string StatusText() const { return view_.StatusText(); }
    // The notification-area icon is shown.
    bool HasTrayIcon() const;
    // Close button behaviour: hides (exit_mode 1 with a tray), minimises (exit_mode 1 without
    // one) or quits.
    void OnCloseButton();
    // Starts the firmware tool when the keyboard's firmware is older than the shipped one.
    // Returns whether the tool was started (the window is then hidden until it ends).
    bool LaunchFirmwareTool();
    // Reset of all settings after the user agreed (steps after the confirmation).
    void ResetAllSettings();
    // The wait dialog the worker ends after some commands (a new one replaces the old).
    WaitDialogHost& WaitHost() { return waitHost_; }
    // The update dialog: download progress (1684) goes to it, and the worker closes it after
    // the download. Null when none is open; clear it before destroying the dialog. UI thread.
    void SetUpdateDialog(UpdateProcessDlg* dialog) { updateDialog_ = dialog; }
    // True when the worker stopped within its second at DestroyWindow (else it was abandoned).
    bool WorkerStopped() const { return workerStopped_; }

    // Shutdown: stops device notifications and the worker, removes the tray icon, destroys the
    // window.
    void DestroyWindow() override;

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;
    bool OnWindowMessage(std::uint32_t message, WParam wparam, LParam lparam) override;
    void OnUserCloseWindow() override;

    // The skinned message box with UI texts `textId` and `titleId`, the cover shown while it
    // is open; kIdOk for the first button. Tests answer it themselves.
    virtual int AskUser(int textId, int titleId, int mode);
    bool Confirm(int textId, int titleId);

private:
    void RegisterMessages();
    void Quit();
    void OnTrayIcon(LParam mouse);
    void OnResetButton();

    // WorkerHost (worker thread).
    void CloseWaitDialog() override;
    void CloseUpdateDialog() override;
    void EnableMainWindow() override;
    void ShowMainWindow() override;
    // DeviceNotifySink (worker thread).
    void PostDeviceMessage(int message, intptr_t wParam, intptr_t lParam) override;

    const Catalogue& catalogue_;
    DeviceManager& devices_;
    AppContext context_;
    MainWindowView view_;
    ConnectionState connection_;
    DeviceWorker worker_;
    std::vector<std::unique_ptr<KeyboardPage>> pages_;
    std::map<int, ControlHandler> controls_;
    std::map<std::uint32_t, MessageHandler> messages_;
    std::unique_ptr<TrayIcon> tray_;
    SleepWatch* sleepWatch_ = nullptr; // owned by Qt (child of the application)
    DeviceNotifier* notifier_ = nullptr;
    WaitDialogHost waitHost_;
    std::atomic<UpdateProcessDlg*> updateDialog_{nullptr};
    std::string version_;
    bool workerStopped_ = true;
};

} // namespace kivo
