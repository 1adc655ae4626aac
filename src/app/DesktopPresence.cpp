#include "app/DesktopPresence.h"

#include "core/AccessDoctor.h"
#include "core/CommandIds.h"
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
    baseTitle_ = window_.GetWindowText();
    // Some desktops start their notification area after the programs of the session.
    if (!AddTray())
        window_.SetMTimer(kTrayTimerId, kTrayRetryMs);
    notifier_ = StartDesktopNotifier(Manager::GetDeviceName());
    notices_ = std::make_unique<DesktopNotices>(*notifier_, catalogue_);
    rulePath_ = FindUdevRule(ProgramFolder());
    devices_.SetOpenProblemsListener([this] { (void)window_.PostMessageW(msg::kOpenProblems, 0, 0); });
    OnOpenProblems(); // what an enumeration before the window saw
    ShowIndicator(view_.Indicator());
}

void DesktopPresence::Stop() {
    devices_.SetOpenProblemsListener(nullptr);
    window_.KillMTimer(kTrayTimerId);
    RemoveTray();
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
    tray_ = std::make_unique<TrayIcon>(&window_, trayMessage_, kTrayId);
    if (!tray_->Add(kTrayPicture, Manager::GetDeviceName().substr(0, 127))) {
        tray_.reset();
        return false;
    }
    return true;
}

void DesktopPresence::OnTrayTimer() {
    if (tray_)
        return;
    if (!AddTray()) {
        trayRetryMs_ = std::min(trayRetryMs_ * 2, kTrayRetryLongestMs);
        window_.SetMTimer(kTrayTimerId, trayRetryMs_);
        return;
    }
    window_.KillMTimer(kTrayTimerId);
    ShowIndicator(view_.Indicator());
}

std::string DesktopPresence::TrayTooltip() const {
    return tray_ ? tray_->Tooltip() : std::string();
}

void DesktopPresence::OnIndicatorChanged() {
    const KeyboardIndicator state = view_.Indicator();
    if (notices_) {
        notices_->SetEnabled(ReadSettingInt("desktop_notices_off") != 1);
        notices_->OnIndicator(state, window_.IsOnScreen());
    }
    ShowIndicator(state);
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
    if (fixCommand_.empty() || fixRun_.joinable())
        return;
    if (host_.AskUser(1119, 1118, kMessageBoxYesNo) != kIdOk)
        return;
    ShowAccessNotice(window_, AccessNoticeShown(window_), false); // one run at a time
    fixRun_ = std::thread([this, command = fixCommand_] {
        const int pid = SpawnWithArguments(command);
        const int code = pid > 0 ? WaitForExitCode(pid) : -1;
        (void)window_.PostMessageW(msg::kAccessFixDone, 0, code);
    });
}

void DesktopPresence::OnFixDone(int exitCode) {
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
