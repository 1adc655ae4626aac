#pragma once

#include "app/DesktopPresence.h"
#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "core/KeyboardSession.h"
#include "core/ProblemNotices.h"
#include "device/DeviceManager.h"
#include "ui/MainWindowView.h"
#include "ui/PageHost.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/MDialog.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class DeviceNotifier;
class SleepWatch;

// The main window: a dispatcher over the frame, the pages, the device worker and the
// connection state. It owns the shared AppContext (current model, link, device flags, queue)
// and the keyboard session (the state and operations the pages and the services share),
// routes control notifications by id and window messages by number to the pages (PageHost),
// runs their enter and leave hooks when the shown tab changes, and runs the tray icon, the
// close behaviour and the shutdown.
//
// Threads: UI thread unless a method says otherwise. The worker reaches the window only
// through WorkerHost (any thread, never waiting) and posted messages.
class KeyboardDlg : public MDialog, public PageHost, private WorkerHost, private DeviceNotifySink {
public:
    explicit KeyboardDlg(const Catalogue& catalogue, DeviceManager& devices = DeviceManager::Instance());
    ~KeyboardDlg() override;

    // Set before Create.
    void SetSoftwareVersion(const std::string& version) { version_ = version; }
    // Adds a page (before Create); it attaches itself at once.
    void AddPage(std::unique_ptr<KeyboardPage> page);
    void AddPages(std::vector<std::unique_ptr<KeyboardPage>> pages);
    // The first page of type T, or nullptr.
    template <class T> T* FindPage() const {
        for (const auto& page : pages_)
            if (auto* found = dynamic_cast<T*>(page.get()))
                return found;
        return nullptr;
    }

    // Arrivals and removals of HID interfaces from `notifier` (after Create). The notifier
    // must outlive the window's DestroyWindow, which stops it.
    bool WatchDevices(DeviceNotifier& notifier);

    // PageHost.
    void RouteControl(int id, ControlHandler handler) override;
    void RouteMessage(std::uint32_t message, MessageHandler handler) override;
    bool PostToUI(std::uint32_t message, WParam wparam, LParam lparam) override;
    MDialog& Window() override { return *this; }
    AppContext& Context() override { return context_; }
    DeviceWorker& Worker() override { return worker_; }
    ConnectionState& Connection() override { return connection_; }
    KeyboardSession& Session() override { return session_; }
    MainWindowView& View() override { return view_; }
    const Catalogue& GetCatalogue() const override { return catalogue_; }
    WaitDialogHost& WaitHost() override { return waitHost_; }
    // The skinned message box, the cover shown while it is open. Tests answer it themselves.
    int AskUser(int textId, int titleId, int mode) override;
    int AskUserText(const std::string& text, int titleId, int mode) override;
    void RefreshTexts() override;
    // Called after the window's own texts followed a language switch, so that the program's
    // other windows can follow it too. UI thread.
    void AddTextsListener(std::function<void()> listener) { textsListeners_.push_back(std::move(listener)); }

    // The frame's text about the keyboards. Any thread.
    std::string StatusText() const { return view_.StatusText(); }
    // The notification-area icon is shown.
    bool HasTrayIcon() const;
    // Tray icon, desktop notices and the keyboard access notice.
    DesktopPresence& Presence() { return presence_; }
    // Close button behaviour: hides (exit_mode 1 with a tray), minimises (exit_mode 1 without
    // one) or quits.
    void OnCloseButton();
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
    void OnScreenStateChanged() override;
    void OnTimer(int timerId) override;
    // Ctrl+Tab / Ctrl+PgDn and Ctrl+Shift+Tab / Ctrl+PgUp move between the pages.
    bool OnWindowKey(WindowKey key) override;

private:
    // "Version: x.y.z" in the current language (the left panel's label).
    std::string VersionText() const;
    void RegisterMessages();
    void Quit();
    void OnTrayIcon(LParam mouse);
    // Runs the leave hook of the page that was shown and the enter hook of `tab`'s page.
    void ShowPageOf(int tab, TabChange how);

    // WorkerHost (worker thread).
    void CloseWaitDialog() override;
    void EnableMainWindow() override;
    void ShowMainWindow() override;
    // DeviceNotifySink (worker thread).
    void PostDeviceMessage(int message, intptr_t wParam, intptr_t lParam) override;

    const Catalogue& catalogue_;
    DeviceManager& devices_;
    AppContext context_;
    MainWindowView view_;
    KeyboardSession session_;
    ConnectionState connection_;
    DeviceWorker worker_;
    std::vector<std::unique_ptr<KeyboardPage>> pages_;
    std::vector<std::function<void()>> textsListeners_;
    std::multimap<int, ControlHandler> controls_;           // several pages may share a control
    std::multimap<std::uint32_t, MessageHandler> messages_; // in routing order per message
    DesktopPresence presence_;
    std::unique_ptr<SleepWatch> sleepWatch_;
    DeviceNotifier* notifier_ = nullptr;
    // When each problem was last told (UI thread): a cause that keeps failing and working
    // again is told at most once in kNoticeQuiet, never as a stream of boxes.
    std::map<Problem, std::chrono::steady_clock::time_point> lastNotice_;
    static constexpr std::chrono::seconds kNoticeQuiet{60};
    WaitDialogHost waitHost_;
    std::string version_;
    bool workerStopped_ = true;
    int enteredTab_ = kNoTab; // the tab whose page's enter hook ran last (UI thread)
};

} // namespace kivo
