// KeyboardDB's record operations on a real file: round trips of every record kind, the rules
// of each operation, ordering and bulk writes.

#include "StorageTestSupport.h"

#include "storage/ConfigStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace kivo::test {
namespace {

using RecordTest = StorageTest;

// --- round trips: every field written comes back unchanged, text stays data ---

struct RoundTrip {
    // Passed to SCOPED_TRACE, so a failure inside a shared lambda body names the record kind it
    // came from.
    const char* name;
    // Returns void because ASSERT_* needs that. A failing ASSERT_* leaves just this lambda, so the
    // loop in EveryRecordKindRoundTrips still goes on to the next kind.
    std::function<void(KeyboardDB&)> run;
};

// The entries run in this order against one database, so rows left by one are visible to those
// after it. An entry that expects an exact id or count, such as profile id 1, relies on nothing
// earlier having added rows of that kind. The music layer entry asks just for an id above 0,
// because adding the profile has already created a layer.
const RoundTrip kRoundTrips[] = {
    {"profile",
     [](KeyboardDB& db) {
         // type and status stay unset here. AddProfile stores 0 for both whatever it is given, so
         // other values would break the whole-record comparison below.
         ProfileRecord in{.name = kTrickyText,
                          .app = "app 'x'",
                          .icon_image = "icon/icon_profile.png",
                          .bkg_image = "背景.png"};
         // The id is assigned by the database, so it is copied into the expected record before
         // comparing; otherwise operator== would fail on the key alone.
         in.profile = db.AddProfile(in);
         ASSERT_EQ(in.profile, 1);
         std::vector<ProfileRecord> out;
         ASSERT_EQ(db.ListProfiles(out), 1);
         EXPECT_EQ(out[0], in);
     }},
    {"music layer",
     [](KeyboardDB& db) {
         // A layer is created from just a profile and a name. The remaining fields can be set
         // through UpdateMusicLayer, so this round trip needs both calls.
         const int id = db.AddMusicLayer(3, kTrickyText);
         ASSERT_GT(id, 0);
         MusicLayerRecord in{.layer_id = id,
                             .profile = 3,
                             .name = kTrickyText,
                             .deviceindex = 2,
                             .foremode = 7,
                             .fore_amplitude = 250,
                             .backmode = 3,
                             .backb_right = 40,
                             .light_right = 60};
         ASSERT_TRUE(db.UpdateMusicLayer(id, in));
         MusicLayerRecord out;
         ASSERT_TRUE(db.GetMusicLayer(id, out));
         EXPECT_EQ(out, in);
     }},
    {"light",
     [](KeyboardDB& db) {
         // Most numbers here differ from each other, so two swapped columns would show up in the
         // comparison. The negative reserved value also checks that the sign survives.
         LightRecord in{.profile = 2,
                        .name = kTrickyText,
                        .type = 16,
                        .mode = 9,
                        .brightness = 4,
                        .speed = 3,
                        .direction = 1,
                        .colorful = 1,
                        .colorindex = 6,
                        .color_value = 0x7F1F55,
                        .config_func = 5,
                        .reserved = -2,
                        .status = 1};
         in.light_id = db.AddLight(in);
         ASSERT_GT(in.light_id, 0);
         LightRecord out;
         // The lookup is by profile, type and mode rather than by id, so these arguments must
         // match the record above: 2, 16, 9.
         ASSERT_TRUE(db.GetLight(2, 16, 9, out));
         EXPECT_EQ(out, in);
         std::vector<LightRecord> list;
         ASSERT_EQ(db.ListLights(2, 16, list), 1);
         EXPECT_EQ(list[0], in);
     }},
    {"per-key colour",
     [](KeyboardDB& db) {
         UserLightColor in{.profile = 2, .userlight_id = 4, .key_code = 300, .key_rgb = 0xFFFFFF};
         EXPECT_EQ(db.AddUserLightColors({in}), 1);
         std::vector<UserLightColor> out;
         ASSERT_EQ(db.ListUserLightColors(2, 4, out), 1);
         // AddUserLightColors returns how many rows it wrote, not their ids, so the id has to be
         // taken from the row read back. It is then checked separately, since the comparison can
         // no longer detect a bad one.
         in.userlightrgb_id = out[0].userlightrgb_id;
         EXPECT_GT(in.userlightrgb_id, 0);
         EXPECT_EQ(out[0], in);
     }},
    {"key assignment",
     [](KeyboardDB& db) {
         // macro_value is non-zero, which matters: SaveKeyAssignment stores no row when
         // macro_value and macro_value2 are both 0.
         KeyAssignmentRecord in{.profile = 2,
                                .fn_layer = 3,
                                .key_code = 41,
                                .layout_value = 41,
                                .layout_desc = "Esc",
                                .macro_type = 6,
                                .macro_value = 0x60,
                                .macro_value2 = 7,
                                .macro_value3 = -1,
                                .macro_desc = kTrickyText};
         in.key_id = db.SaveKeyAssignment(in);
         ASSERT_GT(in.key_id, 0);
         KeyAssignmentRecord out;
         ASSERT_TRUE(db.GetKeyAssignment(2, 3, 41, out));
         EXPECT_EQ(out, in);
     }},
    {"macro",
     [](KeyboardDB& db) {
         const int id = db.AddMacro("macro");
         ASSERT_GT(id, 0);
         // AddMacro takes a name alone. UpdateMacro finds the row through macro_id in the record
         // and replaces the name as well, so the initial "macro" must not come back.
         MacroRecord in{.macro_id = id,
                        .name = kTrickyText,
                        .play_type = 2,
                        .play_times = 9,
                        .delay_type = 3,
                        .delay_time = 1500};
         ASSERT_TRUE(db.UpdateMacro(in));
         MacroRecord out;
         ASSERT_TRUE(db.GetMacro(id, out));
         EXPECT_EQ(out, in);
     }},
    {"macro step",
     [](KeyboardDB& db) {
         // No macro with id 5 is created in this table. Steps are stored under whatever macro_id
         // they carry, without a matching macro row being required.
         MacroStepRecord in{
             .macro_id = 5, .type = 2, .record_index = 0, .value = 65, .delay_time = 30, .desc = kTrickyText};
         db.AddMacroSteps({in});
         std::vector<MacroStepRecord> out;
         ASSERT_EQ(db.ListMacroSteps(5, out), 1);
         in.record_id = out[0].record_id;
         EXPECT_GT(in.record_id, 0);
         EXPECT_EQ(out[0], in);
     }},
    {"LED layer",
     [](KeyboardDB& db) {
         const int id = db.AddLedLayer(kTrickyText);
         ASSERT_GT(id, 0);
         ASSERT_TRUE(db.SetLedLayerFrameSize(id, 12));
         ASSERT_TRUE(db.SetLedLayerFirstFile(id, "第一.png"));
         // AddLedLayer fills in profile 1 and type 0 itself and uses the name as file_dir too. The
         // two setters then change the frame size and first file, leaving file_dir as it was.
         const LedLayerRecord in{.led_id = id,
                                 .profile = 1,
                                 .type = 0,
                                 .name = kTrickyText,
                                 .frame_size = 12,
                                 .file_dir = kTrickyText,
                                 .first_file = "第一.png"};
         LedLayerRecord out;
         ASSERT_TRUE(db.GetLedLayer(id, out));
         EXPECT_EQ(out, in);
     }},
    {"LED frame",
     [](KeyboardDB& db) {
         LedFrameRecord in{.led_id = 3,
                           .name = kTrickyText,
                           .delay_time = 100,
                           .frame_index = 0,
                           .file_name = "frame 'a'.png"};
         EXPECT_EQ(db.AddLedFrames({in}), 1);
         std::vector<LedFrameRecord> out;
         ASSERT_EQ(db.ListLedFrames(3, out), 1);
         in.frame_id = out[0].frame_id;
         EXPECT_EQ(out[0], in);
     }},
    {"screen file",
     [](KeyboardDB& db) {
         // AddScreenFile has no profile parameter; rows are filed under profile 1, which is what
         // the expected record must say.
         ScreenFileRecord in{.profile = 1, .frame_size = 24, .file_name = kTrickyText};
         in.tft_id = db.AddScreenFile(24, kTrickyText);
         ASSERT_GT(in.tft_id, 0);
         std::vector<ScreenFileRecord> out;
         ASSERT_EQ(db.ListScreenFiles(out), 1);
         EXPECT_EQ(out[0], in);
     }},
    {"config value",
     [](KeyboardDB& db) {
         // SetConfigValue updates existing rows and never inserts, so without this call the write
         // below would return false.
         db.InsertDefaultConfig(2);
         ASSERT_TRUE(db.SetConfigValue(2, config_key::kMacMode, kTrickyText));
         std::string out;
         ASSERT_TRUE(db.GetConfigValue(2, config_key::kMacMode, out));
         EXPECT_EQ(out, kTrickyText);
     }},
};

TEST_F(RecordTest, EveryRecordKindRoundTrips) {
    for (const RoundTrip& trip : kRoundTrips) {
        SCOPED_TRACE(trip.name);
        trip.run(Db());
    }
    // The SQL in the texts was stored, not run.
    RawFile raw(File());
    // The profile added by the first entry must still be the one row in its table. Reading it
    // through a second connection also shows that the data reached the file and isn't just visible
    // to Db().
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_profile_data"), 1);
}

// --- configuration ---

TEST_F(RecordTest, DefaultConfigurationHasTheThirtyFiveRowsInOrder) {
    // Values are compared as text because that is how the configuration is stored. Colours are
    // decimal forms of packed 24-bit numbers: "8331093" is 0x7F1F55 and "65280" is 0x00FF00.
    const std::vector<std::vector<std::string>> expected = {
        {"version", "1.0.1"},
        {"keyboard_layout", "1"},
        {"fn_layer", "0"},
        {"fn_switch", "0"},
        {"lightmode", "1"},
        {"nimbus_mode", "1"},
        {"matrixlight_mode", "1"},
        {"matrixlight_preset_mode", "1"},
        {"matrixlight_amplitude", "50"},
        {"enable_light", "1"},
        {"enable_customlight", "1"},
        {"userlight", "0"},
        {"customlight", "0"},
        {"customlight_run", "0"},
        {"customlight_open", "1"},
        {"mac_mode", "0"},
        {"encoder_mode", "0"},
        {"wasd_mode", "0"},
        {"game_mode", "0"},
        {"lock_alttab", "0"},
        {"lock_altf4", "0"},
        {"lock_win", "0"},
        {"sleep_time", "2"},
        {"key_keyresponse", "2"},
        {"default_color1", "8331093"},
        {"default_color2", "4114939"},
        {"default_color3", "65280"},
        {"default_color4", "16776960"},
        {"default_color5", "255"},
        {"default_color6", "14237951"},
        {"default_color7", "14237951"},
        {"default_color8", "16777215"},
        {"reporte_rate", "4"},
        {"enable_matrixscreen", "1"},
        {"apply_pending", "0"},
    };
    Db().InsertDefaultConfig(7);
    RawFile raw(File());
    // Sorting by config_id makes this a check of insertion order as well as content, so moving a
    // default in the list fails the test even when its value is unchanged.
    EXPECT_EQ(raw.Rows("SELECT key, value FROM t_config_data WHERE profile = 7 ORDER BY config_id"),
              expected);
    // Counted without a profile filter: creating defaults for profile 7 must not add rows for
    // another profile.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data"), 35);
}

TEST_F(RecordTest, ConfigValuesOnlyChangeRowsThatExist) {
    ConfigStore store(Db());
    // Seeded with text so the check after the failed read proves that GetConfigValue clears its
    // output instead of leaving the old contents.
    std::string value = "stale";
    // A profile whose rows were never created: nothing is stored, and the write says so.
    EXPECT_FALSE(store.SetConfigValue(4, config_key::kEnableLight, "0"));
    EXPECT_FALSE(store.GetConfigValue(4, config_key::kEnableLight, value));
    EXPECT_EQ(value, "");

    // Two profiles get the same defaults, so a write to profile 4 that ignored the profile would
    // be seen in profile 5.
    store.InsertDefaultConfig(4);
    store.InsertDefaultConfig(5);
    EXPECT_TRUE(store.SetInt(4, config_key::kSleepTime, 7));
    // An unknown key matches no row, so the result is false and no row is created for it; the
    // count at the end of the test confirms the latter.
    EXPECT_FALSE(store.SetConfigValue(4, "not_a_key", "1"));
    int number = -1;
    EXPECT_TRUE(store.GetInt(4, config_key::kSleepTime, number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(store.GetInt(5, config_key::kSleepTime, number)); // the other profile keeps its own
    EXPECT_EQ(number, 2);
    // number holds 2 from the previous read, so the 0 checked next shows that a failed GetInt
    // resets its output.
    EXPECT_FALSE(store.GetInt(4, "not_a_key", number));
    EXPECT_EQ(number, 0);

    // A stored value that is not a number reads as 0.
    EXPECT_TRUE(store.SetConfigValue(4, config_key::kMatrixLightAmplitude, "abc"));
    // The result says whether the row exists, not whether its text is numeric. A caller that gets
    // true and 0 can't tell "abc" from a stored "0".
    EXPECT_TRUE(store.GetInt(4, config_key::kMatrixLightAmplitude, number));
    EXPECT_EQ(number, 0);
    RawFile raw(File());
    // Still the 35 defaults: neither the write made before they existed nor the one to the unknown
    // key left a row behind.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data WHERE profile = 4"), 35);
}

// Uses TEST rather than the storage fixture, since the conversions are free functions that need no
// database.
TEST(ConfigValueText, DecimalConversion) {
    // The rules covered are: leading blanks and one sign are accepted, reading stops at the first
    // character that isn't a digit ("12ab" gives 12), text with no digits gives 0, and values
    // outside int are clamped to INT_MAX or INT_MIN instead of wrapping.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12},
        {"-7", -7},
        {" \t42", 42},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"12ab", 12},
        {"-", 0},
        {"16777215", 0xFFFFFF},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConfigValueToInt(c.text), c.value);
    }
    // The opposite direction gives plain decimal text with a minus sign where needed, the same
    // form as the stored defaults.
    EXPECT_EQ(ConfigValueFromInt(-12), "-12");
    EXPECT_EQ(ConfigValueFromInt(8331093), "8331093");
}

// --- profiles ---

TEST_F(RecordTest, AddingTheFirstProfileAddsItsMusicLayerAndCustomLight) {
    // type and status are given non-zero values, so the zeros read back below come from AddProfile
    // and not from the input.
    ProfileRecord record{.name = "Profile 1", .bkg_image = "bkg.png", .type = 5, .status = 1};
    ASSERT_EQ(Db().AddProfile(record), 1);

    std::vector<ProfileRecord> profiles;
    ASSERT_EQ(Db().ListProfiles(profiles), 1);
    EXPECT_EQ(profiles[0].status, 0); // inactive until SetActiveProfile
    EXPECT_EQ(profiles[0].type, 0);   // always stored as 0
    EXPECT_EQ(profiles[0].bkg_image, "bkg.png");

    MusicLayerRecord layer;
    // The argument is a layer id, not a profile id. Both are 1 here because the profile and its
    // layer are the first rows of their tables.
    ASSERT_TRUE(Db().GetMusicLayer(1, layer));
    // The layer is called "Profile", not "Profile 1": its name is fixed and not copied from the
    // new profile. The extra parentheses keep the commas inside the braces from being read as
    // separate macro arguments.
    EXPECT_EQ(layer, (MusicLayerRecord{.layer_id = 1,
                                       .profile = 1,
                                       .name = "Profile",
                                       .deviceindex = 0,
                                       .foremode = 4,
                                       .fore_amplitude = 300,
                                       .backmode = 0,
                                       .backb_right = 100,
                                       .light_right = 100}));
    RawFile raw(File());
    // Read with raw SQL, column by column in table order. RawFile shows SQL NULL as "<null>", so
    // the last column is unset rather than an empty string.
    EXPECT_EQ(raw.Rows("SELECT * FROM t_customlight_data"),
              (std::vector<std::vector<std::string>>{{"1", "1", "Profile", "15", "15", "<null>"}}));
    // sel isn't among the fields compared in MusicLayerRecord above, so it is checked directly in
    // the table.
    EXPECT_EQ(raw.Rows("SELECT sel FROM t_musiclayer_data"), (std::vector<std::vector<std::string>>{{"0"}}));
    // No configuration rows: the caller adds them.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data"), 0);
}

TEST_F(RecordTest, ActiveProfileFollowsSetAndDelete) {
    for (int n = 1; n <= 3; ++n)
        ASSERT_EQ(Db().AddProfile({.name = "Profile " + std::to_string(n)}), n);
    // Adding profiles activates none of them. 0 can stand for "no active profile" because the ids
    // start at 1.
    EXPECT_EQ(Db().GetActiveProfile(), 0);
    EXPECT_TRUE(Db().SetActiveProfile(2));
    EXPECT_EQ(Db().GetActiveProfile(), 2);
    EXPECT_TRUE(Db().SetActiveProfile(3));
    EXPECT_EQ(Db().GetActiveProfile(), 3);
    EXPECT_TRUE(Db().SetActiveProfile(3)); // again: still the only active one
    std::vector<ProfileRecord> profiles;
    ASSERT_EQ(Db().ListProfiles(profiles), 3);
    // GetActiveProfile returns a single id and would hide a second active row, so the status flags
    // themselves are counted. Profile 2, active earlier, must have been cleared.
    EXPECT_EQ(std::count_if(profiles.begin(), profiles.end(), [](auto& p) { return p.status == 1; }), 1);

    Db().InsertDefaultConfig(3);
    // A non-zero macro_value is needed for a row to be stored at all; with both values 0 the count
    // after the delete would be 0 for the wrong reason.
    Db().SaveKeyAssignment({.profile = 3, .key_code = 4, .macro_value = 5});
    EXPECT_TRUE(Db().DeleteProfile(3));
    // Deleting the active profile doesn't promote another one. A caller that needs an active
    // profile has to call SetActiveProfile itself.
    EXPECT_EQ(Db().GetActiveProfile(), 0);
    // Only the profile row goes; its other rows stay.
    EXPECT_EQ(Db().CountKeyAssignments(3), 1);
    std::string value;
    EXPECT_TRUE(Db().GetConfigValue(3, config_key::kVersion, value));
    MusicLayerRecord layer;
    // Layer 3 is the one created together with profile 3, the third layer in the table.
    EXPECT_TRUE(Db().GetMusicLayer(3, layer));
    // Ids are not reused after a delete.
    EXPECT_EQ(Db().AddProfile({.name = "again"}), 4);
}

TEST_F(RecordTest, RenameAndReadProfileNames) {
    ASSERT_EQ(Db().AddProfile({.name = "Profile 1"}), 1);
    EXPECT_TRUE(Db().RenameProfile(1, kTrickyText));
    std::string name = "stale";
    EXPECT_TRUE(Db().GetProfileName(1, name));
    EXPECT_EQ(name, kTrickyText);
    // A missing row gives false and an empty name, so the text from the earlier successful read
    // can't be mistaken for a result.
    EXPECT_FALSE(Db().GetProfileName(9, name));
    EXPECT_EQ(name, "");
    // Unlike SetConfigValue, true here means the statement ran, not that a row changed. Don't use
    // the result to test whether a profile exists.
    EXPECT_TRUE(Db().RenameProfile(9, "nobody")); // no row: nothing changes, no error
}

// --- lights ---

TEST_F(RecordTest, ActiveLightModeIsPerProfileAndZone) {
    // Creates 2 x 2 x 3 = 12 lights, 6 for each profile, with the same modes in each profile and
    // type so that a change leaking across either boundary can be seen.
    for (int profile : {1, 2})
        for (int type : {0, 1})
            for (int mode : {0, 1, 2})
                ASSERT_GT(Db().AddLight({.profile = profile, .type = type, .mode = mode}), 0);
    EXPECT_EQ(Db().CountLights(1), 6);
    EXPECT_EQ(Db().CountLights(3), 0);
    EXPECT_EQ(Db().GetActiveLightMode(1, 0), 0); // none active: 0, also a valid mode

    // Profile 1, type 0 is set to mode 2 first and moved to mode 1 below, which must clear the
    // earlier flag. Profile 2, type 1 is never set and so still reads 0 at the end.
    EXPECT_TRUE(Db().SetActiveLightMode(1, 0, 2));
    EXPECT_TRUE(Db().SetActiveLightMode(1, 1, 1));
    EXPECT_TRUE(Db().SetActiveLightMode(2, 0, 1));
    EXPECT_TRUE(Db().SetActiveLightMode(1, 0, 1)); // moves within (1, 0) only
    EXPECT_EQ(Db().GetActiveLightMode(1, 0), 1);
    EXPECT_EQ(Db().GetActiveLightMode(1, 1), 1);
    EXPECT_EQ(Db().GetActiveLightMode(2, 0), 1);
    EXPECT_EQ(Db().GetActiveLightMode(2, 1), 0);

    std::vector<LightRecord> lights;
    ASSERT_EQ(Db().ListLights(1, 0, lights), 3);
    EXPECT_EQ(lights[0].mode, 0); // row order
    EXPECT_EQ(lights[2].mode, 2);
    EXPECT_EQ(lights[1].status, 1);
    // With no negative status expected, a sum of 0 means neither row is flagged. That includes
    // mode 2, which was active before the move.
    EXPECT_EQ(lights[0].status + lights[2].status, 0);
}

TEST_F(RecordTest, UpdateLightWritesOnlyTheParameters) {
    const LightRecord stored{.profile = 1, .name = "wave", .type = 0, .mode = 3, .status = 1};
    ASSERT_GT(Db().AddLight(stored), 0);
    // Same type and mode as the first light but another profile, so an update that matched on type
    // and mode alone would change both rows.
    ASSERT_GT(Db().AddLight({.profile = 2, .name = "other", .type = 0, .mode = 3}), 0);
    // profile is the one identifying field used from this record. The different name, type, mode
    // and status are there to be ignored.
    const LightRecord change{.profile = 1,
                             .name = "ignored",
                             .type = 9,
                             .mode = 9,
                             .brightness = 4,
                             .speed = 2,
                             .direction = 1,
                             .colorful = 1,
                             .colorindex = 3,
                             .color_value = 0x00FF00,
                             .config_func = 6,
                             .reserved = 8,
                             .status = 0};
    // The row is selected by type 0 and mode 3 from the arguments plus profile 1 from the record.
    // The record's own type 9 and mode 9 take no part in the match and aren't written.
    EXPECT_TRUE(Db().UpdateLight(0, 3, change));
    LightRecord out;
    ASSERT_TRUE(Db().GetLight(1, 0, 3, out));
    EXPECT_EQ(out.name, "wave");
    EXPECT_EQ(out.type, 0);
    EXPECT_EQ(out.mode, 3);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.brightness, 4);
    EXPECT_EQ(out.color_value, 0x00FF00);
    EXPECT_EQ(out.reserved, 8);
    ASSERT_TRUE(Db().GetLight(2, 0, 3, out));
    EXPECT_EQ(out.brightness, 0); // the other profile's mode is untouched
}

// --- per-key colours ---

TEST_F(RecordTest, PerKeyColoursOfOneSlot) {
    // Key codes run from 4 to 131 and each colour is derived from its index, so a row in the wrong
    // place is noticed. The largest colour, 127 * 0x010203 = 0x7FFF7D, still fits in 24 bits.
    std::vector<UserLightColor> colours;
    for (int i = 0; i < 128; ++i)
        colours.push_back({.profile = 1, .userlight_id = 2, .key_code = 4 + i, .key_rgb = i * 0x010203});
    EXPECT_EQ(Db().AddUserLightColors(colours), 128);
    // Repeats key code 4 in another slot of the same profile. It must stay out of the list for
    // slot 2 and survive that slot's deletion.
    EXPECT_EQ(Db().AddUserLightColors({{.profile = 1, .userlight_id = 3, .key_code = 4, .key_rgb = 1}}), 1);

    std::vector<UserLightColor> out;
    ASSERT_EQ(Db().ListUserLightColors(1, 2, out), 128);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(out[i].key_code, 4 + i);
        EXPECT_EQ(out[i].key_rgb, i * 0x010203);
    }
    EXPECT_TRUE(Db().DeleteUserLightColors(1, 2));
    EXPECT_EQ(Db().ListUserLightColors(1, 2, out), 0);
    // The delete is limited to the given profile and slot; slot 3 keeps its row.
    EXPECT_EQ(Db().ListUserLightColors(1, 3, out), 1);
}

// --- key assignments ---

TEST_F(RecordTest, SavingAKey) {
    const KeyAssignmentRecord assigned{
        .profile = 1, .fn_layer = 0, .key_code = 4, .macro_type = 2, .macro_value = 5};
    const int first = Db().SaveKeyAssignment(assigned);
    ASSERT_GT(first, 0);

    // The cases depend on each other: each starts from the row the previous one left, so their
    // order can't be changed freely.
    struct Case {
        const char* name;
        KeyAssignmentRecord record;
        bool newRow;   // a new id is returned
        int rowsAfter; // rows of key 4 on layer 0
    };
    // Trace for key 4: one row exists at the start, key code 0 leaves it alone, saving again
    // replaces it under a new id, a record with just macro_value2 = 3 replaces it once more, and a
    // record with both values 0 removes it. macro_type = 2 in the last case doesn't count as an
    // assignment.
    const Case cases[] = {
        {"key code 0 changes nothing", {.profile = 1, .key_code = 0, .macro_value = 9}, false, 1},
        {"saving again replaces the row", assigned, true, 1},
        {"only macro_value2 set still stores", {.profile = 1, .key_code = 4, .macro_value2 = 3}, true, 1},
        {"both values 0 is the default: no row", {.profile = 1, .key_code = 4, .macro_type = 2}, false, 0},
    };
    int lastId = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = Db().SaveKeyAssignment(c.record);
        if (c.newRow) {
            // A strictly larger id shows that saving writes a new row instead of updating in
            // place, so an id kept from before a save goes stale.
            EXPECT_GT(id, lastId);
            lastId = id;
        } else {
            // 0 covers both an ignored key code and a key put back to its default; the row count
            // below tells the two apart.
            EXPECT_EQ(id, 0);
        }
        std::vector<KeyAssignmentRecord> layer;
        EXPECT_EQ(Db().ListLayerKeyAssignments(1, 0, layer), c.rowsAfter);
    }
    KeyAssignmentRecord out;
    EXPECT_FALSE(Db().GetKeyAssignment(1, 0, 4, out));
}

TEST_F(RecordTest, KeyAssignmentListsAndUpdates) {
    // Builds 2 profiles x 4 layers x 3 keys = 24 rows. Keys are added as 41, 4, 5, out of numeric
    // order, so row order and key order can be told apart. Outside layer 0 macro_value is 0.
    std::vector<KeyAssignmentRecord> rows;
    for (int profile : {1, 2})
        for (int layer = 0; layer < 4; ++layer)
            for (int code : {41, 4, 5})
                rows.push_back({.profile = profile,
                                .fn_layer = layer,
                                .key_code = code,
                                .layout_value = code,
                                .macro_type = 2,
                                .macro_value = layer == 0 ? code : 0});
    // The bulk call stores the rows as given. 18 of the 24 have both values 0, which
    // SaveKeyAssignment would have dropped, yet all 24 are counted below.
    Db().AddKeyAssignments(rows);
    // Committed at once: another connection sees every row.
    RawFile raw(File());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_macro_data"), 24);

    std::vector<KeyAssignmentRecord> list;
    EXPECT_EQ(Db().CountKeyAssignments(1), 12);
    EXPECT_EQ(Db().ListProfileKeyAssignments(2, list), 12);
    EXPECT_EQ(Db().ListAllKeyAssignments(list), 24);
    ASSERT_EQ(Db().ListLayerKeyAssignments(2, 1, list), 3);
    EXPECT_EQ(list[0].key_code, 41); // row order, not key order
    EXPECT_EQ(list[1].key_code, 4);
    EXPECT_EQ(list[2].key_code, 5);

    // Copied from a row that was read back, so it carries the stored id along with profile 2,
    // layer 1 and key 4.
    KeyAssignmentRecord one = list[1];
    one.macro_type = 6;
    one.macro_value = 0x61;
    one.macro_value2 = 2;
    one.macro_value3 = 3;
    one.macro_desc = kTrickyText;
    // The update doesn't write this field: the stored value is still empty when the row is read
    // again below.
    one.layout_desc = "not written by an update";
    Db().UpdateKeyAssignment(one);
    // The other two keys of the same layer, given different values so that the bulk update can't
    // pass by writing one value to both rows.
    std::vector<KeyAssignmentRecord> many = {list[0], list[2]};
    many[0].macro_value = 77;
    many[1].macro_value = 78;
    Db().UpdateKeyAssignments(many);

    KeyAssignmentRecord out;
    ASSERT_TRUE(Db().GetKeyAssignment(2, 1, 4, out));
    EXPECT_EQ(out.macro_type, 6);
    EXPECT_EQ(out.macro_value3, 3);
    EXPECT_EQ(out.macro_desc, kTrickyText);
    EXPECT_EQ(out.layout_desc, "");
    ASSERT_TRUE(Db().GetKeyAssignment(2, 1, 41, out));
    EXPECT_EQ(out.macro_value, 77);
    ASSERT_TRUE(Db().GetKeyAssignment(2, 1, 5, out));
    EXPECT_EQ(out.macro_value, 78);
    // Profile 1 has the same layer and key with macro_value 0, so a match that ignored the profile
    // would show 78 here.
    ASSERT_TRUE(Db().GetKeyAssignment(1, 1, 5, out));
    EXPECT_EQ(out.macro_value, 0); // same key of another profile untouched
}

TEST_F(RecordTest, BulkWritesOfNothingLeaveTheDatabaseUsable) {
    // Empty input is a valid call. The two functions below that return a count report 0 for it.
    Db().AddKeyAssignments({});
    Db().UpdateKeyAssignments({});
    Db().AddMacroSteps({});
    EXPECT_EQ(Db().AddUserLightColors({}), 0);
    EXPECT_EQ(Db().AddLedFrames({}), 0);
    // No transaction was left open: another connection can write, and so can we.
    RawFile raw(File());
    // This insert would be refused if Db() still held a write transaction. Its row is also one of
    // the two macros counted at the end.
    EXPECT_TRUE(raw.Exec("INSERT INTO t_macro_data(name) VALUES ('from outside')"));
    EXPECT_GT(Db().AddMacro("inside"), 0);
    std::vector<MacroRecord> macros;
    EXPECT_EQ(Db().ListMacros(macros), 2);
}

// --- macros and steps ---

TEST_F(RecordTest, NewMacroDefaultsAndRename) {
    const int id = Db().AddMacro("Macro 1");
    ASSERT_EQ(id, 1);
    MacroRecord out;
    ASSERT_TRUE(Db().GetMacro(id, out));
    // A new macro plays once and has delay_type 1; the other numeric settings start at 0.
    EXPECT_EQ(out, (MacroRecord{.macro_id = 1,
                                .name = "Macro 1",
                                .play_type = 0,
                                .play_times = 1,
                                .delay_type = 1,
                                .delay_time = 0}));
    EXPECT_TRUE(Db().RenameMacro(id, "宏 'one'"));
    ASSERT_EQ(Db().AddMacro("Macro 2"), 2);
    std::vector<MacroRecord> macros;
    ASSERT_EQ(Db().ListMacros(macros), 2);
    EXPECT_EQ(macros[0].name, "宏 'one'");
    EXPECT_EQ(macros[1].name, "Macro 2");
}

TEST_F(RecordTest, MacroStepsComeBackInRecordIndexOrder) {
    std::vector<MacroStepRecord> steps;
    // Steps are inserted as 3, 0, 4, 1, 2, so a list in row order would fail below. Value, delay
    // and text are derived from the index, which ties each field to its step.
    for (int index : {3, 0, 4, 1, 2})
        steps.push_back({.macro_id = 1,
                         .type = 1,
                         .record_index = index,
                         .value = 100 + index,
                         .delay_time = 10 * index,
                         .desc = "step " + std::to_string(index)});
    Db().AddMacroSteps(steps);
    // A single step of another macro makes the two counts differ: 5 for macro 1 and 6 in total.
    Db().AddMacroSteps({{.macro_id = 2, .record_index = 0, .value = 1}});

    std::vector<MacroStepRecord> out;
    ASSERT_EQ(Db().ListMacroSteps(1, out), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].record_index, i);
        EXPECT_EQ(out[i].value, 100 + i);
        EXPECT_EQ(out[i].desc, "step " + std::to_string(i));
    }
    EXPECT_EQ(Db().CountMacroSteps(1), 5);
    EXPECT_EQ(Db().CountAllMacroSteps(), 6);
    // The text sits in the table's fifth column.
    RawFile raw(File());
    // A step without text is stored as an empty string and not as NULL, which RawFile would show
    // as "<null>".
    EXPECT_EQ(raw.Rows("SELECT desc, value FROM t_macrorecord WHERE macro_id = 2"),
              (std::vector<std::vector<std::string>>{{"", "1"}}));

    EXPECT_TRUE(Db().DeleteMacroSteps(1));
    EXPECT_EQ(Db().CountMacroSteps(1), 0);
    EXPECT_EQ(Db().CountAllMacroSteps(), 1);
}

TEST_F(RecordTest, DeletingAMacroDeletesItsSteps) {
    const int withSteps = Db().AddMacro("a");
    const int withoutSteps = Db().AddMacro("b");
    // Two steps under one macro, so deleting the macro has to remove more than a single row.
    Db().AddMacroSteps(
        {{.macro_id = withSteps, .record_index = 0}, {.macro_id = withSteps, .record_index = 1}});
    EXPECT_TRUE(Db().DeleteMacro(withSteps));
    EXPECT_EQ(Db().CountMacroSteps(withSteps), 0);
    // The step delete matches no rows here and still counts as success; it is a failing statement
    // that makes DeleteMacro return false, as the next test shows.
    EXPECT_TRUE(Db().DeleteMacro(withoutSteps)); // no steps is fine
    MacroRecord out;
    EXPECT_FALSE(Db().GetMacro(withSteps, out));
}

TEST_F(RecordTest, DeleteMacroReportsAFailingStepDelete) {
    const int id = Db().AddMacro("a");
    {
        // The inner scope ends the second connection's lifetime before DeleteMacro runs, leaving
        // just the missing table as the cause of the failure.
        RawFile raw(File());
        ASSERT_TRUE(raw.Exec("DROP TABLE t_macrorecord"));
    }
    // Captures anything the expected failure prints, keeping it out of the test output. The text
    // is discarded, so its wording isn't checked.
    testing::internal::CaptureStderr();
    // false doesn't mean that nothing happened: the macro row is deleted and stays deleted
    // although removing its steps failed. A caller shouldn't assume the macro is still there.
    EXPECT_FALSE(Db().DeleteMacro(id));
    testing::internal::GetCapturedStderr();
    MacroRecord out;
    EXPECT_FALSE(Db().GetMacro(id, out)); // the macro row itself is gone
}

// --- LED layers, frames and screen files ---

TEST_F(RecordTest, LedLayersAndFrames) {
    const int a = Db().AddLedLayer("20240101120000");
    const int b = Db().AddLedLayer("20240101120001");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    LedLayerRecord layer;
    ASSERT_TRUE(Db().GetLedLayer(a, layer));
    // The single name given to AddLedLayer fills name, file_dir and first_file alike, while
    // frame_size starts at 0 until SetLedLayerFrameSize is called.
    EXPECT_EQ(layer, (LedLayerRecord{.led_id = a,
                                     .profile = 1,
                                     .type = 0,
                                     .name = "20240101120000",
                                     .frame_size = 0,
                                     .file_dir = "20240101120000",
                                     .first_file = "20240101120000"}));

    std::vector<LedFrameRecord> frames;
    // Frames are added as 2, 0, 1, so the ascending frame_index checked below comes from the
    // query's ordering and not from insertion.
    for (int index : {2, 0, 1})
        frames.push_back({.led_id = a,
                          .name = "f" + std::to_string(index),
                          .delay_time = 50,
                          .frame_index = index,
                          .file_name = std::to_string(index) + ".png"});
    EXPECT_EQ(Db().AddLedFrames(frames), 3);
    // A frame with index 0 in the other layer: it must not appear in the list for a, and must
    // outlive a's deletion.
    EXPECT_EQ(Db().AddLedFrames({{.led_id = b, .name = "g", .frame_index = 0}}), 1);

    std::vector<LedFrameRecord> out;
    ASSERT_EQ(Db().ListLedFrames(a, out), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i].frame_index, i);
    EXPECT_EQ(out[0].file_name, "0.png");
    EXPECT_EQ(Db().CountLedFrames(a), 3);

    // Removes the layer and its frames together, leaving b and its one frame in place.
    EXPECT_TRUE(Db().DeleteLedLayer(a));
    EXPECT_EQ(Db().CountLedFrames(a), 0);
    EXPECT_EQ(Db().CountLedFrames(b), 1);
    std::vector<LedLayerRecord> layers;
    ASSERT_EQ(Db().ListLedLayers(layers), 1);
    EXPECT_EQ(layers[0].led_id, b);

    // Deleting a layer that does not exist still clears frames filed under its id.
    EXPECT_EQ(Db().AddLedFrames({{.led_id = 99}}), 1);
    // Returns true although no layer row matched, so the result can't tell a caller whether the
    // layer existed.
    EXPECT_TRUE(Db().DeleteLedLayer(99));
    EXPECT_EQ(Db().CountLedFrames(99), 0);

    // Clears both tables, layers and frames; checking b's frame count shows that the frames don't
    // outlive their layers.
    Db().DeleteAllLedData();
    EXPECT_EQ(Db().ListLedLayers(layers), 0);
    EXPECT_EQ(Db().CountLedFrames(b), 0);
}

TEST_F(RecordTest, LedLayersAndScreenFilesAreSharedByEveryProfile) {
    for (int n = 1; n <= 3; ++n)
        ASSERT_EQ(Db().AddProfile({.name = "Profile " + std::to_string(n)}), n);
    // Profile 3 is active while the rows are written and profile 1 while they are read. If either
    // step used the active profile, the lists or the raw counts below would differ.
    ASSERT_TRUE(Db().SetActiveProfile(3));
    ASSERT_GT(Db().AddLedLayer("layer"), 0);
    ASSERT_GT(Db().AddScreenFile(10, "a.gif"), 0);
    ASSERT_GT(Db().AddScreenFile(20, "b.gif"), 0);
    ASSERT_TRUE(Db().SetActiveProfile(1));

    std::vector<LedLayerRecord> layers;
    EXPECT_EQ(Db().ListLedLayers(layers), 1);
    std::vector<ScreenFileRecord> files;
    ASSERT_EQ(Db().ListScreenFiles(files), 2);
    EXPECT_EQ(files[0].file_name, "a.gif");
    EXPECT_EQ(files[1].frame_size, 20);
    RawFile raw(File());
    // The profile column exists but holds 1 in each row even though profile 3 was active at the
    // time, so it can't be used to find out who added a file or layer.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_tftscreen_data WHERE profile != 1"), 0);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_ledlayer_data WHERE profile != 1"), 0);
}

} // namespace
} // namespace kivo::test
