// Lighting apps as the user meets them in the window: the settings switch starts the server, an
// app's colours stream to the keyboard while the left panel says so, the user takes the lights
// back, a mode chosen by an app shows on the light page, and unplugging tells the app.
#include "app/SdkService.h"
#include "core/FrameIds.h"
#include "pages/lighting/LightPage.h"
#include "pages/settings/SettingsPage.h"
#include "services/sdk/SdkTestClient.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"
#include "ui/AppControlNotice.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using sdk::test::TestClient;
using test::Pump;
using Bytes = std::vector<uint8_t>;

class SdkServiceTest : public test::WindowFixture {
protected:
    void SetUp() override {
        setenv("KIVO_SDK_PORT", "0", 1);
        keyboard = sim->AddKeyboard(101);
        node = sim->Plug(keyboard, sim::kSimCable);
        ASSERT_TRUE(WriteDeviceType(101));
        service = std::make_unique<SdkService>(*window, catalogue, devices);
        service->Attach();
        ASSERT_TRUE(Create());
        ASSERT_TRUE(
            Pump([&] { return window->Context().keyboardOnline && window->Context().queue.Empty(); }));
        ASSERT_TRUE(Settle());
    }
    void TearDown() override {
        service->Stop();
        window->DestroyWindow();
        unsetenv("KIVO_SDK_PORT");
    }
    void SwitchOn() {
        window->OnMessage(SettingsPage::kIdSdkServer, kNotifyClick, 1, 0);
        ASSERT_TRUE(Pump([&] { return service->Running(); }));
    }
    // Every LED of the K87 in one colour.
    Bytes AllLeds(uint8_t red, uint8_t green, uint8_t blue) {
        const uint16_t leds = 129;
        Bytes body{0, 0, 0, 0, static_cast<uint8_t>(leds), static_cast<uint8_t>(leds >> 8)};
        for (int i = 0; i < leds; ++i)
            body.insert(body.end(), {red, green, blue, 0});
        return body;
    }
    // The first LED as the keyboard shows it now.
    Bytes FirstLed() {
        Bytes shown(3, 0);
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& virtualKeyboard) {
            const auto colours = virtualKeyboard.LiveColours();
            if (colours.size() >= 3)
                shown.assign(colours.begin(), colours.begin() + 3);
        });
        return shown;
    }
    bool Streaming() {
        bool streaming = false;
        sim->WithKeyboard(
            keyboard, [&](sim::VirtualKeyboard& virtualKeyboard) { streaming = virtualKeyboard.streaming; });
        return streaming;
    }

    int keyboard = 0;
    std::string node;
    std::unique_ptr<SdkService> service;
};

TEST_F(SdkServiceTest, AppStreamsUntilTheUserTakesTheLightsBack) {
    EXPECT_FALSE(service->Running()) << "off until switched on";
    SwitchOn();
    EXPECT_EQ(ReadSettingText("sdk_server"), "1");
    TestClient app(service->Port());
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kUpdateLeds, AllLeds(0xFF, 0, 0)));
    ASSERT_TRUE(Pump([&] { return AppControlNoticeShown(*window) && FirstLed()[0] > 200; }));
    EXPECT_EQ(Title(frame::kIdAppControlButton), "Take back control");

    window->OnMessage(frame::kIdAppControlButton, kNotifyClick, 0, 0);
    EXPECT_FALSE(AppControlNoticeShown(*window));
    ASSERT_TRUE(Pump([&] { return !Streaming(); })) << "the keyboard's own lights were not written back";
    ASSERT_TRUE(Settle());
    // The app keeps sending; its colours no longer reach the keyboard.
    sim->ClearWire();
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kUpdateLeds, AllLeds(0, 0xFF, 0)));
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestControllerCount));
    ASSERT_TRUE(app.Read());
    // A while for a stream that should not come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    (void)Pump([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(Streaming());
    EXPECT_FALSE(AppControlNoticeShown(*window));

    window->OnMessage(SettingsPage::kIdSdkServer, kNotifyClick, 0, 0);
    ASSERT_TRUE(Pump([&] { return !service->Running(); }));
    EXPECT_TRUE(app.ClosedWithin(std::chrono::milliseconds(1000)));
}

TEST_F(SdkServiceTest, ModeChosenByAnAppIsStoredAndShownOnTheLightPage) {
    SwitchOn();
    TestClient app(service->Port());
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestProtocolVersion, sdk::EncodeU32(3)));
    ASSERT_TRUE(app.Read());
    // Static (index 4) in one colour, green, at brightness 3 (the virtual K87 goes up to 5).
    sdk::Mode mode;
    mode.name = "Static";
    mode.value = 4;
    mode.brightness = 3;
    mode.colourMode = sdk::ColourMode::ModeSpecific;
    mode.colours = {{0, 0xFF, 0}};
    Bytes body{0, 0, 0, 0, 4, 0, 0, 0};
    sdk::AppendMode(body, mode, 3);
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kUpdateMode, body));
    // The server takes a client's packets in order: once this is answered the mode is stored.
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestControllerCount));
    ASSERT_TRUE(app.Read());
    LightPage* page = window->FindPage<LightPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Pump([&] { return page->Mode() == 4; }));
    ASSERT_TRUE(Settle());
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = window->Context().currentProfile.load();
    EXPECT_EQ(db.GetActiveLightMode(profile, 0), 4);
    LightRecord record;
    ASSERT_TRUE(db.GetLight(profile, 0, 4, record));
    EXPECT_EQ(record.color_value, 0x00FF00);
    EXPECT_EQ(record.colorful, 0);
    EXPECT_EQ(record.brightness, 3);
    // The controller now names it the active mode.
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestControllerData, sdk::EncodeU32(3)));
    const auto data = app.Read();
    ASSERT_TRUE(data);
    const Bytes& block = data->second;
    // size, type, then six strings: find the active mode after the mode count.
    size_t at = 8;
    for (int i = 0; i < 6; ++i)
        at += 2 + (block[at] | block[at + 1] << 8);
    EXPECT_EQ(block[at + 2], 4) << "active mode";
}

TEST_F(SdkServiceTest, UnpluggingTellsTheAppAndItsRequestsAreAnsweredSafely) {
    SwitchOn();
    TestClient app(service->Port());
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestProtocolVersion, sdk::EncodeU32(1)));
    ASSERT_TRUE(app.Read());
    ASSERT_TRUE(sim->Unplug(node));
    window->Context().queue.Enqueue(cmd::kDeviceRemoved);
    const auto update = app.Read(std::chrono::milliseconds(10000));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->first.id, sdk::packet::kDeviceListUpdated);
    // The app still asks for the keyboard it knew, and paints it.
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kUpdateLeds, AllLeds(0xFF, 0, 0)));
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestControllerData, sdk::EncodeU32(1)));
    const auto gone = app.Read();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->first.id, sdk::packet::kRequestControllerData);
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestControllerCount));
    const auto count = app.Read();
    ASSERT_TRUE(count);
    // The list update that follows the empty answer comes first, then the count.
    const auto next = count->first.id == sdk::packet::kDeviceListUpdated ? app.Read() : count;
    ASSERT_TRUE(next);
    EXPECT_EQ(next->second, sdk::EncodeU32(0));
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

TEST_F(SdkServiceTest, ProfilesAreSavedLoadedAndDeletedByName) {
    SwitchOn();
    TestClient app(service->Port());
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestProtocolVersion, sdk::EncodeU32(2)));
    ASSERT_TRUE(app.Read());
    auto names = [&] {
        std::vector<std::string> list;
        for (const ProfileEntry& profile : window->Session().Profiles())
            list.push_back(profile.name);
        return list;
    };
    const std::vector<std::string> before = names();
    ASSERT_GE(before.size(), 2u);
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestSaveProfile, {'G', 'a', 'm', 'e', 's', 0}));
    // Stored as a copy of the current profile first, then named.
    ASSERT_TRUE(Pump([&] { return names().size() == before.size() + 1 && names().back() == "Games"; }));
    EXPECT_EQ(window->Session().ActiveProfileIndex(), static_cast<int>(before.size()))
        << "the saved one is current";

    Bytes load(before[0].begin(), before[0].end());
    load.push_back(0);
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestLoadProfile, load));
    ASSERT_TRUE(Pump([&] { return window->Session().ActiveProfileIndex() == 0; }));
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestDeleteProfile, {'G', 'a', 'm', 'e', 's', 0}));
    ASSERT_TRUE(app.SendPacket(0, sdk::packet::kRequestProfileList));
    const auto list = app.Read();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->second, sdk::EncodeProfileList(before));
    ASSERT_TRUE(Settle());
}

} // namespace
} // namespace kivo
