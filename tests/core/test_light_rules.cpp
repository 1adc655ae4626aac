// Lighting rules over the virtual keyboards: the default rows, the settings-block group writes
// (13, 20, 12), the custom slot tables (18, 19), the light part of applying a profile and the
// live preview, with what reaches the keyboard read back from it.
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/LightRules.h"
#include "device/protocol/LightCodec.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo {
namespace {

using test::Bytes;

// The HID usage code of Escape, the key these tests paint and look up.
constexpr int kEsc = 0x29;

// A picture without a window: it keeps the last colour painted on each key and counts the paints,
// so a test can read back what the rules wanted shown. The painting methods and Keys() take the
// lock.
class PictureView : public LightView {
public:
    // Recolours the keys already in the map and adds none. A key gets in through PaintKeys(), so a
    // reset before the first paint shows in resets and lastReset alone.
    void PaintAllKeys(Colour colour) override {
        std::lock_guard guard(lock);
        for (auto& [code, value] : keys)
            value = colour;
        ++resets;
        lastReset = colour;
    }
    void PaintKeys(const std::vector<std::pair<int, Colour>>& colours) override {
        std::lock_guard guard(lock);
        for (const auto& [code, colour] : colours)
            keys[code] = colour;
        ++paints;
    }
    std::vector<std::pair<int, int>> LayoutLeds() const override { return {}; }
    bool WindowVisible() const override { return visible; }

    // Returns a copy made under the lock, sorted by key code as the map keeps it.
    std::vector<std::pair<int, Colour>> Keys() {
        std::lock_guard guard(lock);
        return {keys.begin(), keys.end()};
    }

    std::mutex lock;
    std::map<int, Colour> keys;
    int resets = 0, paints = 0;
    Colour lastReset = 1;
    bool visible = true;
};

class LightRulesTest : public test::DeviceDataTest {
protected:
    // picture is declared ahead of rules and so is built first; rules receives it here and needs
    // it to exist.
    LightRulesTest() : rules(context, manager, data, picture) {}

    // A keyboard of `model` whose device data has been read; the wire starts empty.
    void Ready(int model) {
        // The order matters: the flags mark the keyboard as there before its data is read, and the
        // wire is cleared last so that Commands() shows just what the test itself causes.
        Connect(model);
        context.deviceAvailable = true;
        context.keyboardOnline = true;
        ASSERT_TRUE(data.ReadDeviceData());
        sim->ClearWire();
    }
    // Read from the virtual keyboard and not from the data cached on the host, so a write that
    // never arrived cannot pass.
    Bytes Settings() {
        Bytes settings;
        Arrange([&](sim::VirtualKeyboard& k) { settings = k.settings; });
        return settings;
    }
    // The index is the slot mode less 128: mode 129 is index 1, mode 130 index 2.
    Bytes Slot(int index) {
        Bytes slot;
        Arrange([&](sim::VirtualKeyboard& k) { slot = k.customSlots[static_cast<size_t>(index)]; });
        return slot;
    }
    LightRecord Stored(int zone, int mode) {
        LightRecord record;
        EXPECT_TRUE(KeyboardDB::Instance().GetLight(1, zone, mode, record));
        return record;
    }
    // Commands() shows which commands went out; this counts the reports one of them took.
    int PagesOf(int command) {
        int pages = 0;
        for (const Bytes& report : sim->Received(node))
            pages += report[2] == command ? 1 : 0;
        return pages;
    }

    // Writes one zone and checks that its nine-byte group, starting at `at`, is all that changed.
    // Within the group, at + 1 is the mode, at + 2 the brightness, at + 3 the speed and at + 6 to
    // at + 8 the colour as red, green, blue.
    void CheckZone(int zone, int mode, size_t at) {
        SCOPED_TRACE(zone);
        const Bytes before = Settings();
        rules.SetZone(zone);
        rules.SetMode(mode);
        ASSERT_TRUE(rules.WriteZoneLight());
        const Bytes after = Settings();
        EXPECT_LE(after[at + 2], 5);
        EXPECT_GE(after[at + 2], 1);
        Bytes expected = before;
        // The brightness is held to 1..5 above and the speed is taken as it came; the rest of the
        // group is fixed, with the colour pure red (FF 00 00).
        const Bytes group = {0, static_cast<uint8_t>(mode), after[at + 2], after[at + 3], 1, 0, 0xFF, 0, 0};
        std::copy(group.begin(), group.end(), expected.begin() + static_cast<long>(at));
        EXPECT_EQ(after, expected);
    }

    PictureView picture;
    LightRules rules;
};

TEST_F(LightRulesTest, DefaultRowsOfANewProfile) {
    Connect(103);
    KeyboardDB& db = KeyboardDB::Instance();
    // The first call adds 41 rows and reports true. The second finds them, adds nothing and
    // reports false, so calling it again does no harm.
    ASSERT_TRUE(SeedLightRows(db, 2, false));
    EXPECT_FALSE(SeedLightRows(db, 2, false)); // only once
    EXPECT_EQ(db.CountLights(2), 41);
    for (int zone : {0, 1, 2})
        EXPECT_EQ(db.GetActiveLightMode(2, zone), 1) << zone;
    std::vector<LightRecord> seeded;
    // The rows of type 10 are there but none is active, unlike zones 0 to 2, which start with mode
    // 1.
    ASSERT_EQ(db.ListLights(2, 10, seeded), 5);
    for (const LightRecord& row : seeded)
        EXPECT_EQ(row.status, 0);
    LightRecord record;
    ASSERT_TRUE(db.GetLight(2, 2, 4, record));
    EXPECT_EQ(record.config_func, 17);
    ASSERT_TRUE(db.GetLight(2, 0, 130, record));
    EXPECT_EQ(record.config_func, 273);
    EXPECT_EQ(record.name, "141");
    EXPECT_EQ(DefaultLightRows(1, true)[35].config_func, 49); // zone 2 mode 4 elsewhere

    // A profile whose only rows are the matrix screen's (its page seeds them on its own, and
    // may come first) still gets the light page's.
    LightRecord matrix;
    // One row of type 16 is enough to make the profile non-empty. If seeding stopped at any
    // existing row the count would stay at 1; it must become 41 + 1 = 42.
    matrix.profile = 3;
    matrix.type = 16;
    matrix.name = "900";
    ASSERT_NE(db.AddLight(matrix), 0);
    ASSERT_TRUE(SeedLightRows(db, 3, false));
    EXPECT_EQ(db.CountLights(3), 42);
}

TEST_F(LightRulesTest, ConnectReadKeepsTheKeyboardsModeOnAFreshProfile) {
    Connect(101);
    // Byte 2 is the mode of group A. It has to be set before the data is read, which is why this
    // test does not use Ready().
    Arrange([](sim::VirtualKeyboard& k) { k.settings[2] = 7; });
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_EQ(KeyboardDB::Instance().CountLights(1), 41);
    // Plain seeding would make mode 1 active. The 7 found on the keyboard wins, so connecting does
    // not change a light the user already has.
    EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(1, 0), 7);
}

TEST_F(LightRulesTest, ModeThreeOnTheK87ChangesOnlyGroupA) {
    Ready(101);
    const Bytes before = Settings();
    rules.SetZone(0);
    rules.SetMode(3);
    ASSERT_TRUE(rules.WriteZoneLight());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
    Bytes expected = before;
    // Stored brightness 200 and speed 3 against the keyboard's maxima 5 and 4.
    const Bytes group = {0, 3, 5, 1, 1, 0, 0xFF, 0, 0};
    // Group A fills bytes 1 to 9, which puts the mode at 2, the brightness at 3 and the speed at
    // 4. Brightness 200 is capped at 5, and speed 3 goes out as 1, which fits 4 - 3. Comparing the
    // whole block shows that the other groups kept their bytes.
    std::copy(group.begin(), group.end(), expected.begin() + 1);
    EXPECT_EQ(Settings(), expected);
    // An effect mode has no slot to show, so the picture is back on the idle colour.
    EXPECT_EQ(picture.lastReset, static_cast<Colour>(kPictureIdle));
}

TEST_F(LightRulesTest, LightBarZonesOfTheK87) {
    Ready(101);
    // Zone numbers and groups run crosswise: zone 2 is group B at byte 11 and zone 1 is group C at
    // byte 20. Byte 10, between groups A and B, is the slot number.
    CheckZone(2, 3, 11); // group B
    CheckZone(1, 2, 20); // group C
}

TEST_F(LightRulesTest, SideZoneOfTheK80Matrix) {
    Ready(102);
    CheckZone(2, 4, 11);
}

TEST_F(LightRulesTest, EnableOffSendsModeZeroWithItsParameters) {
    Ready(101);
    // Mode 0 means the light is off, and that still has to be written: the keyboard learns it from
    // a zero in the mode byte, not from silence.
    rules.SetMode(0);
    ASSERT_TRUE(rules.WriteZoneLight());
    EXPECT_EQ(Settings()[2], 0);
}

TEST_F(LightRulesTest, LayoutZeroSendsNothing) {
    Connect(101);
    // Set before the read so that the host picks up layout 0. Ready() is avoided because it
    // insists on a successful read, and the result of the read is ignored here.
    Arrange([](sim::VirtualKeyboard& k) { k.info[8] = 0; });
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    (void)data.ReadDeviceData();
    sim->ClearWire();
    rules.SetMode(3);
    EXPECT_FALSE(rules.WriteZoneLight());
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LightRulesTest, SlotSelectionWritesFdAndTheSlotNumber) {
    Ready(101);
    // A slot mode does not go out as its own number. Byte 2 gets 0xFD for each slot, and byte 10
    // says which one: 129 - 128 = 1, 130 - 128 = 2.
    for (const auto& [mode, slot] : {std::pair{129, 1}, std::pair{130, 2}}) {
        SCOPED_TRACE(mode);
        const Bytes before = Settings();
        rules.SetMode(mode);
        ASSERT_TRUE(rules.WriteSlotMode());
        Bytes expected = before;
        const Bytes group = {0, 0xFD, 5, 1, 1, 0, 0xFF, 0, 0};
        std::copy(group.begin(), group.end(), expected.begin() + 1);
        expected[10] = static_cast<uint8_t>(slot);
        EXPECT_EQ(Settings(), expected);
        // Command 13 in zone 0 with a slot mode writes the slot number as well.
        Arrange([](sim::VirtualKeyboard& k) { k.settings[10] = 0; });
        ASSERT_TRUE(rules.WriteZoneLight());
        EXPECT_EQ(Settings()[10], slot);
    }
}

TEST_F(LightRulesTest, EscPaintedRedInSlot129) {
    Ready(101);
    const int led = data.Snapshot().ledOfCode.at(kEsc);
    // Picks the slot, then the read below makes the picture hold it. Without that read
    // SaveSlotColours() would refuse the colours.
    rules.SetMode(129);
    (void)rules.ReadSlotColours(); // the picture now holds slot 129
    std::vector<std::pair<int, Colour>> keys;
    // A save hands over every key that has an LED, the black ones too. Colours keep red in the low
    // byte, so 0x0000FF is red.
    for (const auto& [code, ledIndex] : data.Snapshot().ledOfCode)
        keys.emplace_back(code, code == kEsc ? 0x0000FF : 0);
    ASSERT_TRUE(rules.SaveSlotColours(1, 129, keys));
    ASSERT_TRUE(rules.SaveSlotColours(1, 129, keys)); // replaced, not added
    std::vector<UserLightColor> rows;
    // Two saves of the same keys leave one row a key, so the second replaced the first.
    EXPECT_EQ(KeyboardDB::Instance().ListUserLightColors(1, 129, rows), static_cast<int>(keys.size()));

    sim->ClearWire();
    ASSERT_TRUE(rules.WriteSlotColours());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x25, 0x11}));
    // The table is 128 LEDs of three bytes, 384 in all. In pages of 56 that is six full ones and a
    // seventh with 48.
    EXPECT_EQ(PagesOf(0x25), 7);
    Bytes expected(384, 0);
    // An LED's place in the table is its number times three, in the order red, green, blue. Red
    // 0x0000FF therefore ends up as a first byte of 0xFF.
    expected[static_cast<size_t>(led) * 3] = 0xFF;
    EXPECT_EQ(Slot(1), expected);
}

TEST_F(LightRulesTest, SlotReadPaintsTheKeyboardsTable) {
    Ready(101);
    const int led = data.Snapshot().ledOfCode.at(kEsc);
    // Changes the table on the keyboard behind the host's back, so the green on the picture can
    // come from nowhere but the read.
    Arrange([led](sim::VirtualKeyboard& k) {
        k.customSlots[2][static_cast<size_t>(led) * 3 + 1] = 0x80; // green
    });
    rules.SetMode(130);
    ASSERT_TRUE(rules.ReadSlotColours());
    // Each slot has its own commands: the tests see reads 0x22, 0x26 and 0x28 for modes 128, 130
    // and 131, and writes 0x25 and 0x29 for 129 and 131.
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x26, 0x11}));
    EXPECT_EQ(picture.keys.at(kEsc), 0x008000u);
    EXPECT_EQ(rules.PictureSlot(), 130);
}

TEST_F(LightRulesTest, FailedSlotReadPaintsTheStoredColours) {
    Ready(101);
    UserLightColor stored;
    stored.profile = 1;
    stored.userlight_id = 128;
    stored.key_code = kEsc;
    stored.key_rgb = 0x00FF00;
    // Stored under the mode number 128, not under slot index 0.
    ASSERT_TRUE(KeyboardDB::Instance().ReplaceUserLightColors(1, 128, {stored}));
    rules.SetMode(128);
    // Enough refusals to outlast repeated attempts at the read command of slot 128.
    sim->RefusePages(node, 100, 0x22);
    // The result is still false although the picture gets painted: it tells whether the keyboard
    // answered, not whether there was something to show.
    EXPECT_FALSE(rules.ReadSlotColours());
    EXPECT_EQ(picture.keys.at(kEsc), 0x00FF00u); // not black
}

TEST_F(LightRulesTest, APictureOfAnotherSlotIsNotSaved) {
    Ready(101);
    rules.SetMode(128);
    (void)rules.ReadSlotColours();
    // The user picks slot 130: 12 and 18 are queued, the picture still shows slot 128.
    rules.ForgetPictureSlot();
    rules.SetMode(130);
    // Both saves must fail. The picture shows the colours of 128, so storing them under 130 would
    // overwrite that slot with the wrong ones, and once forgotten the picture counts for no slot,
    // not even 128.
    EXPECT_FALSE(rules.SaveSlotColours(1, 130, {{kEsc, 0x0000FF}}));
    EXPECT_FALSE(rules.SaveSlotColours(1, 128, {{kEsc, 0x0000FF}}));
    std::vector<UserLightColor> rows;
    EXPECT_EQ(KeyboardDB::Instance().ListUserLightColors(1, 130, rows), 0);
    (void)rules.ReadSlotColours();
    // The read has filled the picture from slot 130, so the same save that was refused above now
    // goes through.
    EXPECT_TRUE(rules.SaveSlotColours(1, 130, {{kEsc, 0x0000FF}}));
}

TEST_F(LightRulesTest, LivePreviewOnlyOnTheLightPageWithPreviewAndAnEffectMode) {
    Ready(101);
    struct Case {
        const char* name;
        int page;
        bool preview;
        int mode;
        bool visible;
        bool wanted;
    };
    // The first row meets every condition. Each later row breaks exactly one of them, so a false
    // result can be put down to that condition.
    const Case cases[] = {
        {"light page, preview, mode 3", frame::kTabLight, true, 3, true, true},
        {"preview off", frame::kTabLight, false, 3, true, false},
        {"another page", frame::kTabCustomKey, true, 3, true, false},
        {"slot 128", frame::kTabLight, true, 128, true, false},
        {"window hidden", frame::kTabLight, true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.currentPage = c.page;
        context.livePreview = c.preview;
        picture.visible = c.visible;
        rules.SetMode(c.mode);
        EXPECT_EQ(rules.LivePreviewWanted(), c.wanted);
    }
}

TEST_F(LightRulesTest, LivePreviewPaintsTheScaledLiveColours) {
    Ready(102);
    rules.SetMode(1);
    const int led = data.Snapshot().ledOfCode.at(kEsc);
    // Mode 1 with a grey of 200 in each channel gives live colours that are not black, so a
    // picture left unpainted would not match.
    Arrange([led](sim::VirtualKeyboard& k) {
        k.settings[2] = 1;
        k.settings[7] = 200; // group A colour (200, 200, 200)
        k.settings[8] = 200;
        k.settings[9] = 200;
        (void)led;
    });
    Bytes live;
    // Taken ahead of the read under test, as the reference for what the picture should show.
    Arrange([&](sim::VirtualKeyboard& k) { live = k.LiveColours(); });
    // Asks the read to open the transaction itself. The flag is cleared once 0x10 is out, so later
    // reads of the stream need not send it again.
    context.streamBeginNeeded = true;
    ASSERT_TRUE(rules.ReadLiveColours());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x34})); // layout 2; no end while previewing
    const size_t at = static_cast<size_t>(led) * 3;
    // Uses the same scaling function as the reference, so this checks that the right LED reaches
    // the right key with its channels in order, not the scaling itself.
    EXPECT_EQ(picture.keys.at(kEsc), protocol::ScaleLiveColour(live[at], live[at + 1], live[at + 2]));
    EXPECT_FALSE(context.streamBeginNeeded.load());

    sim->ClearWire();
    // A slot mode has no live effect to follow, so the read declines before it puts anything on
    // the wire.
    rules.SetMode(129);
    EXPECT_FALSE(rules.ReadLiveColours());
    EXPECT_TRUE(Commands().empty());
}

TEST_F(LightRulesTest, ApplyingAProfileSendsItsLights) {
    Ready(101);
    KeyboardDB& db = KeyboardDB::Instance();
    (void)ConfigStore().SetConfigValue(1, "enable_light", "1");
    // 131 is a slot mode, so applying the profile must send the slot's colours as well as the
    // mode.
    ASSERT_TRUE(db.SetActiveLightMode(1, 0, 131));
    ASSERT_TRUE(rules.SaveSlotColours(1, 131, {}) == false); // picture holds no slot yet
    // Switched on beforehand, so that finding it off at the end shows that applying the profile
    // did it.
    context.livePreview = true;
    rules.ApplyProfileLights();
    // The slot selection, its colours, then the slot read back onto the picture.
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11, 0x10, 0x29, 0x11, 0x10, 0x28, 0x11}));
    // 131 - 128 = 3, the slot number behind group A.
    EXPECT_EQ(Settings()[10], 3);
    EXPECT_FALSE(context.livePreview.load());
    EXPECT_EQ(rules.PictureSlot(), 131);
}

// Paint a slot, switch profile twice, paint one more key: the slot keeps the first colours.
TEST_F(LightRulesTest, ASlotSurvivesSwitchingAwayAndBack) {
    Ready(102);
    KeyboardDB& db = KeyboardDB::Instance();
    // HID usage codes of Q, W and E.
    constexpr int kQ = 0x14, kW = 0x1A, kE = 0x08;
    for (int profile : {1, 2}) {
        (void)ConfigStore().SetConfigValue(profile, "enable_light", "1");
        (void)SeedLightRows(db, profile, false);
    }
    ASSERT_TRUE(db.SetActiveLightMode(1, 0, 128));
    rules.SetMode(128);
    (void)rules.ReadSlotColours();
    // Saves the way a user's edit does: the whole picture, with a few keys changed. A save
    // replaces all rows of the slot, so whatever the picture shows on the other keys is stored
    // too, and a picture left on the idle colour would wipe the slot.
    const auto paint = [&](std::map<int, Colour> painted) {
        std::vector<std::pair<int, Colour>> keys;
        for (const auto& [code, colour] : picture.Keys())
            keys.emplace_back(code, painted.count(code) ? painted[code] : colour);
        return rules.SaveSlotColours(context.currentProfile.load(), rules.Mode(), keys);
    };
    ASSERT_TRUE(paint({{kQ, 0x0000FF}, {kW, 0x0000FF}}));
    ASSERT_TRUE(rules.WriteSlotColours());
    // The slot as the keyboard holds it after the first paint, kept for comparison after the
    // switches.
    const Bytes painted = Slot(0);

    context.currentProfile = 2;
    rules.ApplyProfileLights();
    // Profile 2 was seeded with effect mode 1 active, so the picture belongs to no slot and the
    // slot number reads 0.
    EXPECT_EQ(rules.PictureSlot(), 0);
    EXPECT_FALSE(paint({{kE, 0x00FF00}})) << "the idle picture of profile 2 is no slot";
    context.currentProfile = 1;
    rules.ApplyProfileLights();
    // Applying profile 1 again writes its stored colours back and must end with the very same
    // table.
    EXPECT_EQ(Slot(0), painted);
    ASSERT_EQ(rules.PictureSlot(), 128);
    ASSERT_TRUE(paint({{kE, 0x00FF00}}));

    std::map<int, int> stored;
    std::vector<UserLightColor> rows;
    ASSERT_GT(db.ListUserLightColors(1, 128, rows), 0);
    for (const UserLightColor& row : rows)
        stored[row.key_code] = row.key_rgb;
    // Q and W were not part of the last paint. They survive because the picture had been refilled
    // from slot 128 before it was saved.
    EXPECT_EQ(stored.at(kQ), 0x0000FF);
    EXPECT_EQ(stored.at(kW), 0x0000FF);
    EXPECT_EQ(stored.at(kE), 0x00FF00);
    // Esc was never painted. The idle colour here would mean that the empty picture had been saved
    // as if it were the slot.
    EXPECT_NE(stored.at(0x29), kPictureIdle);
}

// Whatever tab the page shows, a profile apply puts every group the keyboard has on the wire
// in one settings write.
TEST_F(LightRulesTest, ApplyingAProfileWritesEveryZoneInOneTransaction) {
    Ready(102);
    KeyboardDB& db = KeyboardDB::Instance();
    (void)ConfigStore().SetConfigValue(2, "enable_light", "1");
    (void)SeedLightRows(db, 2, false);
    // A different mode for each zone, so that a group written with another zone's mode shows up.
    ASSERT_TRUE(db.SetActiveLightMode(2, kLightZoneKeys, 3));
    ASSERT_TRUE(db.SetActiveLightMode(2, kLightZone1, 2));
    ASSERT_TRUE(db.SetActiveLightMode(2, kLightZone2, 4));
    LightRecord matrix;
    matrix.profile = 2;
    matrix.type = 16;
    matrix.mode = 2;
    matrix.brightness = 3;
    matrix.speed = 3;
    matrix.colorful = 1;
    // The matrix screen's row is added by hand before its mode can be made active, as the light
    // page's seeding is not where those rows come from.
    ASSERT_GT(db.AddLight(matrix), 0);
    ASSERT_TRUE(db.SetActiveLightMode(2, 16, 2));
    // The selected zone stands for the tab on show. Each pass must give the same block, whichever
    // zone is picked.
    for (int zone : {kLightZone1, kLightZone2, kLightZoneKeys}) {
        SCOPED_TRACE(zone);
        Arrange([](sim::VirtualKeyboard& k) {
            // The mode bytes of groups A, B, C and D, which start at 1, 11, 20 and 29. Spoiling
            // them before every pass keeps a value left by the pass before from counting as
            // written.
            for (size_t at : {2u, 12u, 21u, 30u})
                k.settings[at] = 0x77;
        });
        sim->ClearWire();
        context.currentProfile = 2;
        rules.SetZone(zone);
        rules.ApplyProfileLights();
        // One 0x14 and one 0x15 for all four groups; a write for each zone would repeat them.
        EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
        const Bytes settings = Settings();
        EXPECT_EQ(settings[2], 3);  // group A, the backlight
        EXPECT_EQ(settings[21], 2); // group C, the light bars
        EXPECT_EQ(settings[12], 4); // group B, the side light
        EXPECT_EQ(settings[30], 2); // group D, the matrix screen
    }
}

TEST_F(LightRulesTest, ApplyingAProfileWithoutLightRowsSeedsThemAndKeepsTheLightOn) {
    Ready(101);
    KeyboardDB& db = KeyboardDB::Instance();
    ProfileRecord record;
    record.name = "offline";
    const int profile = db.AddProfile(record);
    ASSERT_GT(profile, 0);
    db.InsertDefaultConfig(profile);
    // Makes sure the profile really starts without light rows, so the 41 below come from applying
    // it.
    ASSERT_EQ(db.CountLights(profile), 0);
    context.currentProfile = profile;
    rules.ApplyProfileLights();
    EXPECT_EQ(db.CountLights(profile), 41);
    // With no stored mode to go by, the seeded default, mode 1, is used and reaches the keyboard.
    // A zero in byte 2 would have turned the light off.
    EXPECT_EQ(rules.Mode(), 1);
    EXPECT_EQ(Settings()[2], 1); // group A mode byte
}

} // namespace
} // namespace kivo
