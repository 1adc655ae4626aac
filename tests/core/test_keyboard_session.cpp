// The keyboard session driven as the command line, D-Bus and the SDK server will drive it: no
// page, no window; each operation stores, queues, and the worker's run puts it on the wire of
// the virtual keyboard.
#include "audio/NimbusEngine.h"
#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/SessionFixture.h"
#include "core/SystemOptions.h"
#include "storage/ConfigStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

namespace kivo {
namespace {

using test::Bytes;

// Calls the operations of a KeyboardSession and checks what each leaves behind: database rows,
// queued commands, notifications, and the state of the virtual keyboard. Start brings up one
// keyboard of the given model. Operations store and queue at once, while the wire changes in
// Drain, so checks with Queued come before it and checks of reports or settings after it. Profiles
// are addressed by their index in the list but stored and reported by row id. The last test uses
// the listener registry alone, with a second thread.
constexpr int kEsc = 41, kA = 4, kB = 5;

// Takes all its state and helpers from SessionTest; the class exists to give these tests their own
// suite name.
class KeyboardSessionTest : public test::SessionTest {};

TEST_F(KeyboardSessionTest, StartListsTheKeyboardAndItsDefaultProfiles) {
    Start(101);
    const CurrentKeyboard current = session.Current();
    EXPECT_EQ(current.model, 101);
    // Link 0 is the cable; the battery test further down sees 1 over the receiver.
    EXPECT_EQ(current.link, 0);
    EXPECT_TRUE(current.online);
    EXPECT_FALSE(current.firmware.empty());
    const std::vector<KeyboardStatus> keyboards = session.Keyboards();
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_EQ(keyboards[0].model, 101);
    EXPECT_TRUE(keyboards[0].current);
    EXPECT_TRUE(keyboards[0].online);

    EXPECT_EQ(ProfileNames(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
    EXPECT_EQ(session.ActiveProfileIndex(), 0);
    EXPECT_EQ(session.ActiveProfile(), KeyboardDB::Instance().GetActiveProfile());
}

TEST_F(KeyboardSessionTest, SelectedProfileIsStoredActiveAndWrittenToTheKeyboard) {
    Start(101);
    const int second = session.Profiles()[1].id;
    // The second profile has its own option: the keyboard gets it once that profile is chosen.
    ASSERT_TRUE(ConfigStore().SetConfigValue(second, config_key::kGameMode, "1"));

    ASSERT_EQ(session.SelectProfile(1), ProfileResult::Done);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), second) << "the active row";
    EXPECT_EQ(session.ActiveProfile(), second);
    EXPECT_TRUE(Changed(SessionChange::ActiveProfile));
    EXPECT_TRUE(Queued(cmd::kApplyProfile));
    Drain();
    // The profile's options, then its key layers, then its light.
    EXPECT_TRUE(Sent(0x15)) << "settings block";
    EXPECT_TRUE(Sent(0x1B)) << "key layer 1";
    EXPECT_EQ(session.SystemOption(option_id::kGameMode), 1);

    // An index outside the list, negative ones included, is refused before anything is stored, so
    // the second profile stays active.
    EXPECT_EQ(session.SelectProfile(7), ProfileResult::NoSuchProfile);
    EXPECT_EQ(session.SelectProfile(-1), ProfileResult::NoSuchProfile);
    EXPECT_EQ(session.ActiveProfile(), second);

    // The window waits for the apply itself: the session then leaves the queue to it.
    context.queue.Clear();
    ASSERT_EQ(session.SelectProfile(0, ProfileApply::ByCaller), ProfileResult::Done);
    EXPECT_FALSE(Queued(cmd::kApplyProfile));
}

TEST_F(KeyboardSessionTest, ProfilesAreAddedRenamedAndDeletedUpToTheLimits) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    ASSERT_EQ(session.AddProfile(), ProfileResult::Done);
    ASSERT_EQ(session.Profiles().size(), 4u);
    EXPECT_EQ(session.Profiles()[3].name, "Profile 4");
    EXPECT_EQ(session.ActiveProfileIndex(), 3) << "a new profile becomes the current one";
    EXPECT_EQ(db.GetActiveProfile(), session.Profiles()[3].id);
    EXPECT_TRUE(Queued(cmd::kApplyProfile));

    ASSERT_EQ(session.RenameProfile(3, "Gaming"), ProfileResult::Done);
    std::string stored;
    ASSERT_TRUE(db.GetProfileName(session.Profiles()[3].id, stored));
    EXPECT_EQ(stored, "Gaming");
    // An empty name is refused, and the list entry shows the stored name again instead of staying
    // blank.
    EXPECT_EQ(session.RenameProfile(3, ""), ProfileResult::Refused);
    EXPECT_EQ(session.Profiles()[3].name, "Gaming") << "an empty name puts the stored one back";
    EXPECT_EQ(session.RenameProfile(9, "x"), ProfileResult::NoSuchProfile);

    // The assertion inside the loop ends the test if an add fails; without it the list would stop
    // growing and the loop would never finish.
    while (session.Profiles().size() < static_cast<size_t>(kMaxProfiles))
        ASSERT_EQ(session.AddProfile(), ProfileResult::Done);
    EXPECT_EQ(session.AddProfile(), ProfileResult::LimitReached);
    std::vector<ProfileRecord> rows;
    EXPECT_EQ(db.ListProfiles(rows), kMaxProfiles);

    // Deleting the current profile makes its neighbour current and active.
    ASSERT_EQ(session.SelectProfile(3), ProfileResult::Done);
    // The id is taken before the delete, because the indexes shift afterwards. With index 3
    // current and deleted, the profile at index 2 takes over.
    const int neighbour = session.Profiles()[2].id;
    ASSERT_EQ(session.DeleteProfile(3), ProfileResult::Done);
    EXPECT_EQ(session.ActiveProfile(), neighbour);
    EXPECT_EQ(db.GetActiveProfile(), neighbour);
    EXPECT_EQ(db.ListProfiles(rows), kMaxProfiles - 1);
    // Deleting index 0 over and over also removes the current profile at some point, and the
    // session has to move on each time until one is left.
    while (session.Profiles().size() > 1)
        ASSERT_EQ(session.DeleteProfile(0), ProfileResult::Done);
    EXPECT_EQ(session.DeleteProfile(0), ProfileResult::Refused) << "the last profile stays";
    EXPECT_EQ(db.ListProfiles(rows), 1);
}

TEST_F(KeyboardSessionTest, ExportedProfileImportsAsANewCurrentProfileAndBadFilesStoreNothing) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    KeyAssignmentRecord record;
    ASSERT_TRUE(db.GetKeyAssignment(session.ActiveProfile(), 0, kEsc, record));
    record.macro_type = kCategoryKey;
    record.macro_value = kA;
    record.macro_desc = "A";
    session.AssignKey(record);

    const std::filesystem::path file = DataFolder() / "session-export.xml";
    // A file left by an earlier run would let the existence check pass even if the export wrote
    // nothing.
    std::filesystem::remove(file);
    ASSERT_EQ(session.ExportProfile(0, file), ProfileResult::Done);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(session.ExportProfile(5, file), ProfileResult::NoSuchProfile);

    const ProfileImportResult imported = session.ImportProfile(file);
    ASSERT_EQ(imported.result, ProfileResult::Done);
    EXPECT_EQ(session.ActiveProfile(), imported.profile);
    EXPECT_EQ(db.GetActiveProfile(), imported.profile);
    // The three default profiles plus the imported one. The import adds a profile and does not
    // overwrite the exported one, even though both come from the same rows.
    EXPECT_EQ(session.Profiles().size(), 4u);
    KeyAssignmentRecord copy;
    ASSERT_TRUE(db.GetKeyAssignment(imported.profile, 0, kEsc, copy));
    EXPECT_EQ(copy.macro_value, kA);
    EXPECT_TRUE(Queued(cmd::kApplyProfile));

    struct Case {
        const char* name;
        std::string text;
        ImportFailure failure;
    };
    // The first text fails as XML. The second is well formed but names layer 9 where layers run
    // from 0 to 3, so it is refused as a bad item. In both cases the list must stay at four and
    // the current profile must not move.
    const Case cases[] = {
        {"not XML", "just text", ImportFailure::NotXml},
        {"a layer that does not exist",
         "<profile><profileinfo name=\"x\"/><key_macro><item fn_layer=\"9\" key_code=\"4\" macro_type=\"2\" "
         "macro_value=\"4\"/></key_macro></profile>",
         ImportFailure::BadItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path bad = DataFolder() / "session-bad.xml";
        std::ofstream(bad) << c.text;
        const ProfileImportResult refused = session.ImportProfile(bad);
        EXPECT_EQ(refused.result, ProfileResult::Refused);
        EXPECT_EQ(refused.failure, c.failure);
        EXPECT_EQ(session.Profiles().size(), 4u) << "nothing stored";
        EXPECT_EQ(session.ActiveProfile(), imported.profile);
    }
    // A missing file has its own failure value, distinct from a file that opens but does not
    // parse.
    EXPECT_EQ(session.ImportProfile(DataFolder() / "no-such-file.xml").failure, ImportFailure::Unreadable);
}

TEST_F(KeyboardSessionTest, ExportThenImportOnTheSameMachineKeepsEveryRowMacroKeysIncluded) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    const int macro = db.AddMacro("New Macro 1");
    ASSERT_GT(macro, 0);
    const int profile = session.ActiveProfile();
    // Loads the existing row first so that fields not set below keep their stored values. A failed
    // load is ignored, because the fields that identify the key are filled in anyway.
    const auto assign = [&](int layer, int code, int category, int value, const std::string& caption) {
        KeyAssignmentRecord record;
        (void)db.GetKeyAssignment(profile, layer, code, record);
        record.profile = profile;
        record.fn_layer = layer;
        record.key_code = code;
        record.layout_value = code;
        record.macro_type = category;
        record.macro_value = value;
        // A value other than zero on macro keys shows whether this field survives the round trip
        // too.
        record.macro_value3 = category == kCategoryMacro ? 3 : 0;
        record.macro_desc = caption;
        session.AssignKey(record);
    };
    assign(0, kEsc, kCategoryMacro, macro, MacroCaption("New Macro 1"));
    assign(2, kA, kCategoryKey, kB, "B");
    assign(1, kB, kCategoryMacro, macro, MacroCaption("New Macro 1"));
    Drain();
    // Read after the assignments, so the reference set holds the two macro keys and the changed A
    // key.
    std::vector<KeyAssignmentRecord> before;
    ASSERT_GT(db.ListProfileKeyAssignments(profile, before), 0);

    const std::filesystem::path file = DataFolder() / "round-trip.xml";
    ASSERT_EQ(session.ExportProfile(0, file), ProfileResult::Done);
    const ProfileImportResult imported = session.ImportProfile(file);
    ASSERT_EQ(imported.result, ProfileResult::Done);
    EXPECT_EQ(imported.droppedMacros, 0) << "the macro is on this machine";
    EXPECT_TRUE(imported.droppedMacroKeys.empty());

    std::vector<KeyAssignmentRecord> after;
    (void)db.ListProfileKeyAssignments(imported.profile, after);
    // Makes two profiles comparable: the row id and profile number are bound to differ, so they
    // are zeroed, and the rows are sorted by layer and key code so that storage order does not
    // matter. The rows are passed by value, which leaves the caller's list as it was.
    const auto comparable = [](std::vector<KeyAssignmentRecord> rows) {
        for (KeyAssignmentRecord& row : rows) {
            row.key_id = 0;
            row.profile = 0;
        }
        std::sort(rows.begin(), rows.end(), [](const KeyAssignmentRecord& x, const KeyAssignmentRecord& y) {
            return std::tie(x.fn_layer, x.key_code) < std::tie(y.fn_layer, y.key_code);
        });
        return rows;
    };
    EXPECT_EQ(comparable(after), comparable(before));
}

TEST_F(KeyboardSessionTest, LightModeOfAZoneReachesItsGroupAndLeavesThePagesZoneAlone) {
    Start(101);
    ASSERT_EQ(session.LightZones(), (std::vector<int>{0, 1, 2}));
    struct Case {
        const char* name;
        int zone;
        int mode;
        size_t modeByte; // settings-block byte of the zone group's mode
    };
    // The last number is where the zone's mode sits in the settings block: byte 2 for the keys, 21
    // for zone 1 and 12 for zone 2.
    const Case cases[] = {
        {"keys", kLightZoneKeys, 3, 2},
        {"light bars (group C)", kLightZone1, 2, 21},
        {"side lights (group B)", kLightZone2, 4, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearWire();
        // Read before the change as the reference for the bytes that must not move. It is taken
        // anew for each case, as the earlier cases have already altered their own groups.
        const Bytes before = Settings();
        ASSERT_TRUE(session.SetLightMode(c.zone, c.mode));
        EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(session.ActiveProfile(), c.zone), c.mode);
        const std::optional<LightZoneState> state = session.LightSettings(c.zone);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->mode, c.mode);
        Drain();
        EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
        const Bytes after = Settings();
        EXPECT_EQ(after[c.modeByte], c.mode);
        // Only the zone's group changed.
        for (size_t i = 0; i < after.size(); ++i) {
            // A group is taken as nine bytes, from one before the mode to seven after it. For the
            // keys with mode byte 2 that is 1 to 9, for zone 1 20 to 28, for zone 2 11 to 19, so
            // the groups do not overlap.
            if (i < c.modeByte - 1 || i > c.modeByte + 7) {
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
    }
    // Setting zones 1 and 2 through the session must not move the zone a page is working on.
    EXPECT_EQ(session.Light().Zone(), kLightZoneKeys) << "the page's zone";
    EXPECT_TRUE(Changed(SessionChange::Light));

    EXPECT_FALSE(session.SetLightMode(7, 1)) << "no such zone";
    EXPECT_FALSE(session.SetLightMode(kLightZone1, 129)) << "custom slots are the keys' only";
    // Mode 0 cannot be chosen as a mode here; turning a zone off goes through SetLightsOn.
    EXPECT_FALSE(session.SetLightMode(kLightZoneKeys, 0));
}

TEST_F(KeyboardSessionTest, ZoneModesAreListedInModeOrder) {
    Start(101);
    struct Case {
        int zone;
        size_t count;
        int last;
    } cases[] = {{kLightZoneKeys, 26, 132}, {kLightZone1, 5, 4}, {kLightZone2, 5, 4}};
    // Five rising modes from 0 to 4 leave no gap. The 26 key modes end at 132, so that list does
    // have gaps, and a position in it is not the mode number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const std::vector<LightRecord> modes = session.LightModes(c.zone);
        ASSERT_EQ(modes.size(), c.count);
        EXPECT_EQ(modes.front().mode, 0);
        EXPECT_EQ(modes.back().mode, c.last);
        for (size_t i = 1; i < modes.size(); ++i)
            EXPECT_LT(modes[i - 1].mode, modes[i].mode);
        for (const LightRecord& mode : modes)
            EXPECT_EQ(mode.type, c.zone);
    }
    EXPECT_TRUE(session.LightModes(16).empty()) << "no matrix screen on this model";
}

TEST_F(KeyboardSessionTest, ZoneParametersAreStoredAndTheLatestReachesTheKeyboardOnce) {
    Start(101);
    // The five setters each store at once but share one pending write, which takes the latest
    // values when it runs. That keeps a dragged slider from filling the queue.
    ASSERT_TRUE(session.SetLightMode(kLightZoneKeys, 3));
    ASSERT_TRUE(session.SetLightBrightness(kLightZoneKeys, 100));
    ASSERT_TRUE(session.SetLightSpeed(kLightZoneKeys, 1));
    ASSERT_TRUE(session.SetLightDirection(kLightZoneKeys, 2));
    ASSERT_TRUE(session.SetLightColour(kLightZoneKeys, 0x00FF00));
    // A direction out of range is refused and must leave the stored 2 in place, as checked below.
    EXPECT_FALSE(session.SetLightDirection(kLightZoneKeys, 9));
    EXPECT_EQ(context.queue.Size(), 1u) << "one pending zone write";
    const std::optional<LightZoneState> state = session.LightSettings(kLightZoneKeys);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->record.brightness, 100);
    EXPECT_EQ(state->record.speed, 1);
    EXPECT_EQ(state->record.direction, 2);
    EXPECT_EQ(state->record.color_value, 0x00FF00);
    EXPECT_EQ(state->record.colorful, 0) << "a colour unticks colourful";
    Drain();
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
    const Bytes settings = Settings();
    // Within the keys' group, byte 2 is the mode, 5 the colourful flag, 7 red and 8 green. The
    // colour 0x00FF00 has red 0 in its low byte and green 0xFF in the next.
    EXPECT_EQ(settings[2], 3);
    EXPECT_EQ(settings[5], 0) << "not colourful";
    EXPECT_EQ(settings[7], 0x00) << "red";
    EXPECT_EQ(settings[8], 0xFF) << "green";

    // The way back: the flag returns to the settings block with one more zone write.
    ASSERT_TRUE(session.SetLightColourful(kLightZoneKeys, true));
    Drain();
    EXPECT_EQ(Settings()[5], 1);
}

TEST_F(KeyboardSessionTest, LightSwitchWritesModeZeroAndAModeSwitchesItOnAgain) {
    Start(101);
    ASSERT_TRUE(session.SetLightMode(kLightZone1, 2));
    Drain();
    ASSERT_EQ(Settings()[21], 2);

    // Switching off does not touch the stored mode. The keyboard is sent mode 0 while the database
    // still holds 2, so the choice can be shown again later.
    ASSERT_TRUE(session.SetLightsOn(kLightZone1, false));
    EXPECT_FALSE(session.LightSettings(kLightZone1)->enabled);
    Drain();
    EXPECT_EQ(Settings()[21], 0) << "off shows mode 0";
    EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(session.ActiveProfile(), kLightZone1), 2)
        << "the chosen mode is kept for later";

    // Choosing a mode turns the zone on again by itself; no separate SetLightsOn call is needed.
    ASSERT_TRUE(session.SetLightMode(kLightZone1, 4));
    EXPECT_TRUE(session.LightSettings(kLightZone1)->enabled);
    Drain();
    EXPECT_EQ(Settings()[21], 4);
    EXPECT_FALSE(session.SetLightsOn(7, false)) << "no such zone";
}

TEST_F(KeyboardSessionTest, LightOfAProfileNoPageHasShownYetIsSet) {
    Start(101);
    // A script sets the light before the worker has applied the profile it just chose.
    ASSERT_EQ(session.SelectProfile(2), ProfileResult::Done);
    ASSERT_TRUE(session.SetLightMode(kLightZoneKeys, 4));
    ASSERT_TRUE(session.SetLightColour(kLightZoneKeys, 0x0000FF));
    Drain();
    // The apply and the light write have both run by now, and the light set last must be what
    // remains.
    EXPECT_EQ(Settings()[2], 4);
    EXPECT_EQ(Settings()[7], 0xFF) << "red";
}

TEST_F(KeyboardSessionTest, PaintedSlotColoursReachTheShownSlot) {
    Start(101);
    const int led = session.Data().Snapshot().ledOfCode.at(kEsc);
    // Mode 12 is not a custom slot and has no colours of its own to paint.
    EXPECT_FALSE(session.PaintSlotColours(12, {{kEsc, 0x0000FF}}));
    ASSERT_TRUE(session.SetLightMode(kLightZoneKeys, 129));
    ASSERT_TRUE(session.PaintSlotColours(129, {{kEsc, 0x0000FF}}));
    Drain();
    Bytes slot;
    // Custom modes count from 128, so slot 129 is index 1, both in the keyboard's slot list and in
    // settings byte 10.
    Arrange([&](sim::VirtualKeyboard& k) { slot = k.customSlots[1]; });
    // 384 bytes are 128 LEDs at three bytes each. All stay dark but the red byte of Esc, found at
    // LED index times three.
    Bytes expected(384, 0);
    expected[static_cast<size_t>(led) * 3] = 0xFF;
    EXPECT_EQ(slot, expected);
    EXPECT_EQ(Settings()[10], 1) << "slot 129 shown";

    // Another slot's colours are stored, and wait until that slot is shown.
    sim->ClearWire();
    ASSERT_TRUE(session.PaintSlotColours(130, {{kEsc, 0x00FF00}}));
    Drain();
    // Slot 129 is still the one shown, so painting slot 130 only adds its row and sends no report
    // at all.
    EXPECT_TRUE(Commands().empty());
    std::vector<UserLightColor> rows;
    EXPECT_EQ(KeyboardDB::Instance().ListUserLightColors(session.ActiveProfile(), 130, rows), 1);
}

TEST_F(KeyboardSessionTest, SystemOptionsAreStoredAndTheKeyboardsOnesWritten) {
    Start(101);
    EXPECT_EQ(session.SystemOption(option_id::kGameMode), 0);
    // The return value tells the caller that this option also concerns the keyboard, so a write
    // follows the store.
    ASSERT_EQ(session.SetSystemOption(option_id::kGameMode, 1), OptionStored::SendToKeyboard);
    EXPECT_EQ(session.SystemOption(option_id::kGameMode), 1);
    EXPECT_TRUE(Changed(SessionChange::SystemOptions));
    Drain();
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
    EXPECT_EQ(session.SetSystemOption(9999, 1), OptionStored::Failed);
    EXPECT_FALSE(session.SystemOption(9999));
}

TEST_F(KeyboardSessionTest, AssignedAndResetKeysReachTheKeyMap) {
    Start(101);
    const size_t at = static_cast<size_t>(session.Data().Snapshot().positionOfCode.at(kEsc)) * 3;
    // Reads the three bytes of Esc on layer index 1 from the keyboard itself, anew on each call,
    // so the same lambda serves before the change, after it and after the reset.
    const auto entry = [&] {
        Bytes map;
        Arrange([&](sim::VirtualKeyboard& k) { map = k.keyMaps[1]; });
        return Bytes(map.begin() + static_cast<long>(at), map.begin() + static_cast<long>(at) + 3);
    };
    const Bytes original = entry();
    // No profile is set here. The row is looked up under the active profile below, so the session
    // has to supply it.
    KeyAssignmentRecord record;
    record.fn_layer = 1;
    record.key_code = kEsc;
    record.macro_type = kCategoryKey;
    record.macro_value = kA;
    record.macro_desc = "A";
    session.AssignKey(record);
    EXPECT_TRUE(Changed(SessionChange::Keys));
    Drain();
    EXPECT_EQ(entry(), (Bytes{0x10, 0x00, 0x04}));
    KeyAssignmentRecord stored;
    ASSERT_TRUE(KeyboardDB::Instance().GetKeyAssignment(session.ActiveProfile(), 1, kEsc, stored));
    EXPECT_EQ(stored.macro_value, kA);

    ASSERT_TRUE(session.ResetKey(1, kEsc));
    Drain();
    // The reset is compared with the bytes read before the assignment, not with a fixed value, so
    // the test holds whatever the default for Esc is on this layer.
    EXPECT_EQ(entry(), original);
    EXPECT_FALSE(session.ResetKey(1, 0xEE)) << "a key this keyboard does not have";
    EXPECT_FALSE(session.ResetKey(4, kEsc)) << "no fifth layer";
}

TEST_F(KeyboardSessionTest, BatteryOverTheReceiverIsReadAndTold) {
    Start(101, sim::kSimReceiver);
    // Set after Start, so the session can learn these values only from the refresh below.
    Arrange([](sim::VirtualKeyboard& k) {
        k.battery = 42;
        k.charging = true;
    });
    ClearChanges();
    session.RefreshBattery();
    // A second refresh while the first is waiting adds nothing, hence the queue size of one.
    session.RefreshBattery();
    EXPECT_EQ(context.queue.Size(), 1u);
    Drain();
    const CurrentKeyboard current = session.Current();
    EXPECT_EQ(current.link, 1);
    EXPECT_EQ(current.battery, 42);
    EXPECT_EQ(current.charging, 1);
    EXPECT_TRUE(Changed(SessionChange::Battery));
    const std::vector<KeyboardStatus> keyboards = session.Keyboards();
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_EQ(keyboards[0].link, 1);
    EXPECT_EQ(keyboards[0].battery, 42);
}

TEST_F(KeyboardSessionTest, AnotherModelIsSelectedAndItsProfilesLoaded) {
    Start(101);
    const int second = sim->AddKeyboard(102);
    keyboards.push_back(second);
    // From here on, node refers to the second keyboard, so helpers that read the wire by node look
    // at that one.
    node = sim->Plug(second, sim::kSimCable);
    context.queue.Enqueue(cmd::kDeviceArrived);
    Drain();
    ASSERT_EQ(session.Keyboards().size(), 2u);
    // A newly plugged keyboard joins the list but does not take over; the change needs an explicit
    // SelectModel.
    ASSERT_EQ(session.Current().model, 101);
    ClearChanges();

    EXPECT_FALSE(session.SelectModel(101)) << "already current";
    EXPECT_FALSE(session.SelectModel(4242)) << "unknown";
    ASSERT_TRUE(session.SelectModel(102));
    EXPECT_TRUE(Queued(cmd::kModelChosen));
    Drain();
    EXPECT_EQ(session.Current().model, 102);
    EXPECT_TRUE(session.Current().online);
    // The device data must follow the model. Otherwise later key writes would use the key
    // positions of model 101.
    EXPECT_EQ(session.Data().Snapshot().model, 102);
    EXPECT_EQ(ProfileNames().size(), 3u);
    EXPECT_TRUE(Changed(SessionChange::ProfileList));
    EXPECT_TRUE(Changed(SessionChange::Devices));
}

TEST_F(KeyboardSessionTest, ScreenAnimationIsUploadedInSlicesBetweenOtherCommands) {
    Start(160);
    std::atomic<int> finished{0};
    // The upload asks for one frame at a time by index. Each is filled with index + 1, so no frame
    // is blank and the two differ.
    const auto source = [](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
        frame.pixels.assign(capability.FrameBytes(), static_cast<uint8_t>(index + 1));
        frame.delay = 50;
        return true;
    };
    ASSERT_TRUE(session.UploadScreenAnimation(0, 2, source, [&](LcdUploadState state, LcdUploadError) {
        // Starts at 0 and ends at 1 for success or -1 for another reported state, so a callback
        // that never came is told apart from a failure.
        finished = state == LcdUploadState::Done ? 1 : -1;
    }));
    EXPECT_FALSE(session.UploadScreenAnimation(0, 1, source)) << "one upload at a time";
    EXPECT_EQ(session.ScreenUploadPercent(), 0);
    // A key write queued meanwhile runs between two slices.
    session.RefreshBattery();
    Drain();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(session.ScreenUploadPercent(), 100);
    // Counted on the keyboard, which shows that the animation really arrived and was not merely
    // reported as done.
    size_t frames = 0;
    Arrange([&](sim::VirtualKeyboard& k) { frames = k.lcd->Slot(0).size(); });
    EXPECT_EQ(frames, 2u);
    EXPECT_TRUE(session.UploadScreenAnimation(0, 0, source)) << "free again";
}

TEST_F(KeyboardSessionTest, CancelledScreenUploadStopsAfterItsSliceAndFreesTheSession) {
    Start(160);
    // Gives the slot a one-frame animation first. An upload of three frames that replaced it, in
    // part or whole, could then be noticed.
    Arrange([](sim::VirtualKeyboard& k) { k.lcd->SetSlot(0, {{Bytes(k.lcd->FrameBytes(), 0x77), 300}}); });
    std::atomic<int> error{-1};
    // The user cancels as the second frame is about to go.
    const auto source = [this](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
        if (index == 1) {
            EXPECT_TRUE(session.CancelScreenUpload());
        }
        frame.pixels.assign(capability.FrameBytes(), static_cast<uint8_t>(index + 1));
        frame.delay = 50;
        return true;
    };
    ASSERT_TRUE(session.UploadScreenAnimation(0, 3, source, [&](LcdUploadState state, LcdUploadError why) {
        // -1 means the callback never came and -2 that it came with a state other than Failed;
        // otherwise the variable holds the error code.
        error = state == LcdUploadState::Failed ? static_cast<int>(why) : -2;
    }));
    Drain();

    EXPECT_EQ(error.load(), static_cast<int>(LcdUploadError::Cancelled));
    const std::vector<Bytes> wire = sim->Received(node);
    // Byte 9 is the first payload byte, which holds the frame index in a 0x42 header. The search
    // gives the starting point for counting the data pages of frame 1.
    const auto secondHeader = std::find_if(wire.begin(), wire.end(), [](const Bytes& r) {
        return r[2] == 0x42 && r[9] == 1; // the header of frame 1
    });
    ASSERT_NE(secondHeader, wire.end());
    const std::vector<int> tail = {(*(wire.end() - 2))[2], wire.back()[2]};
    EXPECT_EQ(tail, (std::vector<int>{0x46, 0x11})) << "aborted, transaction ended";
    // Data pages carry 56 bytes, so one slice is kSliceBytes / 56 reports of command 0x43. More
    // would mean the cancel was noticed late.
    EXPECT_EQ(std::count_if(secondHeader, wire.end(), [](const Bytes& r) { return r[2] == 0x43; }),
              static_cast<std::ptrdiff_t>(LcdUploader::kSliceBytes / 56))
        << "one slice of the frame in flight, no more";
    EXPECT_FALSE(Sent(0x44)) << "nothing committed";
    sim::VirtualLcd::Animation slot;
    bool open = true;
    Arrange([&](sim::VirtualKeyboard& k) {
        slot = k.lcd->Slot(0);
        open = k.lcd->UploadOpen();
    });
    // One frame is the animation set at the start; the upload would have left three.
    EXPECT_EQ(slot.size(), 1u) << "the old animation stays";
    EXPECT_FALSE(open);
    EXPECT_EQ(session.ScreenUploadPercent(), 100) << "none runs";
    EXPECT_FALSE(session.CancelScreenUpload());

    // The keyboard and the session take the next upload.
    ASSERT_TRUE(session.UploadScreenAnimation(
        0, 2, [](int, const protocol::LcdCapability& capability, LcdFrame& frame) {
            frame.pixels.assign(capability.FrameBytes(), 9);
            frame.delay = 50;
            return true;
        }));
    Drain();
    Arrange([&](sim::VirtualKeyboard& k) { slot = k.lcd->Slot(0); });
    EXPECT_EQ(slot.size(), 2u);
}

TEST_F(KeyboardSessionTest, StreamsAreSwitchedByFlags) {
    Start(102);
    // The switches are flags that the streams look at, so they can be read back at once and no
    // Drain is needed.
    session.SetMusicStream(true);
    EXPECT_TRUE(context.musicStream.load());
    session.SetMatrixStream(true);
    EXPECT_TRUE(session.MatrixStreamOn());
    session.SetMusicStream(false);
    session.SetMatrixStream(false);
    EXPECT_FALSE(session.MusicStreamOn());
    EXPECT_FALSE(session.MatrixStreamOn());
}

// An SDK client's direct colours go out as music-stream frames while they keep coming, on any
// page, and only the keys it named light up.
TEST_F(KeyboardSessionTest, LiveColoursStreamThroughTheMusicFrames) {
    Start(101);
    EXPECT_FALSE(session.SetLiveColours({{kEsc, 0x0000FF}})) << "no stream attached yet";
    // The engine is declared before the stream that uses it, so it is destroyed after it.
    NimbusEngine engine;
    MusicStream stream(context, manager, catalogue, view, engine);
    session.AttachMusicStream(&stream);
    // Music stays switched off, which shows that live colours are sent without that flag.
    ASSERT_FALSE(session.MusicStreamOn());
    // 0xEE is a key this keyboard does not have. It is passed over without failing the call, and
    // the count of lit bytes below shows that it colours nothing.
    ASSERT_TRUE(session.SetLiveColours({{kEsc, 0x0000FF}, {0xEE, 0x00FF00}}));
    EXPECT_TRUE(stream.LiveFrameActive());
    // Runs the worker at most three times and stops at the first frame, so a stream that sends
    // nothing fails the check below instead of hanging.
    for (int i = 0; i < 3 && stream.FramesSent() == 0; ++i)
        worker.RunBody();
    ASSERT_GE(stream.FramesSent(), 1u);
    EXPECT_TRUE(Sent(0x2E));
    const size_t led = static_cast<size_t>(session.Data().Snapshot().ledOfCode.at(kEsc));
    Bytes shown;
    Arrange([&](sim::VirtualKeyboard& k) { shown = k.streamed; });
    ASSERT_GE(shown.size(), led * 3 + 3);
    EXPECT_EQ(
        Bytes(shown.begin() + static_cast<long>(led * 3), shown.begin() + static_cast<long>(led * 3 + 3)),
        (Bytes{0xFF, 0x00, 0x00}))
        << "red";
    // Pure red lights one of the three bytes of an LED, so exactly one byte other than zero in the
    // whole frame means only Esc is on.
    size_t lit = 0;
    for (uint8_t byte : shown)
        lit += byte != 0 ? 1 : 0;
    EXPECT_EQ(lit, 1u) << "only Esc";
    // The stream is a local and the session outlives it, so it is detached before it is destroyed.
    session.AttachMusicStream(nullptr);
}

// The registry is used from the UI thread and a service thread at once.
TEST(SessionListeners, CallbacksStopWhenUnsubscribedAndMayUnsubscribeThemselves) {
    SessionListeners listeners;
    std::atomic<int> calls{0};
    // The first argument is the set of changes the callback wants. A notification that shares at
    // least one bit with it leads to one call, however many bits are set.
    const SessionListeners::Id id =
        listeners.Subscribe(SessionChange::Light, [&](SessionChange) { calls.fetch_add(1); });
    listeners.Notify(SessionChange::Battery);
    EXPECT_EQ(calls.load(), 0) << "not its interest";
    listeners.Notify(SessionChange::Light | SessionChange::Battery);
    EXPECT_EQ(calls.load(), 1);

    std::atomic<bool> stop{false};
    std::thread service([&] {
        while (!stop.load())
            listeners.Notify(SessionChange::Light);
    });
    // Waits until the other thread is well into its notifications, so that Unsubscribe happens
    // while calls are really in progress.
    while (calls.load() < 100)
        std::this_thread::yield();
    listeners.Unsubscribe(id);
    // Read after Unsubscribe has returned. A call still under way at that moment would raise the
    // count later and fail the comparison, although the other thread goes on notifying until stop
    // is set.
    const int after = calls.load();
    for (int i = 0; i < 100; ++i)
        listeners.Notify(SessionChange::Light);
    stop = true;
    service.join();
    EXPECT_EQ(calls.load(), after) << "no call once Unsubscribe returned";

    // Captured by reference, because the id is known only once Subscribe has returned, which is
    // before the first notification runs the callback.
    SessionListeners::Id self = 0;
    int selfCalls = 0;
    self = listeners.Subscribe(SessionChange::Devices, [&](SessionChange) {
        ++selfCalls;
        // Unsubscribing from inside the callback must not wait for the running call to end, since
        // that call is its own and the wait would never finish. The second Notify then finds no
        // listener and the count stays at 1.
        listeners.Unsubscribe(self);
    });
    listeners.Notify(SessionChange::Devices);
    listeners.Notify(SessionChange::Devices);
    EXPECT_EQ(selfCalls, 1);
}

} // namespace
} // namespace kivo
