// The tray as a StatusNotifier panel meets it: the whole window over a virtual keyboard, a
// stand-in watcher and panel on a private session bus. The panel reads the icon, the tooltip
// and the menu, clicks entries, and sees what the program tells it when things change.
#include "core/FrameIds.h"
#include "core/LightRules.h"
#include "core/TrayMenu.h"
#include "pages/ConnectedWindowFixture.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"
#include "support/NoticeBus.h"
#include "support/TempEnv.h"
#include "support/TrayBus.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace kivo {
namespace {

using test::Pump;

class TrayMenu : public test::ConnectedWindowFixture {
protected:
    // The session bus must be ours before the window first asks for it. The system's icon
    // folders are left out: a test says whether the program's icon is installed.
    TrayMenu() : watcher((bus.UseAsSessionBus(), bus.Address())) {
        if (const char* old = std::getenv("XDG_DATA_DIRS"))
            oldDataDirs = old;
        setenv("XDG_DATA_DIRS", iconFolder.c_str(), 1);
    }
    ~TrayMenu() override {
        host.reset();
        window->DestroyWindow(); // the item leaves the bus before it goes down
        if (oldDataDirs)
            setenv("XDG_DATA_DIRS", oldDataDirs->c_str(), 1);
        else
            unsetenv("XDG_DATA_DIRS");
        std::error_code error;
        std::filesystem::remove_all(iconFolder, error);
    }
    // The icon where the package installs it.
    void InstallIcon() { test::WriteFile(iconFolder / "icons/hicolor/48x48/apps/kivo-hub.png", "picture"); }

    // Connects a keyboard of `model` on the cable with `battery` %, and finds the item as the
    // panel does.
    void Start(int model, int battery) {
        ASSERT_TRUE(watcher.Registered());
        keyboard = sim->AddKeyboard(model);
        sim->SetBattery(keyboard, battery, false);
        node = sim->Plug(keyboard, kLinkCable);
        ASSERT_TRUE(Create());
        ASSERT_TRUE(Pump([&] {
            return window->View().IsConnectedView() && Profile() != 0 && window->Context().queue.Empty();
        }));
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(watcher.WaitForItems(1));
        host = std::make_unique<test::FakeTrayHost>(bus.Address(), watcher.Items().front());
    }
    // The menu once the program has shown what it knows now.
    QStringList Labels() {
        test::PumpUntil([&] { return window->Context().queue.Empty(); });
        QCoreApplication::processEvents();
        return host->Labels();
    }
    bool WaitForLabel(int id, const QString& label) {
        return test::PumpUntil([&] {
            const dbustray::LayoutItem layout = host->GetLayout();
            const dbustray::LayoutItem* entry = test::FindEntry(layout, id);
            return entry && entry->properties.value("label").toString() == label;
        });
    }
    int ToggleState(int id) {
        const dbustray::LayoutItem layout = host->GetLayout();
        const dbustray::LayoutItem* entry = test::FindEntry(layout, id);
        return entry ? entry->properties.value("toggle-state", -1).toInt() : -2;
    }
    std::vector<std::string> ProfileNames() {
        std::vector<std::string> names;
        for (const ProfileEntry& profile : window->Session().Profiles())
            names.push_back(profile.name);
        return names;
    }

    // A system data folder of the test's own (not a TempEnv: the window's folders stay).
    const std::filesystem::path iconFolder =
        std::filesystem::temp_directory_path() / ("kivo-tray-icons-" + std::to_string(getpid()));
    std::optional<std::string> oldDataDirs;
    test::PrivateSessionBus bus;
    test::FakeStatusNotifierWatcher watcher;
    std::unique_ptr<test::FakeTrayHost> host;
    std::unique_ptr<DeviceNotifier> notifier; // outlives the window's DestroyWindow
};

TEST_F(TrayMenu, PanelShowsTheThemedIconTheBatteryAndTheProfiles) {
    InstallIcon();
    Start(101, 57);
    EXPECT_TRUE(window->HasTrayIcon());
    EXPECT_EQ(host->ItemProperty("IconName").toString(), "kivo-hub");
    // Pictures for a panel without the installed icon, the battery gauge drawn in.
    const dbustray::PixmapList pixmaps = host->IconPixmap();
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const dbustray::Pixmap& pixmap : pixmaps)
        EXPECT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);
    const dbustray::ToolTip tip = host->ToolTip();
    EXPECT_EQ(tip.title, "KIVO HUB");
    EXPECT_EQ(tip.text, "KIVO K87 - USB cable - 57 %");

    const std::vector<std::string> profiles = ProfileNames();
    ASSERT_FALSE(profiles.empty());
    QStringList expected{"Hide window", "KIVO K87 - USB cable - 57 %", "-"};
    if (!window->IsOnScreen())
        expected[0] = "Show window";
    for (const std::string& name : profiles)
        expected.append(QString::fromStdString(name));
    expected += QStringList{"-", "Exit"};
    EXPECT_EQ(Labels(), expected);
    const dbustray::LayoutItem layout = host->GetLayout();
    EXPECT_FALSE(test::FindEntry(layout, traymenu::kKeyboard)->properties.value("enabled", true).toBool())
        << "the keyboard's line is not a command";
    const int active = window->Session().ActiveProfileIndex();
    for (int i = 0; i < static_cast<int>(profiles.size()); ++i)
        EXPECT_EQ(ToggleState(traymenu::kFirstProfile + i), i == active ? 1 : 0) << "profile " << i;
}

TEST_F(TrayMenu, WithoutTheInstalledIconThePanelGetsThePicturesAlone) {
    // A copy run from its build folder: a panel that looked the name up would find nothing.
    Start(101, 57);
    EXPECT_EQ(host->ItemProperty("IconName").toString(), "");
    EXPECT_FALSE(host->IconPixmap().isEmpty());
}

TEST_F(TrayMenu, PickingAProfileSendsItToTheKeyboard) {
    Start(101, 80);
    // The first profile lights the keys with mode 3; a new one, current now, has its default.
    const int first = Profile();
    ASSERT_TRUE(window->Session().SetLightMode(kLightZoneKeys, 3));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(window->Session().AddProfile(), ProfileResult::Done);
    ASSERT_TRUE(Settle());
    int mode = -1;
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { mode = k.settings[2]; });
    ASSERT_NE(mode, 3);
    const int added = window->Session().ActiveProfileIndex();
    ASSERT_GT(added, 0);
    ASSERT_TRUE(test::PumpUntil([&] { return ToggleState(traymenu::kFirstProfile + added) == 1; }))
        << host->Labels().join(" | ").toStdString();

    host->ClearSignals();
    sim->ClearWire();
    ASSERT_TRUE(host->Click(traymenu::kFirstProfile));
    ASSERT_TRUE(Pump([&] { return Profile() == first; }));
    ASSERT_TRUE(Settle());
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { mode = k.settings[2]; });
    EXPECT_EQ(mode, 3) << "the keyboard shows the picked profile's lights";
    EXPECT_FALSE(sim->Received(node).empty());
    // The window's list and the panel's marks follow.
    EXPECT_EQ(window->GetControlAs<ProfileList>(frame::kIdProfileList)->GetCurSel(), 0);
    ASSERT_TRUE(host->WaitForSignal("ItemsPropertiesUpdated"));
    EXPECT_EQ(ToggleState(traymenu::kFirstProfile), 1);
    EXPECT_EQ(ToggleState(traymenu::kFirstProfile + added), 0);
}

TEST_F(TrayMenu, BatteryAndLinkChangesReachTheMenuAndTheTooltip) {
    Start(102, 80);
    notifier = sim->CreateNotifier();
    ASSERT_TRUE(window->WatchDevices(*notifier));
    host->ClearSignals();
    sim->SetBattery(keyboard, 23, true);
    window->Context().queue.Enqueue(cmd::kReadBattery); // what the periodic poll runs
    ASSERT_TRUE(WaitForLabel(traymenu::kKeyboard, "KIVO K80 Matrix - USB cable - 23 % - charging"))
        << host->Labels().join(" | ").toStdString();
    bool told = false;
    for (const dbustray::ItemProperties& entry : host->UpdatedProperties())
        told = told || (entry.id == traymenu::kKeyboard &&
                        entry.properties.value("label").toString().contains("23 %"));
    EXPECT_TRUE(told) << "the panel is told the new figure, not left to ask";
    ASSERT_TRUE(test::PumpUntil([&] { return host->ToolTip().text.contains("23 %"); }));

    // Unplugged: the line says so, the profiles stay to pick from.
    ASSERT_TRUE(sim->Unplug(node));
    EXPECT_TRUE(WaitForLabel(traymenu::kKeyboard, "KIVO K80 Matrix - not connected"))
        << host->Labels().join(" | ").toStdString();
}

TEST_F(TrayMenu, ShowHideFollowsTheWindowAndTheCloseButtonHidesIntoTheTray) {
    Start(101, 80);
    window->Show();
    ASSERT_TRUE(Pump([&] { return window->IsOnScreen(); }));
    ASSERT_TRUE(WaitForLabel(traymenu::kShowHide, "Hide window"));
    ASSERT_TRUE(host->Click(traymenu::kShowHide));
    ASSERT_TRUE(Pump([&] { return !window->IsOnScreen(); }));
    EXPECT_TRUE(WaitForLabel(traymenu::kShowHide, "Show window"));
    ASSERT_TRUE(host->Click(traymenu::kShowHide));
    ASSERT_TRUE(Pump([&] { return window->IsOnScreen(); }));
    EXPECT_TRUE(WaitForLabel(traymenu::kShowHide, "Hide window"));

    // With a StatusNotifier panel there is a tray to close into, and a click on the icon
    // brings the window back.
    ASSERT_TRUE(WriteSettingText("exit_mode", "1"));
    window->OnCloseButton();
    ASSERT_TRUE(Pump([&] { return !window->IsVisible(); }));
    EXPECT_FALSE(window->IsMinimized());
    ASSERT_TRUE(host->CallItem("Activate", {0, 0}));
    EXPECT_TRUE(Pump([&] { return window->IsOnScreen(); }));
}

TEST_F(TrayMenu, ExitInTheMenuEndsTheProgramAndTheItemLeavesThePanel) {
    Start(101, 80);
    ASSERT_TRUE(host->Click(msg::kTrayExitCommand));
    ASSERT_TRUE(Pump([&] { return !window->HasTrayIcon(); }));
    EXPECT_EQ(window->ShowModal(), kIdCancel) << "the exit ended the run";
    EXPECT_FALSE(host->ItemProperty("IconName").isValid()) << "the item is gone from the bus";
}

TEST_F(TrayMenu, TextsFollowALanguageSwitch) {
    Start(101, 57);
    SetCurrentLanguage(2052);
    window->OnWindowMessage(msg::kLanguageChanged, 0, 0);
    const QStringList labels = Labels();
    ASSERT_GE(labels.size(), 4);
    EXPECT_TRUE(labels[0] == "显示窗口" || labels[0] == "隐藏窗口") << labels[0].toStdString();
    EXPECT_EQ(labels.back(), "退出");
    EXPECT_EQ(labels[1], QString::fromStdString("KIVO K87 - " + LinkText(kLinkCable) + " - 57 %"));
    EXPECT_NE(LinkText(kLinkCable), "USB cable");
    EXPECT_EQ(host->ToolTip().text, labels[1]);
}

} // namespace
} // namespace kivo
