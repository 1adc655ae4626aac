/*
 * Shows the current keyboard's state on the desktop through a tray icon with its menu, or through
 * the window title when there is no icon, and runs the fix for keyboards that cannot be opened.
 * Start wires it up: callbacks from the device manager and the session only post window messages,
 * and the handlers here then read the current state on the UI thread. Indicator changes go to the
 * notices and then to ShowIndicator, which picks icon or title by whether tray_ is set. The fix
 * runs on its own thread and reports back by message, so Stop must run while the window, session
 * and device manager still exist.
 */
#include "app/DesktopPresence.h"

#include "core/AccessDoctor.h"
#include "core/CommandIds.h"
#include "core/KeyboardSession.h"
#include "core/ProblemNotices.h"
#include "core/TrayMenu.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "ui/AccessNotice.h"
#include "ui/MainWindowView.h"
#include "ui/PageHost.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/Manager.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr const char* kTrayPicture = "DeviceDriver.ico";
constexpr int kTrayId = 109;

} // namespace

DesktopPresence::DesktopPresence(MDialog& window, PageHost& host, MainWindowView& view,
                                 DeviceManager& devices, const Catalogue& catalogue)
    : window_(window), host_(host), view_(view), devices_(devices), catalogue_(catalogue) {}

DesktopPresence::~DesktopPresence() {
    Stop();
}

void DesktopPresence::Start(std::uint32_t trayMessage) {
    trayMessage_ = trayMessage;
    // Read before the first ShowIndicator, which may append the state to the title; read later,
    // that state would become part of the base title.
    baseTitle_ = window_.GetWindowText();
    // Some desktops start their notification area after the programs of the session.
    if (!AddTray())
        window_.SetMTimer(kTrayTimerId, kTrayRetryMs);
    notifier_ = StartDesktopNotifier(Manager::GetDeviceName());
    notices_ = std::make_unique<DesktopNotices>(*notifier_, catalogue_);
    rulePath_ = FindUdevRule(ProgramFolder());
    devices_.SetOpenProblemsListener([this] { (void)window_.PostMessageW(msg::kOpenProblems, 0, 0); });
    // The menu shows the keyboard, its battery and the profiles; they change on any thread.
    sessionSubscription_ =
        host_.Session().Subscribe(SessionChange::Devices | SessionChange::Battery |
                                      SessionChange::ProfileList | SessionChange::ActiveProfile,
                                  [this](SessionChange) {
                                      // Only the change that turns the flag from false to true
                                      // posts, so a burst of session changes costs one menu
                                      // rebuild.
                                      if (!menuRefreshPosted_.exchange(true))
                                          (void)window_.PostMessageW(msg::kTrayMenuChanged, 0, 0);
                                  });
    OnOpenProblems(); // what an enumeration before the window saw
    ShowIndicator(view_.Indicator());
}

// Runs again from the destructor after an explicit call, so each step tolerates having been done
// already.
void DesktopPresence::Stop() {
    devices_.SetOpenProblemsListener(nullptr);
    if (sessionSubscription_ != 0) {
        host_.Session().Unsubscribe(sessionSubscription_);
        sessionSubscription_ = 0;
    }
    window_.KillMTimer(kTrayTimerId);
    RemoveTray();
    // The fix thread uses window_, and destroying a joinable std::thread ends the program, so this
    // blocks until the fix has exited.
    if (fixRun_.joinable())
        fixRun_.join();
}

bool DesktopPresence::HasTray() const {
    return tray_ && tray_->IsShown();
}

void DesktopPresence::RemoveTray() {
    if (tray_) {
        tray_->Remove();
        tray_.reset();
    }
}

bool DesktopPresence::AddTray() {
    if (!TrayIcon::IsAvailable())
        return false;
    tray_ = std::make_unique<TrayIcon>(&window_, trayMessage_, kTrayId, msg::kCommand);
    tray_->SetMenu(BuildTrayMenu(TrayMenuStateOf(host_.Session(), window_.IsOnScreen()), catalogue_));
    if (!tray_->Add(kTrayPicture, Manager::GetDeviceName().substr(0, 127))) {
        // Dropping the failed icon keeps tray_ non-null only after a successful Add, which the
        // retry timer and ShowIndicator rely on.
        tray_.reset();
        return false;
    }
    return true;
}

void DesktopPresence::OnTrayTimer() {
    if (tray_)
        return;
    if (!AddTray()) {
        // Waits grow 5, 10, 20, 40, 80 s and then stay at 80, because doubling to 160 is capped.
        trayRetryMs_ = std::min(trayRetryMs_ * 2, kTrayRetryLongestMs);
        window_.SetMTimer(kTrayTimerId, trayRetryMs_);
        return;
    }
    window_.KillMTimer(kTrayTimerId);
    // The new icon has only the device name as its tooltip; this gives it the battery state and
    // takes that state back out of the title.
    ShowIndicator(view_.Indicator());
}

std::string DesktopPresence::TrayTooltip() const {
    return tray_ ? tray_->Tooltip() : std::string();
}

void DesktopPresence::OnIndicatorChanged() {
    const KeyboardIndicator state = view_.Indicator();
    if (notices_) {
        // Read at each event, so a changed setting counts from the next notice on; only the value
        // 1 turns notices off.
        notices_->SetEnabled(ReadSettingInt("desktop_notices_off") != 1);
        notices_->OnIndicator(state, window_.IsOnScreen());
    }
    ShowIndicator(state);
}

void DesktopPresence::RefreshTrayMenu() {
    // Cleared before the state is read: a change that arrives during the rebuild posts a new
    // message instead of being lost.
    menuRefreshPosted_.store(false);
    if (tray_)
        tray_->SetMenu(BuildTrayMenu(TrayMenuStateOf(host_.Session(), window_.IsOnScreen()), catalogue_));
}

void DesktopPresence::RefreshTexts() {
    // The text is built anew from the last handled state, so a language change needs no new
    // indicator event.
    ShowIndicator(handled_);
    RefreshTrayMenu();
}

bool DesktopPresence::ShowTrayMenu(Point screenPos) {
    if (!tray_)
        return false;
    RefreshTrayMenu(); // the window's state as it is now
    return tray_->ShowMenu(screenPos);
}

std::vector<TrayMenuItem> DesktopPresence::TrayMenu() const {
    return tray_ ? tray_->Menu() : std::vector<TrayMenuItem>();
}

bool DesktopPresence::OnTrayCommand(int command) {
    if (command == traymenu::kShowHide) {
        if (window_.IsOnScreen())
            window_.Hide();
        else
            window_.BringToFront();
        return true;
    }
    const int index = TrayMenuProfileIndex(command);
    if (index < 0)
        return false;
    // What a click on the profile list does, without the wait: the window may be out of sight.
    switch (host_.Session().SelectProfile(index)) {
    // Only a failed selection is reported to the user, by a posted message; the other results pass
    // silently.
    case ProfileResult::Failed:
        (void)window_.PostMessageW(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
        break;
    case ProfileResult::Done:
    case ProfileResult::NoSuchProfile: // the list changed since the menu was shown
    case ProfileResult::Refused:       // another model's profiles are loading
    case ProfileResult::LimitReached:
        break;
    }
    RefreshTrayMenu(); // a refused pick puts the mark back on the current profile
    return true;
}

void DesktopPresence::OnHiddenToTray() {
    if (!notices_)
        return;
    notices_->SetEnabled(ReadSettingInt("desktop_notices_off") != 1);
    notices_->OnHiddenToTray();
}

void DesktopPresence::OnUpdateAvailable() {
    if (!notices_)
        return;
    notices_->SetEnabled(ReadSettingInt("desktop_notices_off") != 1);
    notices_->OnUpdateAvailable(window_.IsOnScreen());
}

void DesktopPresence::ShowIndicator(const KeyboardIndicator& state) {
    handled_ = state;
    const std::string text = IndicatorText(state, catalogue_);
    if (tray_) {
        tray_->SetTooltip(text.substr(0, 127));
        // An offline keyboard or a level of 0 is passed as -1: online at 80 gives 80, offline at
        // 80 gives -1.
        tray_->SetBattery(state.online && state.level > 0 ? state.level : -1, state.charging);
        window_.SetWindowText(baseTitle_);
        return;
    }
    // Without a notification area the title bar (and the task bar) carries the state.
    window_.SetWindowText(baseTitle_.empty() ? text : baseTitle_ + " - " + text);
}

void DesktopPresence::OnOpenProblems() {
    const std::vector<OpenProblem> problems = devices_.OpenProblems();
    const std::string pkexec = FindInPath("pkexec");
    fixCommand_ = AccessFixCommand(problems, pkexec, rulePath_);
    ShowAccessNotice(window_, AccessNoticeText(problems, rulePath_),
                     !fixCommand_.empty() && !fixRun_.joinable());
}

void DesktopPresence::OnFixClicked() {
    // fixRun_ stays joinable after its work ends, until OnFixDone joins it, so it marks a run as
    // open until its result is handled.
    if (fixCommand_.empty() || fixRun_.joinable())
        return;
    if (host_.AskUser(1119, 1118, kMessageBoxYesNo) != kIdOk)
        return;
    ShowAccessNotice(window_, AccessNoticeShown(window_), false); // one run at a time
    // The thread gets its own copy of the command, since OnOpenProblems may replace fixCommand_
    // meanwhile.
    fixRun_ = std::thread([this, command = fixCommand_] {
        const int pid = SpawnWithArguments(command);
        // A failed start gives -1, which OnFixDone treats like any other non-zero exit code.
        const int code = pid > 0 ? WaitForExitCode(pid) : -1;
        (void)window_.PostMessageW(msg::kAccessFixDone, 0, code);
    });
}

void DesktopPresence::OnFixDone(int exitCode) {
    // Joined before OnOpenProblems below, which offers the fix button again only when fixRun_ is
    // no longer joinable.
    if (fixRun_.joinable())
        fixRun_.join();
    DebugTrace("Keyboard access fix ended with %d\n", exitCode);
    if (exitCode != 0)
        (void)host_.AskUser(1120, 1118, kMessageBoxOk);
    // udev's new events bring the keyboard in; look again in case none come.
    host_.Context().queue.Enqueue(cmd::kDeviceArrived);
    OnOpenProblems();
}

} // namespace kivo
