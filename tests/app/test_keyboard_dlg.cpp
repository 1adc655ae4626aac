// The main window controller on Qt's offscreen platform, over the virtual keyboards: start-up,
// message routes, close behaviour, the firmware tool and the worker behind it.
#include "app/KeyboardDlg.h"
#include "app/VirtualDevicesDlg.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "pages/device/DevicePage.h"
#include "pages/settings/SettingsPage.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "support/TempEnv.h"
#include "support/WindowFixture.h"
#include "ui/dialogs/InfoPictureDlg.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace kivo {
namespace {

namespace fs = std::filesystem;

using test::Pump;

class MainWindow : public test::WindowFixture {};

// Records its enter and leave hooks.
class HookPage : public KeyboardPage {
public:
    void Attach(PageHost&) override {}
    int Tab() const override { return frame::kTabDevice; }
    void OnEnterPage(PageHost&, TabChange how) override {
        events.push_back(how == TabChange::ByUser ? "enter by user" : "enter by connection");
    }
    void OnLeavePage(PageHost&) override { events.push_back("leave"); }
    std::vector<std::string> events;
};

TEST_F(MainWindow, PagesShareAMessageNumberByTheirOwnParameter) {
    constexpr WParam kLaterNotice = 3; // a parameter no shipped page answers
    std::vector<std::string> asked;
    window->RouteMessage(msg::kNotice, [&](WParam wparam, LParam) {
        asked.push_back("later page");
        return wparam == kLaterNotice;
    });
    ASSERT_TRUE(Create());
    // The device and update pages routed the notice first; the window asks them, then the next one.
    EXPECT_TRUE(window->OnWindowMessage(msg::kNotice, kLaterNotice, 0));
    EXPECT_EQ(asked, std::vector<std::string>{"later page"});
    EXPECT_EQ(window->questions, 0) << "the device and update pages left the notice alone";
    EXPECT_TRUE(window->OnWindowMessage(msg::kNotice, msg::kNoticeFirmware, 0));
    EXPECT_EQ(window->questions, 1) << "the firmware prompt";
    EXPECT_EQ(asked.size(), 1u) << "answered before the later handler";
}

TEST_F(MainWindow, TabChangesRunThePagesEnterAndLeaveHooks) {
    auto hooks = std::make_unique<HookPage>();
    HookPage& page = *hooks;
    window->AddPage(std::move(hooks));
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Settle());
    QCoreApplication::processEvents();
    ASSERT_TRUE(page.events.empty());

    window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabDevice, 0);
    window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabDevice, 0); // the same tab again
    window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabSystem, 0);
    EXPECT_EQ(page.events, (std::vector<std::string>{"enter by user", "leave"}));

    // The connection logic picks a tab on the worker thread; the hook still runs on this one.
    std::thread([&] { window->View().SelectTab(frame::kTabDevice); }).join();
    EXPECT_TRUE(Pump([&] { return page.events.size() == 3; }));
    EXPECT_EQ(page.events.back(), "enter by connection");
}

TEST_F(MainWindow, StartShowsTheKeyboardFound) {
    const int keyboard = sim->AddKeyboard(101);
    sim->Plug(keyboard, kLinkCable);
    sim->SetBattery(keyboard, 42, false);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->View().IsConnectedView(); }));
    EXPECT_EQ(window->Context().currentModel, 101);
    EXPECT_TRUE(Pump([&] { return window->StatusText().find("battery 42%") != std::string::npos; }))
        << window->StatusText();
    EXPECT_NE(window->StatusText().find("KIVO K87"), std::string::npos);
    EXPECT_EQ(ReadDeviceType(), 101);
    int layoutModel = 0;
    EXPECT_FALSE(window->View().Layout(&layoutModel).keys.empty());
    EXPECT_EQ(layoutModel, 101);
}

// Before any keyboard is seen the window shows the remembered model; one below 100, or none
// at all, is model 101.
TEST_F(MainWindow, RememberedModelIsShownBeforeAnyKeyboard) {
    struct Row {
        const char* name;
        int stored; // 0: nothing remembered
        int shown;
    };
    for (const Row& row : {Row{"none", 0, 101}, Row{"below 100", 7, 101}, Row{"a model", 103, 103}}) {
        SCOPED_TRACE(row.name);
        test::WriteFile(SettingsFilePath(), "");
        if (row.stored != 0) {
            ASSERT_TRUE(WriteDeviceType(row.stored));
        }
        window->DestroyWindow();
        MakeWindow();
        // What the window shows before the worker's first look at the devices.
        window->Context().paused = true;
        ASSERT_TRUE(Create());
        EXPECT_EQ(window->View().SelectedDevice(), row.shown);
        int layoutModel = 0;
        EXPECT_FALSE(window->View().Layout(&layoutModel).keys.empty());
        EXPECT_EQ(layoutModel, row.shown);
    }
}

// The left panel's version label follows a language switch like every other text.
TEST_F(MainWindow, VersionLabelFollowsTheLanguage) {
    window->SetSoftwareVersion("1.2.3");
    ASSERT_TRUE(Create());
    const auto versionIn = [](int language) {
        return LanguageTextFromFile(LanguageFilePath(language), "KB.DIALOG", 517) + ": 1.2.3";
    };
    EXPECT_EQ(Title(frame::kIdVersionLabel), versionIn(1033));
    SetCurrentLanguage(2052);
    (void)window->OnWindowMessage(msg::kLanguageChanged, 0, 0);
    EXPECT_EQ(Title(frame::kIdVersionLabel), versionIn(2052));
    EXPECT_NE(versionIn(2052), versionIn(1033));
}

TEST_F(MainWindow, PickingAModelInTheDeviceListLoadsIt) {
    for (int model : {101, 103})
        sim->Plug(sim->AddKeyboard(model), kLinkCable);
    ASSERT_TRUE(WriteDeviceType(101));
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->View().IsConnectedView() && window->Context().queue.Empty(); }));
    ASSERT_EQ(window->Context().currentModel, 101);
    // The list reports a user's click with the model id.
    window->OnMessage(frame::kIdDeviceList, kNotifyClick, 103, 1);
    EXPECT_EQ(window->Context().currentModel, 103);
    ASSERT_TRUE(Pump([&] { return window->Context().keyboardOnline && window->Context().queue.Empty(); }));
    EXPECT_EQ(window->View().SelectedDevice(), 103);
    EXPECT_EQ(ReadDeviceType(), 103);
    int layoutModel = 0;
    (void)window->View().Layout(&layoutModel);
    EXPECT_EQ(layoutModel, 103);
}

TEST_F(MainWindow, DeviceEventsFromTheNotifierMoveTheViews) {
    ASSERT_TRUE(Create());
    auto notifier = sim->CreateNotifier();
    ASSERT_TRUE(window->WatchDevices(*notifier));
    const int keyboard = sim->AddKeyboard(102);
    const std::string node = sim->Plug(keyboard, kLinkCable);
    ASSERT_TRUE(Pump([&] { return window->View().IsConnectedView(); }));
    ASSERT_TRUE(sim->Unplug(node));
    ASSERT_TRUE(
        Pump([&] { return !window->View().IsConnectedView() && !window->Context().deviceAvailable; }));
    EXPECT_EQ(window->StatusText(), "No keyboard connected");
    window->DestroyWindow(); // stops the notifier before it goes
}

TEST_F(MainWindow, WindowMessagesReachTheirHandlers) {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->Context().queue.Empty(); }));
    // Suspend: the worker leaves the queue alone until the resume.
    EXPECT_TRUE(window->OnWindowMessage(msg::kPowerBroadcast, msg::kPowerSuspend, 0));
    EXPECT_TRUE(window->Context().paused);
    EXPECT_TRUE(window->OnWindowMessage(msg::kReceiverNotify, 0, 1));
    EXPECT_TRUE(window->OnWindowMessage(msg::kReceiverNotify, 0, 0));
    EXPECT_EQ(window->Context().queue.Size(), 2u);
    int command = 0;
    ASSERT_TRUE(window->Context().queue.TakeFront(command));
    EXPECT_EQ(command, cmd::kDeviceArrived);
    ASSERT_TRUE(window->Context().queue.TakeFront(command));
    EXPECT_EQ(command, cmd::kDeviceRemoved);
    EXPECT_TRUE(window->OnWindowMessage(msg::kPowerBroadcast, msg::kPowerResumeAutomatic, 0));
    EXPECT_FALSE(window->Context().paused);
    // Only lParam 610 asks to quit; only wParam 100 is the tray's exit.
    EXPECT_FALSE(window->OnWindowMessage(msg::kQuitRequest, 0, 611));
    EXPECT_FALSE(window->OnWindowMessage(msg::kCommand, 101, 0));
    EXPECT_TRUE(window->OnWindowMessage(msg::kToolkitIgnored, 0, 0));
    EXPECT_TRUE(window->OnWindowMessage(msg::kQuitRequest, 0, msg::kQuitRequestCode));
    EXPECT_EQ(window->ShowModal(), kIdCancel); // the quit ended the run before it began
}

TEST_F(MainWindow, ControlsAreDispatchedById) {
    std::vector<int> seen;
    window->RouteControl(500, [&seen](int id, int code, WParam, LParam) { seen.push_back(id * 10 + code); });
    ASSERT_TRUE(Create());
    window->OnMessage(500, 26, 0, 0);                  // a page's control gets every code
    window->OnMessage(frame::kIdCloseButton, 5, 0, 0); // frame controls only answer clicks
    EXPECT_EQ(seen, std::vector<int>{5026});
    ASSERT_TRUE(Pump([&] { return window->Context().queue.Empty(); }));
    window->Context().paused = true;
    window->OnMessage(SettingsPage::kIdCheckUpdate, kNotifyClick, 0, 0);
    EXPECT_TRUE(window->Context().queue.Contains(cmd::kUpdateCheck));
    window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabCustomKey, 0);
    EXPECT_EQ(window->Context().currentTab, frame::kTabCustomKey);
    window->OnMessage(DevicePage::kIdResetButton, kNotifyClick, 0, 0);
    EXPECT_EQ(window->questions, 1);
}

// The information button opens the information picture over the window; its close button
// ends it.
TEST_F(MainWindow, InformationButtonOpensThePicture) {
    ASSERT_TRUE(Create());
    window->Show();
    bool opened = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &opened] {
        auto* modal = QApplication::activeModalWidget();
        auto* dialog =
            modal ? dynamic_cast<MDialog*>(MWindow::FromHandle(reinterpret_cast<WindowHandle>(modal)))
                  : nullptr;
        if (dialog == nullptr || dialog->GetControl(InfoPictureDlg::kIdPicture) == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        opened = true;
        dialog->DoCancel();
    });
    timer->start();
    window->OnMessage(frame::kIdInfoButton, kNotifyClick, 0, 0);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(window->GetControl(frame::kIdCover)->IsVisible());
}

// The start-up update check runs unless the user turned it off.
TEST_F(MainWindow, StartupUpdateCheckFollowsTheSetting) {
    for (const char* setting : {"1", "0"}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(WriteSettingText("update_check_at_start", setting));
        MakeWindow();
        std::atomic<int> checks{0};
        window->Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [&checks] { ++checks; });
        ASSERT_TRUE(Create());
        ASSERT_TRUE(Settle());
        EXPECT_EQ(checks.load(), std::string(setting) == "1" ? 1 : 0);
        window->DestroyWindow();
    }
    MakeWindow();
}

TEST_F(MainWindow, CloseBehaviour) {
    ASSERT_TRUE(Create());
    window->Show();
    ASSERT_TRUE(Pump([&] { return window->IsVisible(); }));
    ASSERT_FALSE(window->HasTrayIcon()); // the offscreen platform has no notification area
    // exit_mode 1 without a tray: minimised, still reachable.
    ASSERT_TRUE(WriteSettingText("exit_mode", "1"));
    window->OnCloseButton();
    EXPECT_TRUE(Pump([&] { return window->IsMinimized(); }));
    EXPECT_FALSE(window->IsModal());
    // Anything else quits.
    ASSERT_TRUE(WriteSettingText("exit_mode", "0"));
    window->OnCloseButton();
    EXPECT_EQ(window->ShowModal(), kIdCancel);
}

// Esc closes dialogs and menus only: on the main window it leaves the program running even
// with "Exit program", while a close request (the close button, Alt+F4) follows the setting.
TEST_F(MainWindow, EscapeNeverEndsTheProgramButACloseRequestFollowsTheSetting) {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(WriteSettingText("exit_mode", "0"));
    QWidget* widget = toolkit_detail::WidgetOf(window.get());
    QTimer::singleShot(
        0, [&] { QTest::keyClick(widget->focusWidget() ? widget->focusWidget() : widget, Qt::Key_Escape); });
    // Runs only when the modal run outlived the Esc; a timer of this scope, so it never fires
    // after the test.
    bool ranAfterEscape = false, minimizedByClose = false, runningWhenMinimized = false;
    QTimer after;
    after.setSingleShot(true);
    QObject::connect(&after, &QTimer::timeout, [&] {
        ranAfterEscape = window->IsVisible() && !window->IsMinimized();
        // "Minimise" without a tray: the window system's close request minimises it.
        (void)WriteSettingText("exit_mode", "1");
        widget->close();
        minimizedByClose = Pump([&] { return window->IsMinimized(); });
        runningWhenMinimized = window->IsModal();
        (void)WriteSettingText("exit_mode", "0");
        widget->close(); // ends the run
    });
    after.start(300);
    EXPECT_EQ(window->ShowModal(), kIdCancel);
    EXPECT_TRUE(ranAfterEscape) << "Esc ended the program";
    EXPECT_TRUE(minimizedByClose);
    EXPECT_TRUE(runningWhenMinimized);
}

TEST_F(MainWindow, TrayClicksAndTheTrayMenuExit) {
    ASSERT_TRUE(Create());
    window->Hide();
    ASSERT_TRUE(Pump([&] { return !window->IsVisible(); }));
    EXPECT_TRUE(window->OnWindowMessage(msg::kTrayIcon, 109, 0x201)); // left click brings it back
    EXPECT_TRUE(Pump([&] { return window->IsVisible(); }));
    // The menu's one item arrives as WM_COMMAND 100 and ends the program.
    EXPECT_TRUE(window->OnWindowMessage(msg::kCommand, msg::kTrayExitCommand, msg::kTrayExitCommand));
    EXPECT_EQ(window->ShowModal(), kIdCancel);
}

TEST_F(MainWindow, FirmwareTool) {
    ASSERT_TRUE(Create());
    window->Show();
    ASSERT_TRUE(Pump([&] { return window->IsVisible(); }));
    const test::TempEnv folder;
    SetProgramFolder(folder.Root());
    AppContext& context = window->Context();
    context.currentModel = 102; // the catalogue names a firmware tool for it

    using Launch = DevicePage::FirmwareLaunch;
    DevicePage& page = *window->FindPage<DevicePage>();
    // Nothing known about the firmware, or the keyboard is up to date: nothing starts.
    EXPECT_EQ(page.LaunchFirmwareTool(), Launch::NotNeeded);
    context.firmwareMinimum = 116;
    context.firmwareVersion = 116;
    EXPECT_EQ(page.LaunchFirmwareTool(), Launch::NotNeeded);

    // Outdated, but the tool is missing: the window stays and nothing is remembered.
    context.firmwareVersion = 110;
    EXPECT_EQ(page.LaunchFirmwareTool(), Launch::NoTool);
    EXPECT_EQ(context.waitedProcess, 0);
    EXPECT_TRUE(window->IsVisible());

    // A tool that ends at once: hidden while it runs, shown again, devices rebuilt.
    const fs::path tool =
        test::WriteFile(folder.Root() / "firmwares" / "kivo_r21_0116", "#!/bin/sh\nexit 0\n");
    // Present but not a program: it fails to start.
    fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(page.LaunchFirmwareTool(), Launch::NotStarted);
    EXPECT_EQ(context.waitedProcess, 0);
    EXPECT_TRUE(window->IsVisible());

    fs::permissions(tool, fs::perms::owner_all);
    context.paused = true; // hold the worker until the window is seen hidden
    ASSERT_EQ(page.LaunchFirmwareTool(), Launch::Started);
    EXPECT_NE(context.waitedProcess, 0);
    EXPECT_TRUE(Pump([&] { return !window->IsVisible(); }));
    context.paused = false;
    EXPECT_TRUE(Pump([&] { return context.waitedProcess == 0 && window->IsVisible(); }));
}

// The virtual devices' window follows a language switch made on the settings page, as the main
// window does: its title, every row, the screens' labels and the matrix tooltip.
TEST_F(MainWindow, VirtualDevicesFollowTheLanguage) {
    using V = VirtualDevicesDlg;
    for (int model : {101, 102, 160})
        sim->Plug(sim->AddKeyboard(model), kLinkCable);
    ASSERT_TRUE(Create());
    V devices(sim);
    ASSERT_TRUE(
        devices.Create(nullptr, LanguageText("KB.DIALOG", 1550), 0x96020000u, 0, {0, 0, V::kWidth, 600}));
    window->AddTextsListener([&devices] { devices.RefreshTexts(); });

    const auto textIn = [](int language, int id) {
        return LanguageTextFromFile(LanguageFilePath(language), "KB.DIALOG", id);
    };
    const auto title = [&devices](int id) {
        auto* control = devices.GetControlAs<MControlFont>(id);
        return control ? control->GetTitle() : "<none>";
    };
    // Rows: K87 (cable, receiver, Bluetooth), K80 Matrix (its matrix screen), K68 Screen (LCD).
    const auto expectIn = [&](int language) {
        SCOPED_TRACE(language);
        EXPECT_EQ(devices.GetWindowText(), textIn(language, 1550));
        EXPECT_EQ(title(V::kIdTitle), textIn(language, 1550));
        EXPECT_EQ(title(V::kRowBase + V::kName), textIn(language, 1555) + " 101");
        EXPECT_EQ(title(V::kRowBase + V::kCable), textIn(language, 1551));
        EXPECT_EQ(title(V::kRowBase + V::kReceiver), textIn(language, 1552));
        EXPECT_EQ(title(V::kRowBase + V::kBluetooth), textIn(language, 1553));
        EXPECT_EQ(title(V::kRowBase + V::kAsleep), textIn(language, 1554));
        ASSERT_NE(devices.GetControl(V::kRowBase + 10 + V::kMatrix), nullptr);
        EXPECT_EQ(devices.GetControl(V::kRowBase + 10 + V::kMatrix)->GetTooltip(), textIn(language, 1557));
        EXPECT_EQ(title(V::kScreenBase), textIn(language, 1555) + " 160 " + textIn(language, 1556));
    };
    expectIn(1033);
    Click(SettingsPage::kIdSimplifiedChinese);
    expectIn(2052);
    Click(SettingsPage::kIdEnglish);
    expectIn(1033);
    devices.DestroyWindow();
}

// The virtual devices' window never lands on the pages: beside the main window where there is
// room, else docked to the screen's edge, always on the screen.
TEST(VirtualDevicesPlace, BesideTheMainWindowOrAtTheScreenEdge) {
    struct Row {
        const char* name;
        Rect main, screen;
        Rect placed;
    };
    const Rect wide{0, 0, 2560, 1440};
    const Rect small{0, 0, 1600, 900};
    const Row rows[] = {
        {"room on the right", {100, 100, 1400, 900}, wide, {1412, 100, 2132, 500}},
        {"room only on the left", {1200, 200, 2500, 1000}, wide, {468, 200, 1188, 600}},
        {"room below", {100, 100, 2400, 900}, wide, {1680, 912, 2400, 1312}},
        {"room above", {100, 500, 2400, 1400}, wide, {1680, 88, 2400, 488}},
        {"no room: docked in the lower right corner", {150, 50, 1450, 850}, small, {880, 500, 1600, 900}},
        {"kept above the screen's bottom", {100, 1200, 1400, 1430}, wide, {1412, 1040, 2132, 1440}},
        {"screen not at the origin", {1700, 100, 2900, 900}, {1600, 0, 4160, 1440}, {2912, 100, 3632, 500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Rect placed = VirtualDevicesDlg::PlaceBeside(row.main, 720, 400, row.screen);
        EXPECT_EQ(placed.left, row.placed.left);
        EXPECT_EQ(placed.top, row.placed.top);
        EXPECT_EQ(placed.right, row.placed.right);
        EXPECT_EQ(placed.bottom, row.placed.bottom);
    }
}

} // namespace
} // namespace kivo
