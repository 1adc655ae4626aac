#pragma once

#include "catalog/Catalogue.h"
#include "core/DesktopNotices.h"
#include "core/SessionListeners.h"
#include "device/DeviceManager.h"
#include "platform/DesktopNotifier.h"
#include "platform/StatusNotifierItem.h"
#include "ui/toolkit/Types.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kivo {

class MDialog;
class MainWindowView;
class PageHost;
class TrayIcon;

// The program on the desktop outside its window: the tray icon with the current keyboard's
// battery (or, without a notification area, the window title) and its menu (show or hide the
// window, the keyboard and its battery, the profiles to pick from, exit), desktop notices
// about the battery and the connection, and the home view's notice about keyboards that
// cannot be opened, with its fix.
//
// Threads: UI thread. The device manager's listener only posts msg::kOpenProblems, the
// session's change callback only msg::kTrayMenuChanged.
class DesktopPresence {
public:
    static constexpr int kTrayTimerId = 23; // looks for a notification area that came late
    // The first look after 5 s, then twice as long each time up to 80 s: a notification area
    // that starts with the session is found quickly, and a desktop without one does not wake
    // the program every few seconds all day.
    static constexpr int kTrayRetryMs = 5000;
    static constexpr int kTrayRetryLongestMs = 80000;

    DesktopPresence(MDialog& window, PageHost& host, MainWindowView& view, DeviceManager& devices,
                    const Catalogue& catalogue);
    ~DesktopPresence();

    // OnInitDialog: the tray icon (or its retry timer), the notice service, the manager's
    // listener. `trayMessage`: the window message of the tray icon's mouse actions.
    void Start(std::uint32_t trayMessage);
    // DestroyWindow, after the worker stopped: removes the tray icon and the listener, waits
    // for a running fix.
    void Stop();

    bool HasTray() const;
    void RemoveTray();
    // kTrayTimerId: adds the icon once the desktop has a notification area.
    void OnTrayTimer();
    // msg::kIndicatorChanged.
    void OnIndicatorChanged();
    // msg::kTrayMenuChanged, and the window shown or hidden: the menu from the session's state.
    void RefreshTrayMenu();
    // After a language change: the tooltip and the menu in the new language.
    void RefreshTexts();
    // The tray menu's entries as a popup at `screenPos` (the XEmbed tray's right click).
    bool ShowTrayMenu(Point screenPos);
    // A click on a tray menu entry other than exit (msg::kCommand's wParam): shows or hides the
    // window, or picks a profile. False for a command that is not the menu's.
    bool OnTrayCommand(int command);
    // The tray menu's entries as last given to the icon (empty without one).
    std::vector<TrayMenuItem> TrayMenu() const;
    // The update check found a newer version.
    void OnUpdateAvailable();
    // The close button hid the window into the notification area.
    void OnHiddenToTray();
    // msg::kOpenProblems.
    void OnOpenProblems();
    // The fix button: asks, then runs the fix through pkexec on a thread of its own.
    void OnFixClicked();
    // msg::kAccessFixDone.
    void OnFixDone(int exitCode);

    // The tray icon's tooltip ("" without an icon) and the window title's text for tests.
    std::string TrayTooltip() const;
    // The indicator state last handled (notices, tray, title).
    const KeyboardIndicator& HandledIndicator() const { return handled_; }

private:
    bool AddTray();
    void ShowIndicator(const KeyboardIndicator& state);

    MDialog& window_;
    PageHost& host_;
    MainWindowView& view_;
    DeviceManager& devices_;
    const Catalogue& catalogue_;
    std::uint32_t trayMessage_ = 0;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<DesktopNotices> notices_;
    KeyboardIndicator handled_;
    std::string baseTitle_;
    std::string rulePath_;
    std::vector<std::string> fixCommand_;
    std::thread fixRun_;
    int trayRetryMs_ = kTrayRetryMs; // UI thread
    SessionListeners::Id sessionSubscription_ = 0;
    std::atomic<bool> menuRefreshPosted_{false}; // one msg::kTrayMenuChanged in the queue at a time
};

} // namespace kivo
