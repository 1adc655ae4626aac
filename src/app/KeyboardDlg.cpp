#include "app/KeyboardDlg.h"

#include "app/PageList.h"
#include "app/StartupRules.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "platform/Autostart.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceNotifier.h"
#include "platform/SettingsStore.h"
#include "platform/SleepWatch.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/FrameControls.h"
#include "ui/MainFrame.h"
#include "ui/dialogs/InfoPictureDlg.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "update/UpdateFlow.h"
#include "update/UpdatePolicy.h"

namespace kivo {

namespace {

constexpr int kTextScreenUploadTitle = 848;
constexpr int kTextScreenUploadRunning = 1561;

} // namespace

KeyboardDlg::KeyboardDlg(const Catalogue& catalogue, DeviceManager& devices)
    : catalogue_(catalogue), devices_(devices), view_(*this, catalogue),
      session_(context_, devices, catalogue, view_),
      connection_(context_, devices, session_.ConnectionSide(), catalogue), worker_(context_, devices, *this),
      presence_(*this, *this, view_, devices, catalogue) {
    connection_.RegisterCommands(worker_);
    // Before the pages: the session's profile load and device-data read come first.
    session_.Register(worker_, connection_);
    SetSettingsProblemListener(
        [this] { (void)PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::SettingsFile), 0); });
    // Database failures on any thread reach the user as a notice in the window.
    KeyboardDB::Instance().SetEventListener([this](KeyboardDB::Event event) {
        if (event == KeyboardDB::Event::Recovered) {
            context_.problems.Clear(Problem::Database); // a later failure is told again
            return;
        }
        const Problem problem =
            event == KeyboardDB::Event::MovedAside ? Problem::DatabaseRepaired : Problem::Database;
        (void)PostToUI(msg::kProblemNotice, static_cast<WParam>(problem), 0);
    });
    view_.SetPopupCloser([this] {
        // A wait that a device change cuts short must not leave the window disabled: the
        // command that would have re-enabled it is dropped with the queue.
        if (waitHost_.IsOpen()) {
            waitHost_.EndAll();
            EnableWindow(true);
        }
    });
    RegisterMessages();
    AddPages(MakePages(devices_));
}

KeyboardDlg::~KeyboardDlg() {
    KeyboardDB::Instance().SetEventListener({});
    SetSettingsProblemListener({});
    // Before any member goes: the worker's body reaches the pages, the view and the devices.
    worker_.Shutdown();
}

void KeyboardDlg::AddPage(std::unique_ptr<KeyboardPage> page) {
    page->Attach(*this);
    pages_.push_back(std::move(page));
}

void KeyboardDlg::AddPages(std::vector<std::unique_ptr<KeyboardPage>> pages) {
    for (auto& page : pages)
        AddPage(std::move(page));
}

std::string KeyboardDlg::VersionText() const {
    return LanguageText("KB.DIALOG", 517) + ": " + version_;
}

void KeyboardDlg::RefreshTexts() {
    RefreshMainFrameTexts(*this);
    presence_.RefreshTexts();
    if (auto* version = GetControlAs<MControlFont>(frame::kIdVersionLabel); version && !version_.empty())
        version->SetTitle(VersionText());
    for (auto& page : pages_)
        page->RefreshTexts(*this);
    for (const auto& listener : textsListeners_)
        listener();
}

void KeyboardDlg::RouteControl(int id, ControlHandler handler) {
    controls_.emplace(id, std::move(handler));
}

void KeyboardDlg::RouteMessage(std::uint32_t message, MessageHandler handler) {
    messages_.emplace(message, std::move(handler));
}

bool KeyboardDlg::PostToUI(std::uint32_t message, WParam wparam, LParam lparam) {
    return PostMessageW(message, wparam, lparam);
}

void KeyboardDlg::RegisterMessages() {
    RouteMessage(msg::kCommand, [this](WParam wparam, LParam) {
        if (wparam != msg::kTrayExitCommand)
            return presence_.OnTrayCommand(static_cast<int>(wparam));
        view_.ClosePopups();
        Quit();
        return true;
    });
    RouteMessage(msg::kTrayMenuChanged, [this](WParam, LParam) {
        presence_.RefreshTrayMenu();
        return true;
    });
    RouteMessage(msg::kPowerBroadcast, [this](WParam wparam, LParam) {
        if (wparam == msg::kPowerSuspend)
            context_.paused = true;
        else if (wparam == msg::kPowerResume || wparam == msg::kPowerResumeAutomatic)
            context_.paused = false;
        return true;
    });
    RouteMessage(msg::kTrayIcon, [this](WParam, LParam lparam) {
        OnTrayIcon(lparam);
        return true;
    });
    RouteMessage(msg::kQuitRequest, [this](WParam, LParam lparam) {
        if (lparam != msg::kQuitRequestCode)
            return false;
        Quit();
        return true;
    });
    RouteMessage(msg::kTabShown, [this](WParam, LParam) {
        // The tab shown now, not the one posted: a click may have come in between.
        ShowPageOf(view_.ShownTab(), TabChange::ByConnection);
        return true;
    });
    RouteMessage(msg::kReceiverNotify, [this](WParam, LParam lparam) {
        connection_.OnReceiverMessage(static_cast<long>(lparam));
        return true;
    });
    RouteMessage(msg::kLanguageChanged, [this](WParam, LParam) {
        RefreshTexts();
        return false;
    });
    RouteMessage(msg::kIndicatorChanged, [this](WParam, LParam) {
        presence_.OnIndicatorChanged();
        return true;
    });
    // Ahead of the update page's own handler, which then asks the user as always.
    RouteMessage(msg::kNotice, [this](WParam wparam, LParam lparam) {
        if (wparam == msg::kNoticeUpdate && lparam == static_cast<LParam>(update::UpdateResult::Newer))
            presence_.OnUpdateAvailable();
        return false;
    });
    RouteMessage(msg::kOpenProblems, [this](WParam, LParam) {
        presence_.OnOpenProblems();
        return true;
    });
    RouteMessage(msg::kAccessFixDone, [this](WParam, LParam lparam) {
        presence_.OnFixDone(static_cast<int>(lparam));
        return true;
    });
    RouteControl(frame::kIdAccessFixButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            presence_.OnFixClicked();
    });
    // Failures found on any thread are told here, once per cause.
    RouteMessage(msg::kProblemNotice, [this](WParam wparam, LParam) {
        const auto problem = static_cast<Problem>(wparam);
        if (!context_.problems.Raise(problem))
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (const auto last = lastNotice_.find(problem);
            last != lastNotice_.end() && now - last->second < kNoticeQuiet)
            return true; // told moments ago: it stays raised until it is cleared again
        lastNotice_[problem] = now;
        DebugTrace("Problem notice: %d\n", static_cast<int>(problem));
        std::string detail;
        if (problem == Problem::DatabaseRepaired)
            detail = KeyboardDB::Instance().MovedAsidePath();
        else if (problem == Problem::SettingsFile)
            detail = SettingsFilePath().string();
        else if (problem == Problem::Autostart)
            detail = AutostartFilePath().string();
        (void)AskUserText(ProblemMessage(problem, detail), kProblemTitleText, kMessageBoxOk);
        return true;
    });
    RouteMessage(msg::kToolkitIgnored, [](WParam, LParam) { return true; });
}

// --- frame ---

void KeyboardDlg::InitUI(const Rect& client) {
    MainFrameOptions options;
    if (!version_.empty())
        options.versionText = VersionText();
    options.websiteLink = !catalogue_.software.website.empty();
    BuildMainFrame(*this, options);
    for (const KeyboardRecord& keyboard : catalogue_.keyboards)
        framectl::AddDeviceRow(*this, keyboard.name, keyboard.modelId, keyboard.disconnectedPicture,
                               keyboard.connectedPicture);
    for (auto& page : pages_)
        page->InitUI(*this);
    UISize(client);
}

void KeyboardDlg::UISize(const Rect& client) {
    LayoutMainFrame(*this, client);
    for (auto& page : pages_)
        page->UISize(*this, client);
}

// --- start-up ---

void KeyboardDlg::OnInitDialog() {
    MDialog::OnInitDialog();
    SetWindowIcon("DeviceDriver.ico");
    // The notification-area icon where the desktop has one, notices, the access notice.
    presence_.Start(msg::kTrayIcon);
    // The model remembered from the last run, with its layout, before any device is seen.
    const int remembered = RememberedModel(ReadDeviceType());
    view_.SetSelectDevice(remembered);
    connection_.LoadModel(remembered);
    devices_.SetNotifySink(this);
    sleepWatch_ = StartSleepWatch([this](bool suspending) {
        PostMessageW(msg::kPowerBroadcast, suspending ? msg::kPowerSuspend : msg::kPowerResume, 0);
    });
    if (!worker_.Start())
        DebugTrace("The device worker runs already\n");
    workerStopped_ = false;
    context_.queue.Enqueue(cmd::kFirstStart);
    if (update::StartupCheckWanted(update::ThisCopyIsPackaged()))
        context_.queue.Enqueue(cmd::kUpdateCheck);
}

bool KeyboardDlg::WatchDevices(DeviceNotifier& notifier) {
    notifier_ = &notifier;
    return notifier.Start([this](const DeviceEvent& event) { connection_.UpdateUSBDevice(event); });
}

// --- control notifications ---

void KeyboardDlg::OnMessage(int id, int code, WParam wparam, LParam lparam) {
    // A shared control (the keyboard picture) notifies every page that routed it; each
    // acts only while it is shown.
    if (const auto [first, last] = controls_.equal_range(id); first != last) {
        for (auto route = first; route != last; ++route)
            route->second(id, code, wparam, lparam);
        return;
    }
    if (code != kNotifyClick)
        return;
    switch (id) {
    case frame::kIdCloseButton:
        OnCloseButton();
        break;
    case frame::kIdMinButton:
        Minimize();
        break;
    case frame::kIdTabs:
        // The tab control shows the tab's page layout itself; the worker and the connection
        // rules need to know which one it is (the tab id is also the page id).
        context_.currentTab = static_cast<int>(wparam);
        context_.currentPage = static_cast<int>(wparam);
        view_.NoteTabClicked(static_cast<int>(wparam));
        ShowPageOf(static_cast<int>(wparam), TabChange::ByUser);
        break;
    case frame::kIdDeviceList:
        // The list's selection arrives as the model id.
        if (!connection_.OnDeviceSelectionChanged(static_cast<int>(wparam)) && context_.screenUpload.load() &&
            static_cast<int>(wparam) != context_.currentModel.load()) {
            // The keyboard stays the one the upload goes to until it is done or cancelled.
            view_.SetSelectDevice(context_.currentModel.load());
            (void)AskUser(kTextScreenUploadRunning, kTextScreenUploadTitle, kMessageBoxOk);
        }
        break;
    case frame::kIdInfoButton:
        (void)ShowInfoPicture(*this);
        break;
    default:
        break;
    }
}

bool KeyboardDlg::OnWindowKey(WindowKey key) {
    if (key == WindowKey::NextPage || key == WindowKey::PreviousPage) {
        auto* tabs = GetControlAs<MTabCtrl>(frame::kIdTabs);
        // Without a keyboard the tabs are hidden: there is only the home view to be on.
        if (!tabs || !tabs->IsVisible())
            return false;
        (void)tabs->StepTab(key == WindowKey::NextPage ? 1 : -1);
        return true;
    }
    // Esc closes dialogs and menus, which take it before it comes here. On the main window
    // it would be the close button, and with "Exit program" a user closing a menu would lose
    // the program: here it does nothing.
    if (key == WindowKey::Escape)
        return true;
    return MDialog::OnWindowKey(key);
}

void KeyboardDlg::ShowPageOf(int tab, TabChange how) {
    // The connection may show a page without a click: the pages and the worker ask which
    // one is shown, so it is set here for every way a page appears.
    context_.currentPage = tab;
    if (tab == enteredTab_)
        return;
    for (auto& page : pages_)
        if (page->Tab() == enteredTab_ && enteredTab_ != kNoTab)
            page->OnLeavePage(*this);
    enteredTab_ = tab;
    for (auto& page : pages_)
        if (page->Tab() == tab)
            page->OnEnterPage(*this, how);
}

bool KeyboardDlg::OnWindowMessage(std::uint32_t message, WParam wparam, LParam lparam) {
    const auto [first, last] = messages_.equal_range(message);
    for (auto handler = first; handler != last; ++handler)
        if (handler->second(wparam, lparam))
            return true;
    return MDialog::OnWindowMessage(message, wparam, lparam);
}

// --- close, minimise, tray ---

void KeyboardDlg::OnUserCloseWindow() {
    OnCloseButton();
}

void KeyboardDlg::OnScreenStateChanged() {
    MDialog::OnScreenStateChanged();
    const bool onScreen = IsVisible() && !IsMinimized();
    presence_.RefreshTrayMenu(); // "Show" or "Hide"
    for (auto& page : pages_) {
        if (onScreen)
            page->OnWindowShown(*this);
        else
            page->OnWindowHidden(*this);
    }
}

bool KeyboardDlg::HasTrayIcon() const {
    return presence_.HasTray();
}

void KeyboardDlg::OnTimer(int timerId) {
    if (timerId == DesktopPresence::kTrayTimerId) {
        presence_.OnTrayTimer();
        return;
    }
    MDialog::OnTimer(timerId);
}

void KeyboardDlg::OnCloseButton() {
    if (ReadSettingInt("exit_mode") != 1) {
        Quit();
        return;
    }
    // Without a notification area a hidden window could not be brought back.
    if (HasTrayIcon()) {
        Hide();
        presence_.OnHiddenToTray();
    } else {
        Minimize();
    }
}

void KeyboardDlg::Quit() {
    // Whatever needs the user at the window ends the way hiding it ends it: a recording in
    // progress is stored, a held keyboard let go.
    for (auto& page : pages_)
        page->OnWindowHidden(*this);
    presence_.RemoveTray();
    EndModal(kIdCancel);
}

void KeyboardDlg::OnTrayIcon(LParam mouse) {
    if (mouse == TrayIcon::kLeftClick || mouse == TrayIcon::kDoubleClick) {
        BringToFront();
        return;
    }
    if (mouse != TrayIcon::kRightClick)
        return;
    // The menu has its own entry to bring the window up; a right click leaves it where it is.
    (void)presence_.ShowTrayMenu(GetCursorPos());
}

// --- questions ---

int KeyboardDlg::AskUser(int textId, int titleId, int mode) {
    return AskUserText(LanguageText("KB.DIALOG", textId), titleId, mode);
}

int KeyboardDlg::AskUserText(const std::string& text, int titleId, int mode) {
    auto* cover = GetControl(frame::kIdCover);
    if (cover)
        cover->SetVisible(true);
    const int result = ShowMessageBox(LanguageText("KB.DIALOG", titleId), text, GetSafeHwnd(), mode);
    if (cover)
        cover->SetVisible(false);
    return result;
}

// --- worker side ---

void KeyboardDlg::CloseWaitDialog() {
    waitHost_.End();
}

void KeyboardDlg::EnableMainWindow() {
    EnableWindow(true);
}

void KeyboardDlg::ShowMainWindow() {
    Show();
}

void KeyboardDlg::PostDeviceMessage(int message, intptr_t wParam, intptr_t lParam) {
    (void)PostMessageW(static_cast<std::uint32_t>(message), static_cast<WParam>(wParam), lParam);
}

// --- shutdown ---

void KeyboardDlg::DestroyWindow() {
    if (notifier_) {
        notifier_->Stop();
        notifier_ = nullptr;
    }
    if (!workerStopped_) {
        // A slow transfer ends at its next page; the body is waited for, never left running.
        worker_.Shutdown();
        workerStopped_ = true;
        for (auto& page : pages_)
            page->OnWorkerStopped(*this);
    }
    devices_.SetNotifySink(nullptr);
    if (workerStopped_)
        devices_.CloseAll(); // the worker is gone, so this thread may touch the handles
    presence_.Stop();
    sleepWatch_.reset();
    MDialog::DestroyWindow();
}

} // namespace kivo
