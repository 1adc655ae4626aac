// The program on the desktop: notices on a private session bus with a recording notification
// service, the keyboard access notice over a virtual keyboard that refuses to open, and the
// battery in the tray's tooltip or, without a notification area, in the window title.
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "platform/SettingsStore.h"
#include "sim/VirtualHid.h"
#include "support/NoticeBus.h"
#include "support/WindowFixture.h"
#include "ui/AccessNotice.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

using test::Pump;

class Desktop : public test::WindowFixture {
protected:
    // The session bus must be ours before the window first asks for it.
    Desktop() : recorder((bus.UseAsSessionBus(), bus.Address())) {}

    // The keyboard reads `level` and the window has shown it.
    void SetBattery(int keyboard, int level, bool charging = false) {
        sim->SetBattery(keyboard, level, charging);
        window->Context().queue.Enqueue(cmd::kReloadModelData);
        ASSERT_TRUE(Pump([&] {
            const KeyboardIndicator state = window->Presence().HandledIndicator();
            return state.level == level && state.charging == charging;
        }));
    }
    std::vector<std::string> Summaries() const {
        std::vector<std::string> summaries;
        for (const auto& notice : recorder.Notices())
            summaries.push_back(notice.summary.toStdString());
        return summaries;
    }
    // The battery notices only: a keyboard that connects before the window is first shown is
    // also told (the window is out of sight then).
    std::vector<std::string> BatterySummaries() const {
        std::vector<std::string> summaries;
        for (const std::string& summary : Summaries())
            if (summary.rfind("Keyboard battery", 0) == 0)
                summaries.push_back(summary);
        return summaries;
    }
    bool WaitForBatteryNotices(size_t count) {
        return Pump([&] { return BatterySummaries().size() >= count; });
    }

    test::PrivateSessionBus bus;
    test::NoticeRecorder recorder;
};

// Each link kind: a later battery poll reaches the indicator (window and tray) and the notices,
// whichever link the reading came over.
class DesktopOnLink : public Desktop, public testing::WithParamInterface<int> {};

TEST_P(DesktopOnLink, ALaterPollShowsTheBatteryOfThatLink) {
    ASSERT_TRUE(recorder.Registered());
    const int keyboard = sim->AddKeyboard(102);
    sim->Plug(keyboard, GetParam());
    sim->SetBattery(keyboard, 80, false);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(
        Pump([&] { return window->View().Indicator().online && window->View().Indicator().level == 80; }));
    EXPECT_EQ(window->View().Indicator().link, GetParam());

    sim->SetBattery(keyboard, 4, false);
    window->Context().queue.Enqueue(cmd::kReadBattery); // what the periodic poll runs
    EXPECT_TRUE(Pump([&] { return window->Presence().HandledIndicator().level == 4; }))
        << window->View().Indicator().level;
    EXPECT_EQ(window->View().Indicator().link, GetParam());
    EXPECT_TRUE(WaitForBatteryNotices(1));
}

INSTANTIATE_TEST_SUITE_P(Links, DesktopOnLink, testing::Values(kLinkCable, kLinkReceiver, kLinkBluetooth),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == kLinkCable      ? "Cable"
                                                : info.param == kLinkReceiver ? "Receiver"
                                                                              : "Bluetooth");
                         });

TEST_F(Desktop, OneBatteryNoticePerDischargeWhateverTheReadingsDo) {
    ASSERT_TRUE(recorder.Registered());
    const int keyboard = sim->AddKeyboard(101);
    sim->Plug(keyboard, kLinkCable);
    sim->SetBattery(keyboard, 80, false);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->View().Indicator().level == 80; }));

    for (int level : {14, 16, 13, 15, 12})
        SetBattery(keyboard, level);
    // Notices keep their order on the bus: anything told twice would come before this one.
    SetBattery(keyboard, 4);
    ASSERT_TRUE(WaitForBatteryNotices(2));
    EXPECT_EQ(BatterySummaries(),
              (std::vector<std::string>{"Keyboard battery low", "Keyboard battery very low"}));
    EXPECT_EQ(recorder.Notices()[recorder.Notices().size() - 2].body.toStdString(),
              "KIVO K87 has 14 % battery left. Charge it soon.");

    // Charging ends the discharge: the next one warns again.
    SetBattery(keyboard, 30, true);
    SetBattery(keyboard, 14);
    ASSERT_TRUE(WaitForBatteryNotices(3));
    EXPECT_EQ(BatterySummaries().size(), 3u);
    EXPECT_EQ(Summaries().back(), "Keyboard battery low");
}

TEST_F(Desktop, ConnectionNoticesOnlyWhileHiddenAndNoneWhenSwitchedOff) {
    ASSERT_TRUE(recorder.Registered());
    ASSERT_TRUE(Create());
    auto notifier = sim->CreateNotifier();
    ASSERT_TRUE(window->WatchDevices(*notifier));
    window->Show();
    ASSERT_TRUE(Pump([&] { return window->IsOnScreen(); }));
    const int keyboard = sim->AddKeyboard(102);
    auto plug = [&] {
        const std::string node = sim->Plug(keyboard, kLinkCable);
        EXPECT_TRUE(Pump([&] { return window->Presence().HandledIndicator().online; }));
        return node;
    };
    auto unplug = [&](const std::string& node) {
        EXPECT_TRUE(sim->Unplug(node));
        EXPECT_TRUE(Pump([&] { return !window->Presence().HandledIndicator().online; }));
    };
    // In sight: the window shows it, no notice.
    unplug(plug());

    window->Hide();
    ASSERT_TRUE(Pump([&] { return !window->IsOnScreen(); }));
    std::string node = plug();
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(Summaries(), std::vector<std::string>{"Keyboard connected"});
    EXPECT_NE(recorder.Notices()[0].body.toStdString().find("USB cable"), std::string::npos);

    // Switched off on the settings page: the removal goes untold...
    ASSERT_TRUE(WriteSettingText("desktop_notices_off", "1"));
    unplug(node);
    ASSERT_TRUE(WriteSettingText("desktop_notices_off", "0"));
    // ...and switched on again, the next arrival is the next notice on the bus.
    node = plug();
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(Summaries(), (std::vector<std::string>{"Keyboard connected", "Keyboard connected"}));
    window->DestroyWindow();
}

TEST_F(Desktop, AccessNoticeNamesTheNodeAndTheFixAndGoesAwayWhenUsable) {
    const int keyboard = sim->AddKeyboard(101);
    const std::string node = sim->Plug(keyboard, kLinkCable);
    sim->DenyAccess(node, true);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return !AccessNoticeShown(*window).empty(); }));
    const std::string text = AccessNoticeShown(*window);
    EXPECT_NE(text.find(node), std::string::npos) << text;
    EXPECT_NE(text.find("no permission"), std::string::npos) << text;
    EXPECT_NE(text.find("70-kivo-hub.rules"), std::string::npos) << text;
    EXPECT_NE(text.find("/etc/udev/rules.d/"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo udevadm control --reload-rules"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo udevadm trigger"), std::string::npos) << text;
    EXPECT_FALSE(window->View().IsConnectedView());

    // The rule arrives (here: access is granted) and udev tells the program again.
    sim->DenyAccess(node, false);
    window->Context().queue.Enqueue(cmd::kDeviceArrived);
    ASSERT_TRUE(Pump([&] { return AccessNoticeShown(*window).empty(); }));
    EXPECT_TRUE(Pump([&] { return window->View().IsConnectedView(); }));
    EXPECT_FALSE(Visible(frame::kIdAccessFixButton));
}

TEST_F(Desktop, WithoutPkexecTheNoticeHasNoFixButton) {
    setenv("PATH", "/nonexistent", 1);
    const int keyboard = sim->AddKeyboard(101);
    sim->DenyAccess(sim->Plug(keyboard, kLinkCable), true);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return !AccessNoticeShown(*window).empty(); }));
    EXPECT_FALSE(Visible(frame::kIdAccessFixButton));
    Click(frame::kIdAccessFixButton);
    EXPECT_EQ(window->questions, 0) << "nothing to run, nothing asked";
}

TEST_F(Desktop, WithoutANotificationAreaTheTitleCarriesTheBattery) {
    const int keyboard = sim->AddKeyboard(101);
    sim->Plug(keyboard, kLinkCable);
    sim->SetBattery(keyboard, 42, true);
    ASSERT_TRUE(Create());
    ASSERT_FALSE(window->HasTrayIcon()) << "no notification area on this platform";
    EXPECT_TRUE(Pump([&] {
        return window->GetWindowText() == "KIVO HUB - KIVO K87 - USB cable - 42 % - charging";
    })) << window->GetWindowText();
    EXPECT_EQ(window->Presence().TrayTooltip(), "");
}

} // namespace
} // namespace kivo
