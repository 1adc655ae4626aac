// KeyboardDB's file handling: the schema of a new file, open/reopen/switch/delete, a closed
// database, and files that are damaged, foreign or read-only.

#include "StorageTestSupport.h"

#include "storage/ConfigStore.h"

#include <fstream>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::test {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Counts newline characters, so a last line without one is not counted. The tests use it to check
// that a run of failures prints a single message.
int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// --- the schema of a new file ---

using SchemaTest = StorageTest;

TEST_F(SchemaTest, NewFileHasEveryTableWithItsColumnsInOrder) {
    EXPECT_EQ(File(), DataFolder() / "db" / "KB101_data_2.db");
    EXPECT_TRUE(fs::exists(File()));
    EXPECT_TRUE(Db().IsOpened());
    EXPECT_EQ(Db().DatabasePath(), File().string());

    // Column names are joined with blanks in the order the table declares them, so a moved column
    // fails just like a missing one. The order in which tables are created does not matter,
    // because the map sorts by name.
    const std::map<std::string, std::string> expected = {
        {"t_config_data", "config_id profile key value"},
        {"t_profile_data", "profile name status app icon_image bkg_image type"},
        {"t_key_macro_data",
         "key_id profile fn_layer key_code layout_value layout_desc macro_type macro_value "
         "macro_value2 macro_value3 macro_desc"},
        {"t_key_otherdata", "macro_value macro_desc param type"},
        {"t_magnetic_key_data",
         "macro_id profile fn_layer macro_type key1_value key2_value key1_name key2_name reserved"},
        {"t_key_item_data", "keyitem_id macro_id trigger_state1 trigger_state2 trigger_state3 trigger_state4 "
                            "key_value key_name"},
        {"t_macro_data", "macro_id name play_type play_times delay_type delay_time"},
        {"t_macrorecord", "record_id macro_id type record_index desc value delay_time"},
        {"t_light_data", "light_id profile name type mode brightness speed direction colorful colorindex "
                         "color_value config_func reserved status"},
        {"t_userlight_data", "userlight_id profile name speed brightness status"},
        {"t_userlightrgb_data", "userlightrgb_id profile userlight_id key_code key_rgb"},
        {"t_customlight_data", "customlight_id profile name speed brightness status"},
        {"t_customrgb_data", "customrgb_id customlight_id keycode rgbvalue light_mode colortype light_type"},
        {"t_musiclayer_data",
         "layer_id profile name deviceindex foremode fore_amplitude backmode backb_right light_right sel"},
        {"t_nimbuslayer_data",
         "layer_id profile name layer_mode layer_scale colorful colorvalue rect_x rect_y "
         "rect_width rect_height"},
        {"t_ledlayer_data", "led_id profile type name frame_size file_dir first_file"},
        {"t_ledframe_data", "frame_id led_id name delay_time frame_index file_name"},
        {"t_tftscreen_data", "tft_id profile frame_size file_name"},
        {"t_app_rule_data", "rule_id program profile"},
    };

    // A second connection looks at the file itself while KeyboardDB still has it open, so the
    // check does not rest on KeyboardDB's own answers.
    RawFile raw(File());
    ASSERT_TRUE(raw.Ok());
    std::map<std::string, std::string> found;
    // SQLite creates sqlite_sequence by itself as soon as a table uses AUTOINCREMENT, so it is
    // left out of the comparison.
    for (const auto& row : raw.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "name != 'sqlite_sequence'")) {
        std::string columns;
        // A row of table_info holds the position, name, type, not-null flag, default and key
        // position. That makes column[1] the name, column[2] the type and column[5] "1" for the
        // primary key.
        for (const auto& column : raw.Rows("PRAGMA table_info(" + row[0] + ")")) {
            columns += (columns.empty() ? "" : " ") + column[1];
            // The key is the autoincrement integer key; everything else INTEGER or TEXT.
            if (column[5] == "1")
                EXPECT_EQ(column[2], "INTEGER") << row[0];
            else
                EXPECT_TRUE(column[2] == "INTEGER" || column[2] == "TEXT") << row[0] << "." << column[1];
        }
        found[row[0]] = columns;
        EXPECT_EQ(raw.Int("SELECT count(*) FROM " + row[0]), 0) << row[0] << " has rows";
    }
    // Comparing the whole maps also catches a table that nobody listed above.
    EXPECT_EQ(found, expected);
}

TEST_F(SchemaTest, NewFileHasTheFifteenIndexes) {
    const std::map<std::string, std::string> expected = {
        {"profileindex", "t_profile_data(profile)"},
        {"keyindex", "t_key_macro_data(key_id)"},
        {"otheridindex", "t_key_otherdata(macro_value)"},
        {"magnetic_keyindex", "t_magnetic_key_data(macro_id)"},
        {"key_itemindex", "t_key_item_data(macro_id)"},
        {"macroidindex", "t_macro_data(macro_id)"},
        {"macrorecordindex", "t_macrorecord(record_id)"},
        {"lightindex", "t_light_data(light_id)"},
        {"userlightindex", "t_userlight_data(userlight_id)"},
        {"userlightrgbindex", "t_userlightrgb_data(userlightrgb_id)"},
        {"customlightindex", "t_customlight_data(customlight_id)"},
        {"customrgbindex", "t_customrgb_data(customrgb_id)"},
        {"musiclayerindex", "t_musiclayer_data(layer_id)"},
        {"nimbuslayerindex", "t_nimbuslayer_data(layer_id)"},
        {"appruleindex", "t_app_rule_data(rule_id)"},
    };
    RawFile raw(File());
    std::map<std::string, std::string> found;
    // SQLite lists the indexes it makes for UNIQUE constraints here as well. Such a constraint
    // added to a table would therefore show up as an unexpected entry.
    for (const auto& row : raw.Rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index'")) {
        // A row of index_info holds the rank, the column's number and its name, so info[0][2] is
        // the column name. The size check makes sure that the index covers a single column.
        const auto info = raw.Rows("PRAGMA index_info(" + row[0] + ")");
        ASSERT_EQ(info.size(), 1u) << row[0];
        found[row[0]] = row[1] + "(" + info[0][2] + ")";
    }
    EXPECT_EQ(found, expected);
}

TEST_F(SchemaTest, CreateTablesOnAnOpenConnectionChangesNothing) {
    EXPECT_TRUE(Db().CreateTables());
    RawFile raw(File());
    // 19 is the number of tables listed in the column test above; a new table has to be added in
    // both places.
    EXPECT_EQ(
        raw.Int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence'"), 19);
}

// --- opening, switching, deleting ---

using OpenTest = StorageTest;

TEST_F(OpenTest, OpeningTheOpenFileAgainKeepsItsConnection) {
    ASSERT_GT(Db().AddProfile({.name = "one"}), 0);
    // The second open must succeed and leave the row just added visible; ListProfiles returns the
    // number of rows it read.
    EXPECT_TRUE(Db().OpenForDevice(kModel));
    EXPECT_TRUE(Db().IsOpened());
    std::vector<ProfileRecord> profiles;
    EXPECT_EQ(Db().ListProfiles(profiles), 1);
}

TEST_F(OpenTest, DataSurvivesCloseAndReopen) {
    // The text holds a quote followed by DROP TABLE, so it can come back unchanged only if it is
    // stored as a value and not pasted into the statement.
    const int id = Db().AddProfile({.name = kTrickyText});
    ASSERT_EQ(id, 1);
    EXPECT_TRUE(Db().Close());
    EXPECT_FALSE(Db().IsOpened());
    EXPECT_FALSE(Db().IsOpen());
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    std::string name;
    EXPECT_TRUE(Db().GetProfileName(id, name));
    EXPECT_EQ(name, kTrickyText);
}

TEST_F(OpenTest, SwitchingModelsOpensTheOtherModelsFile) {
    // Both files number their profiles from 1. That the second model's first profile also gets id
    // 1 shows that it went into a file of its own.
    ASSERT_EQ(Db().AddProfile({.name = "first model"}), 1);
    // Without closing first: the other model's file must not receive this model's writes.
    ASSERT_TRUE(Db().OpenForDevice("KB102"));
    EXPECT_EQ(Db().DatabasePath(), KeyboardDB::DatabaseFilePath("KB102").string());
    std::vector<ProfileRecord> profiles;
    EXPECT_EQ(Db().ListProfiles(profiles), 0);
    ASSERT_EQ(Db().AddProfile({.name = "second model"}), 1);

    ASSERT_TRUE(Db().OpenForDevice(kModel));
    ASSERT_EQ(Db().ListProfiles(profiles), 1);
    // Back on the first model there is one profile with its own name, so nothing written for KB102
    // ended up here.
    EXPECT_EQ(profiles[0].name, "first model");
}

TEST_F(OpenTest, DeleteDatabaseFileClosesDeletesAndTheNextOpenStartsAfresh) {
    ASSERT_EQ(Db().AddProfile({.name = "old"}), 1);
    Db().InsertDefaultConfig(1);
    // SQLite looks for a rollback journal under the database's name. One left beside a new file of
    // the same name could be taken for that file's own, so it has to go together with the
    // database.
    const fs::path journal = File().string() + "-journal";
    WriteFile(journal, "left over by a crash");

    // Called while the file is open: the connection is closed as part of the deletion, which the
    // next two checks confirm.
    EXPECT_TRUE(Db().DeleteDatabaseFile(kModel));
    EXPECT_FALSE(Db().IsOpen());
    EXPECT_FALSE(Db().IsOpened());
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_FALSE(fs::exists(journal));

    ASSERT_TRUE(Db().OpenForDevice(kModel));
    std::vector<ProfileRecord> profiles;
    EXPECT_EQ(Db().ListProfiles(profiles), 0);
    std::string value;
    // The settings inserted for profile 1 must be gone. The id 1 below also shows that the
    // numbering started again, since SQLite keeps its counter inside the deleted file.
    EXPECT_FALSE(Db().GetConfigValue(1, config_key::kVersion, value));
    EXPECT_EQ(Db().AddProfile({.name = "new"}), 1);
}

TEST_F(OpenTest, DeletingAnotherModelsFileKeepsTheOpenConnection) {
    // Opened only so that the file exists; switching back to the first model makes KB102 the file
    // that is not in use when it is deleted.
    ASSERT_TRUE(Db().OpenForDevice("KB102"));
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    EXPECT_TRUE(Db().DeleteDatabaseFile("KB102"));
    EXPECT_FALSE(fs::exists(KeyboardDB::DatabaseFilePath("KB102")));
    EXPECT_TRUE(Db().IsOpen());
    EXPECT_EQ(Db().AddProfile({.name = "still here"}), 1);
}

TEST(OpenWithoutFolder, FailsWithOneLineAndCreatesNothing) {
    // A plain TEST with its own TempEnv, because the StorageTest fixture would prepare the folder
    // that has to be missing here.
    TempEnv env; // no db folder: start-up did not prepare it
    CaptureStderr();
    EXPECT_FALSE(KeyboardDB::Instance().OpenForDevice(kModel));
    EXPECT_EQ(KeyboardDB::Instance().AddProfile({.name = "x"}), 0);
    std::vector<ProfileRecord> profiles;
    EXPECT_EQ(KeyboardDB::Instance().ListProfiles(profiles), 0);
    const std::string err = GetCapturedStderr();
    EXPECT_FALSE(KeyboardDB::Instance().IsOpened());
    EXPECT_FALSE(fs::exists(DataFolder()));
    // Three calls fail, but only the first may print; the later ones find the database closed and
    // stay quiet.
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_NE(err.find(KeyboardDB::DatabaseFilePath(kModel).string()), std::string::npos) << err;
}

TEST(ModelNames, NamesThatWouldLeaveTheDbFolderAreRefused) {
    TempEnv env;
    std::string error;
    ASSERT_TRUE(PrepareDataFolder(&error)) << error;
    // The last name gives its length explicitly, since a plain literal would end at the zero byte
    // and become the harmless "a". "../../escape" would climb from the db folder to the data home,
    // which is where the check after the loop looks for it.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "a/b", "../../escape", {"a\0b", 3}}) {
        SCOPED_TRACE(name);
        // An empty path is how a refused name is reported; opening and deleting must refuse the
        // same names.
        EXPECT_TRUE(KeyboardDB::DatabaseFilePath(name).empty());
        CaptureStderr();
        EXPECT_FALSE(KeyboardDB::Instance().OpenForDevice(name));
        // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so
        // the next round could not start its own without this.
        GetCapturedStderr();
        EXPECT_FALSE(KeyboardDB::Instance().DeleteDatabaseFile(name));
    }
    EXPECT_TRUE(fs::is_empty(DataFolder() / "db"));
    EXPECT_FALSE(fs::exists(env.DataHome() / "escape_data_2.db"));
    // Blanks and non-ASCII are fine in a model name.
    EXPECT_TRUE(KeyboardDB::Instance().OpenForDevice("KIVO 75 键盘"));
    EXPECT_TRUE(fs::exists(DataFolder() / "db" / "KIVO 75 键盘_data_2.db"));
    // KeyboardDB is one instance for the whole process and no fixture closes it here, so the file
    // is closed before the temporary folder goes away.
    KeyboardDB::Instance().Close();
}

// --- a closed database: every operation fails quietly with its own kind of result ---

struct ClosedCase {
    const char* name;
    // Returns true when the operation gave its own failure result: false, 0, an emptied output or,
    // for batch inserts, the number of rows not stored.
    std::function<bool(KeyboardDB&)> behavesClosed;
};

// Starts with three records, so returning 0 is not enough: the call must also clear what the
// caller passed in. It fits list methods that take nothing but the vector; those with further
// arguments are written out in the table.
template <typename Record> bool EmptiesList(int (KeyboardDB::*list)(std::vector<Record>&), KeyboardDB& db) {
    std::vector<Record> records(3);
    return (db.*list)(records) == 0 && records.empty();
}

// One row per operation. A row ending in ", true" ignores the result and only makes the call; such
// an operation is judged by the silence on stderr and the empty tables that the test checks
// afterwards.
const ClosedCase kClosedCases[] = {
    {"SetConfigValue",
     [](KeyboardDB& db) {
         return !db.SetConfigValue(1, "enable_light", "0");
     }},
    {"GetConfigValue",
     [](KeyboardDB& db) {
         // Set beforehand, so that a call which fails but leaves the old text in place is caught.
         std::string value = "stale";
         return !db.GetConfigValue(1, "enable_light", value) && value.empty();
     }},
    {"InsertDefaultConfig",
     [](KeyboardDB& db) {
         return db.InsertDefaultConfig(1), true;
     }},
    {"AddProfile",
     [](KeyboardDB& db) {
         return db.AddProfile({.name = "p"}) == 0;
     }},
    {"DeleteProfile",
     [](KeyboardDB& db) {
         return !db.DeleteProfile(1);
     }},
    {"RenameProfile",
     [](KeyboardDB& db) {
         return !db.RenameProfile(1, "n");
     }},
    {"GetProfileName",
     [](KeyboardDB& db) {
         std::string name = "stale";
         return !db.GetProfileName(1, name) && name.empty();
     }},
    {"ListProfiles",
     [](KeyboardDB& db) {
         return EmptiesList(&KeyboardDB::ListProfiles, db);
     }},
    {"SetActiveProfile",
     [](KeyboardDB& db) {
         return !db.SetActiveProfile(1);
     }},
    {"GetActiveProfile",
     [](KeyboardDB& db) {
         return db.GetActiveProfile() == 0;
     }},
    {"AddMusicLayer",
     [](KeyboardDB& db) {
         return db.AddMusicLayer(1, "m") == 0;
     }},
    {"GetMusicLayer",
     [](KeyboardDB& db) {
         MusicLayerRecord r;
         return !db.GetMusicLayer(1, r);
     }},
    {"UpdateMusicLayer",
     [](KeyboardDB& db) {
         return !db.UpdateMusicLayer(1, {});
     }},
    {"CountLights",
     [](KeyboardDB& db) {
         return db.CountLights(1) == 0;
     }},
    {"AddLight",
     [](KeyboardDB& db) {
         return db.AddLight({}) == 0;
     }},
    {"UpdateLight",
     [](KeyboardDB& db) {
         return !db.UpdateLight(0, 1, {});
     }},
    {"SetActiveLightMode",
     [](KeyboardDB& db) {
         return !db.SetActiveLightMode(1, 0, 1);
     }},
    {"GetActiveLightMode",
     [](KeyboardDB& db) {
         return db.GetActiveLightMode(1, 0) == 0;
     }},
    {"GetLight",
     [](KeyboardDB& db) {
         LightRecord r;
         return !db.GetLight(1, 0, 1, r);
     }},
    {"ListLights",
     [](KeyboardDB& db) {
         std::vector<LightRecord> list(2);
         return db.ListLights(1, 0, list) == 0 && list.empty();
     }},
    {"AddUserLightColors",
     [](KeyboardDB& db) {
         // The result counts the rows that were not stored, so two colours in give 2 back. 0 would
         // mean success here, unlike for the inserts that return an id.
         return db.AddUserLightColors({{}, {}}) == 2;
     }},
    {"DeleteUserLightColors",
     [](KeyboardDB& db) {
         return !db.DeleteUserLightColors(1, 1);
     }},
    {"ListUserLightColors",
     [](KeyboardDB& db) {
         std::vector<UserLightColor> list(2);
         return db.ListUserLightColors(1, 1, list) == 0 && list.empty();
     }},
    {"AddCustomLight",
     [](KeyboardDB& db) {
         return db.AddCustomLight(1, "c") == 0;
     }},
    {"CountKeyAssignments",
     [](KeyboardDB& db) {
         return db.CountKeyAssignments(1) == 0;
     }},
    {"SaveKeyAssignment",
     [](KeyboardDB& db) {
         return db.SaveKeyAssignment({.profile = 1, .key_code = 4, .macro_value = 5}) == 0;
     }},
    {"AddKeyAssignments",
     [](KeyboardDB& db) {
         return db.AddKeyAssignments({{}, {}}), true;
     }},
    {"UpdateKeyAssignment",
     [](KeyboardDB& db) {
         return db.UpdateKeyAssignment({}), true;
     }},
    {"UpdateKeyAssignments",
     [](KeyboardDB& db) {
         return db.UpdateKeyAssignments({{}}), true;
     }},
    {"GetKeyAssignment",
     [](KeyboardDB& db) {
         KeyAssignmentRecord r;
         return !db.GetKeyAssignment(1, 0, 4, r);
     }},
    {"ListLayerKeyAssignments",
     [](KeyboardDB& db) {
         std::vector<KeyAssignmentRecord> list(2);
         return db.ListLayerKeyAssignments(1, 0, list) == 0 && list.empty();
     }},
    {"ListProfileKeyAssignments",
     [](KeyboardDB& db) {
         std::vector<KeyAssignmentRecord> list(2);
         return db.ListProfileKeyAssignments(1, list) == 0 && list.empty();
     }},
    {"ListAllKeyAssignments",
     [](KeyboardDB& db) {
         return EmptiesList(&KeyboardDB::ListAllKeyAssignments, db);
     }},
    {"AddMacro",
     [](KeyboardDB& db) {
         return db.AddMacro("m") == 0;
     }},
    {"RenameMacro",
     [](KeyboardDB& db) {
         return !db.RenameMacro(1, "m");
     }},
    {"UpdateMacro",
     [](KeyboardDB& db) {
         return !db.UpdateMacro({});
     }},
    {"DeleteMacro",
     [](KeyboardDB& db) {
         return !db.DeleteMacro(1);
     }},
    {"GetMacro",
     [](KeyboardDB& db) {
         MacroRecord r;
         return !db.GetMacro(1, r);
     }},
    {"ListMacros",
     [](KeyboardDB& db) {
         return EmptiesList(&KeyboardDB::ListMacros, db);
     }},
    {"AddMacroSteps",
     [](KeyboardDB& db) {
         return db.AddMacroSteps({{}, {}}), true;
     }},
    {"ListMacroSteps",
     [](KeyboardDB& db) {
         std::vector<MacroStepRecord> list(2);
         return db.ListMacroSteps(1, list) == 0 && list.empty();
     }},
    {"DeleteMacroSteps",
     [](KeyboardDB& db) {
         return !db.DeleteMacroSteps(1);
     }},
    {"CountMacroSteps",
     [](KeyboardDB& db) {
         return db.CountMacroSteps(1) == 0;
     }},
    {"CountAllMacroSteps",
     [](KeyboardDB& db) {
         return db.CountAllMacroSteps() == 0;
     }},
    {"AddLedLayer",
     [](KeyboardDB& db) {
         return db.AddLedLayer("l") == 0;
     }},
    {"SetLedLayerFrameSize",
     [](KeyboardDB& db) {
         return !db.SetLedLayerFrameSize(1, 3);
     }},
    {"SetLedLayerFirstFile",
     [](KeyboardDB& db) {
         return !db.SetLedLayerFirstFile(1, "f");
     }},
    {"DeleteLedLayer",
     [](KeyboardDB& db) {
         return !db.DeleteLedLayer(1);
     }},
    {"GetLedLayer",
     [](KeyboardDB& db) {
         LedLayerRecord r;
         return !db.GetLedLayer(1, r);
     }},
    {"ListLedLayers",
     [](KeyboardDB& db) {
         return EmptiesList(&KeyboardDB::ListLedLayers, db);
     }},
    {"AddLedFrames",
     [](KeyboardDB& db) {
         // Counts failures in the same way as AddUserLightColors: three frames in, 3 back.
         return db.AddLedFrames({{}, {}, {}}) == 3;
     }},
    {"DeleteLedFrames",
     [](KeyboardDB& db) {
         return !db.DeleteLedFrames(1);
     }},
    {"ListLedFrames",
     [](KeyboardDB& db) {
         std::vector<LedFrameRecord> list(2);
         return db.ListLedFrames(1, list) == 0 && list.empty();
     }},
    {"CountLedFrames",
     [](KeyboardDB& db) {
         return db.CountLedFrames(1) == 0;
     }},
    {"DeleteAllLedData",
     [](KeyboardDB& db) {
         return db.DeleteAllLedData(), true;
     }},
    {"AddScreenFile",
     [](KeyboardDB& db) {
         return db.AddScreenFile(3, "f") == 0;
     }},
    {"ListScreenFiles",
     [](KeyboardDB& db) {
         return EmptiesList(&KeyboardDB::ListScreenFiles, db);
     }},
};

TEST_F(OpenTest, EveryOperationOnAClosedDatabaseFailsQuietly) {
    ASSERT_TRUE(Db().Close());
    // A single capture spans all the operations, so one message from any of them fails the test.
    CaptureStderr();
    for (const ClosedCase& c : kClosedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.behavesClosed(Db()));
    }
    EXPECT_EQ(GetCapturedStderr(), ""); // closing on purpose is not a failure
    // Nothing reached the file either.
    RawFile raw(File());
    // This list includes sqlite_sequence, which gets a row with the first insert into an
    // autoincrement table. An insert that was deleted again would therefore still show.
    for (const auto& table : raw.Rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
        EXPECT_EQ(raw.Int("SELECT count(*) FROM " + table[0]), 0) << table[0];
}

// --- damaged and foreign files ---

using BadFileTest = StorageTest;

// Another program holds the write lock for a while, twice in one session: each time is told
// once (not at every failed write), and the file working again in between is told too, so
// the program can tell the user about the second time as well.
TEST_F(BadFileTest, AFailureAfterTheFileWorkedAgainIsToldAgain) {
    using Event = KeyboardDB::Event;
    std::vector<Event> events;
    // The listener keeps a reference to the local vector while KeyboardDB outlives the test, so it
    // has to be taken off again before the vector is destroyed.
    Db().SetEventListener([&events](Event event) { events.push_back(event); });
    RawFile other(File());
    ASSERT_TRUE(other.Ok());
    CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // An exclusive transaction on the second connection makes KeyboardDB's writes fail until
        // the ROLLBACK.
        ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
        EXPECT_EQ(Db().AddMacro("refused"), 0);
        EXPECT_FALSE(Db().SetActiveProfile(1));
        std::vector<MacroRecord> macros;
        (void)Db().ListMacros(macros); // reads are no sign of a working file
        ASSERT_TRUE(other.Exec("ROLLBACK"));
        // The first write that succeeds brings the Recovered event; the second one must add
        // nothing.
        EXPECT_GT(Db().AddMacro("kept"), 0);
        EXPECT_GT(Db().AddMacro("kept too"), 0);
    }
    const std::string err = GetCapturedStderr();
    Db().SetEventListener({});
    // In each round two refused writes give one Failed and two good writes give one Recovered, so
    // two rounds make four events.
    EXPECT_EQ(events, (std::vector<Event>{Event::Failed, Event::Recovered, Event::Failed, Event::Recovered}));
    EXPECT_NE(err.find("works again"), std::string::npos) << err;
}

// A file damaged inside (its table list still reads, a data page does not) or with a table of
// another layout is set aside like a garbage file, and the user is told where it went.
TEST_F(BadFileTest, AFileDamagedInsideOrWithWrongColumnsIsMovedAside) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; the file
        // to damage is passed in.
        void (*damage)(const std::filesystem::path& file);
    };
    const Row rows[] = {
        {"one page overwritten",
         [](const std::filesystem::path& file) {
             // Opening for both reading and writing keeps the contents; with std::ios::out alone
             // the file would be cut to zero bytes first.
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             // Overwrites bytes 8192 to 12287. With pages of 4096 bytes that is the third page, so
             // the header on the first page is intact and the file still looks like a database.
             out.seekp(2 * 4096);
             const std::string junk(4096, '\x5a');
             out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
        {"a table without its columns",
         [](const std::filesystem::path& file) {
             RawFile raw(file);
             ASSERT_TRUE(raw.Exec("DROP TABLE t_macro_data"));
             // The table is back under its old name but with two of its six columns, so a check
             // that looked only for table names would find nothing wrong.
             ASSERT_TRUE(raw.Exec("CREATE TABLE t_macro_data(macro_id INTEGER PRIMARY KEY, name TEXT)"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Db().OpenForDevice(kModel));
        ASSERT_GE(Db().AddProfile({.name = "mine"}), 1);
        // Enough rows to spread over several pages, so that the overwritten page is one in use.
        for (int i = 0; i < 300; ++i)
            ASSERT_GT(Db().AddMacro("a macro with a long enough name to fill pages " + std::to_string(i)), 0);
        // Closed before the damage, so the next open has to read the changed file and cannot be
        // served from pages still held in memory.
        ASSERT_TRUE(Db().Close());
        row.damage(File());
        std::vector<KeyboardDB::Event> events;
        // Set only after the file was filled and damaged, so that the events collected are those
        // of the reopening.
        Db().SetEventListener([&events](KeyboardDB::Event event) { events.push_back(event); });
        CaptureStderr();
        ASSERT_TRUE(Db().OpenForDevice(kModel));
        const std::string err = GetCapturedStderr();
        Db().SetEventListener({});
        const std::string moved = Db().MovedAsidePath();
        ASSERT_NE(moved, "") << err;
        EXPECT_TRUE(std::filesystem::exists(moved));
        // The message on stderr has to contain the same path that MovedAsidePath returns, so the
        // user can find the file.
        EXPECT_NE(err.find(moved), std::string::npos) << err;
        EXPECT_EQ(events, std::vector<KeyboardDB::Event>{KeyboardDB::Event::MovedAside});
        EXPECT_EQ(Db().CountProfiles(), 0) << "a new file";
        EXPECT_GT(Db().AddMacro("new"), 0);
        ASSERT_TRUE(Db().Close());
        // Removes the replacement file, so the next row starts from a new database and not from
        // the one this row left behind.
        ASSERT_TRUE(Db().DeleteDatabaseFile(kModel));
    }
}

// A sound file is opened as it is, time after time.
TEST_F(BadFileTest, ASoundFileIsNeverMovedAside) {
    ASSERT_GE(Db().AddProfile({.name = "mine"}), 1);
    // Repeated because a false alarm in the check made at opening would show up as a path here,
    // and as a lost profile at the end.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Db().Close());
        ASSERT_TRUE(Db().OpenForDevice(kModel));
        EXPECT_EQ(Db().MovedAsidePath(), "");
    }
    EXPECT_EQ(Db().CountProfiles(), 1);
}

// A file that is not a database is kept under a new name and replaced by a new database, so
// the program works again and the user's file is still there to look at.
TEST_F(BadFileTest, AFileThatIsNotADatabaseIsMovedAsideAndReplaced) {
    ASSERT_TRUE(Db().Close());
    std::string garbage;
    // Gives about 12,000 bytes of text. A zero-byte file would not do, since SQLite takes that for
    // a new database and it is completed instead of moved.
    for (int i = 0; i < 200; ++i)
        garbage += "this is not an SQLite file, just some text written over it. ";
    WriteFile(File(), garbage);
    std::vector<KeyboardDB::Event> events;
    Db().SetEventListener([&events](KeyboardDB::Event event) { events.push_back(event); });

    CaptureStderr();
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    const std::string err = GetCapturedStderr();
    Db().SetEventListener({});
    const std::string moved = Db().MovedAsidePath();
    ASSERT_NE(moved, "");
    // rfind with position 0 tests for a prefix: the file stays in the same folder under its old
    // name with ".broken-" and something more added.
    EXPECT_EQ(moved.rfind(File().string() + ".broken-", 0), 0u) << moved;
    EXPECT_EQ(ReadFile(moved), garbage);
    EXPECT_NE(err.find(moved), std::string::npos) << err;
    EXPECT_EQ(events, std::vector<KeyboardDB::Event>{KeyboardDB::Event::MovedAside});
    // The new file is a whole database.
    EXPECT_EQ(Db().AddProfile({.name = "new"}), 1);
    RawFile raw(File());
    // 34 is the 19 tables and 15 indexes of the schema tests; SQLite's own tables are filtered out
    // by name.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), 34);

    // A second damaged file on the same second gets a name of its own.
    ASSERT_TRUE(Db().Close());
    WriteFile(File(), garbage);
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    // The earlier file must be neither reused nor overwritten, which is why its contents are
    // compared once more.
    EXPECT_NE(Db().MovedAsidePath(), moved);
    EXPECT_EQ(ReadFile(moved), garbage);
}

// A file whose creation was cut short (a zero-byte file, or some tables missing) is
// completed when it is opened; what it holds is kept.
TEST_F(BadFileTest, AnIncompleteFileIsCompletedOnOpen) {
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"zero bytes",
         [] {
             // SQLite accepts an empty file as a database without tables, so this case needs the
             // whole schema created and nothing moved aside.
             WriteFile(File(), "");
         }},
        {"tables missing",
         [] {
             RawFile raw(File());
             // A row in a table that is not dropped, to show that completing the file does not
             // rebuild what is already there.
             ASSERT_TRUE(raw.Exec("INSERT INTO t_profile_data(name) VALUES ('kept')"));
             ASSERT_TRUE(raw.Exec("DROP TABLE t_macro_data"));
             ASSERT_TRUE(raw.Exec("DROP TABLE t_tftscreen_data"));
             // A file of a version before the per-application profiles.
             ASSERT_TRUE(raw.Exec("DROP TABLE t_app_rule_data"));
             // Dropping a table takes its indexes along. With this one, three tables and three
             // indexes are missing, so the file is down to 28 of its 34 entries before it is
             // opened again.
             ASSERT_TRUE(raw.Exec("DROP INDEX profileindex"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Db().Close());
        // Each case damages a complete new file: deleted, created by opening and closed again, so
        // nothing of the previous case remains.
        ASSERT_TRUE(Db().DeleteDatabaseFile(kModel));
        ASSERT_TRUE(Db().OpenForDevice(kModel));
        ASSERT_TRUE(Db().Close());
        c.damage();
        ASSERT_TRUE(Db().OpenForDevice(kModel));
        EXPECT_EQ(Db().MovedAsidePath(), "");
        // Writes to t_macro_data, a table both cases had lost, so it must be usable and not merely
        // listed.
        EXPECT_GE(Db().AddMacro("m"), 1);
        RawFile raw(File());
        EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), 34);
        // Only this case stored a row before the damage; the zero-byte file had nothing to keep.
        if (std::string(c.name) == "tables missing") {
            EXPECT_EQ(raw.Rows("SELECT name FROM t_profile_data"),
                      (std::vector<std::vector<std::string>>{{"kept"}}));
        }
    }
}

// Profiles stored by an older version lack settings added since: opening the file adds each
// missing one with its default, keeps every stored value, and leaves profiles without settings
// alone. Before, every write of such a setting failed for good.
TEST_F(BadFileTest, SettingsAddedSinceAProfileWasStoredAreAddedOnOpen) {
    using namespace config_key;
    // The settings are stored by profile number alone, so no profile has to be added first.
    // Profile 3 gets none on purpose and is checked at the end.
    ASSERT_TRUE(Db().InsertDefaultConfig(1));
    ASSERT_TRUE(Db().InsertDefaultConfig(2));
    // Differs from the default "1", so a default written over a stored value would be noticed.
    ASSERT_TRUE(Db().SetConfigValue(1, kEnableMatrixScreen, "0"));
    ASSERT_TRUE(Db().Close());
    {
        // The raw connection lives only in this block, so it is gone before KeyboardDB opens the
        // file again.
        RawFile raw(File());
        // Makes profile 2 look like one stored before these two settings existed, while profile 1
        // keeps its full set.
        ASSERT_TRUE(raw.Exec("DELETE FROM t_config_data WHERE profile = 2 AND key IN "
                             "('enable_matrixscreen', 'matrixlight_amplitude')"));
    }
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    RawFile raw(File());
    // Returns all matching rows and not just the first, so a setting added a second time shows up
    // as two rows.
    const auto value = [&raw](int profile, const std::string& key) {
        return raw.Rows("SELECT value FROM t_config_data WHERE profile = " + std::to_string(profile) +
                        " AND key = '" + key + "'");
    };
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(value(1, kEnableMatrixScreen), (Rows{{"0"}})); // kept, not doubled
    EXPECT_EQ(value(2, kEnableMatrixScreen), (Rows{{"1"}}));
    EXPECT_EQ(value(2, kMatrixLightAmplitude).size(), 1u);
    // The full number of defaults: the two deleted settings are back and none of the others was
    // doubled.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data WHERE profile = 2"),
              static_cast<int>(kDefaultConfig.size()));
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data WHERE profile = 3"), 0);
    // Needs the setting's row to exist, so this is the write that the added default makes
    // possible.
    EXPECT_TRUE(Db().SetConfigValue(2, kEnableMatrixScreen, "0"));
}

// A file another process holds locked at open is neither moved nor changed.
TEST_F(BadFileTest, ALockedFileIsLeftAlone) {
    ASSERT_TRUE(Db().AddProfile({.name = "mine"}) >= 1);
    CaptureStderr();
    // Closes KeyboardDB, takes the lock and opens KeyboardDB again under it. Ok() being true
    // therefore also means that the open went through despite the lock.
    ExclusiveHolder locker(kModel);
    ASSERT_TRUE(locker.Ok());
    GetCapturedStderr();
    EXPECT_EQ(Db().MovedAsidePath(), "");
    std::vector<ProfileRecord> profiles;
    // ReadProfiles tells a failed read from an empty table. ListProfiles returns a count, where 0
    // could mean either.
    EXPECT_FALSE(Db().ReadProfiles(profiles));
    locker.Release();
    // The same KeyboardDB connection works once the lock is gone, without being opened again.
    EXPECT_TRUE(Db().ReadProfiles(profiles));
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "mine");
}

TEST_F(BadFileTest, AMissingTableFailsOnlyItsOwnOperations) {
    {
        // The table is dropped through a second connection while KeyboardDB has the file open, so
        // the loss is met by the next statement and not by the check at opening.
        RawFile raw(File());
        ASSERT_TRUE(raw.Exec("DROP TABLE t_light_data"));
    }
    CaptureStderr();
    EXPECT_EQ(Db().CountLights(1), 0);
    EXPECT_EQ(Db().AddLight({.profile = 1, .mode = 2}), 0);
    EXPECT_FALSE(Db().SetActiveLightMode(1, 0, 2));
    EXPECT_EQ(Db().GetActiveLightMode(1, 0), 0);
    // Holds one record beforehand, so the check below shows that a failed list call still empties
    // it.
    std::vector<LightRecord> lights(1);
    EXPECT_EQ(Db().ListLights(1, 0, lights), 0);
    EXPECT_TRUE(lights.empty());
    const std::string err = GetCapturedStderr();
    // Five operations fail on the missing table, but one line is printed, naming the file and the
    // table.
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_NE(err.find(File().string()), std::string::npos) << err;
    EXPECT_NE(err.find("t_light_data"), std::string::npos) << err;

    // The other tables still work.
    EXPECT_EQ(Db().AddProfile({.name = "fine"}), 1);
    // Adding a profile does not make it the active one, so 0 is the right answer here and no sign
    // of a failure.
    EXPECT_EQ(Db().GetActiveProfile(), 0);
}

// Inserts that return a new id return 0 when the insert fails, never an SQLite result code
// that could pass for an id.
struct FailedInsertCase {
    // The table that is dropped to make the insert beside it fail.
    const char* table;
    std::function<int(KeyboardDB&)> insert;
};

TEST_F(BadFileTest, FailedInsertsReturnZeroNotAnErrorCode) {
    const FailedInsertCase cases[] = {
        {"t_musiclayer_data",
         [](KeyboardDB& db) {
             return db.AddMusicLayer(1, "m");
         }},
        {"t_customlight_data",
         [](KeyboardDB& db) {
             return db.AddCustomLight(1, "c");
         }},
        {"t_macro_data",
         [](KeyboardDB& db) {
             return db.AddMacro("m");
         }},
        {"t_ledlayer_data",
         [](KeyboardDB& db) {
             return db.AddLedLayer("l");
         }},
        {"t_tftscreen_data",
         [](KeyboardDB& db) {
             return db.AddScreenFile(2, "f");
         }},
        {"t_profile_data",
         [](KeyboardDB& db) {
             return db.AddProfile({.name = "p"});
         }},
        {"t_light_data",
         [](KeyboardDB& db) {
             return db.AddLight({.profile = 1});
         }},
        {"t_key_macro_data",
         [](KeyboardDB& db) {
             return db.SaveKeyAssignment({.profile = 1, .key_code = 4, .macro_value = 4});
         }},
    };
    {
        // All the tables go before the first insert is tried, so the single message counted at the
        // end covers the whole run of failures.
        RawFile raw(File());
        for (const auto& c : cases)
            ASSERT_TRUE(raw.Exec(std::string("DROP TABLE ") + c.table)) << c.table;
    }
    CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // SQLite's general error code is 1, which a caller would take for the id of the first row;
        // 0 is never given as a new id.
        EXPECT_EQ(c.insert(Db()), 0);
    }
    // Eight inserts fail one after another and only the first is reported.
    EXPECT_EQ(LineCount(GetCapturedStderr()), 1);
}

// A profile is stored whole or not at all: one whose music layer cannot be stored leaves no
// profile row and no custom-light row behind.
TEST_F(BadFileTest, AddProfileStoresNothingWhenItsExtraRowsFail) {
    {
        RawFile raw(File());
        // AddProfile also stores a custom light and a music layer for the new profile. Without
        // this table the music layer fails, and the rows written along with it must be undone.
        ASSERT_TRUE(raw.Exec("DROP TABLE t_musiclayer_data"));
    }
    CaptureStderr();
    EXPECT_EQ(Db().AddProfile({.name = "p"}), 0);
    GetCapturedStderr();
    RawFile raw(File());
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_profile_data"), 0);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customlight_data"), 0);
}

// A file the user cannot write: reads work, writes fail quietly. Root ignores file modes, so
// the check runs in a child that drops to an unprivileged user first.
void ReadOnlyScenario(const std::string& model) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. A user who is not root skips both calls and runs the checks as is.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::fprintf(stderr, "cannot drop privileges\n");
        // A code of its own, so that failing to drop privileges can be told from a failed check,
        // which exits with 1.
        _exit(3);
    }
    KeyboardDB& db = KeyboardDB::Instance();
    bool ok = db.OpenForDevice(model);
    std::vector<ProfileRecord> profiles;
    // The checks are chained with &&, so after a failure the later ones are skipped, and
    // profiles[0] is read only when the list holds one entry.
    ok = ok && db.ListProfiles(profiles) == 1 && profiles[0].name == "kept";
    ok = ok && db.AddProfile({.name = "new"}) == 0;
    ok = ok && !db.SetConfigValue(1, "enable_light", "0");
    std::string value;
    // Still the default that the parent stored, so the refused write of "0" changed nothing.
    ok = ok && db.GetConfigValue(1, "enable_light", value) && value == "1";
    // The result is not looked at; the count on the next line shows that no row was stored.
    db.AddKeyAssignments({{.profile = 1, .key_code = 4, .macro_value = 4}});
    ok = ok && db.CountKeyAssignments(1) == 0;
    ok = ok && db.ListProfiles(profiles) == 1;
    // _exit: no exit-time leak check, which cannot run once privileges are dropped.
    _exit(ok ? 0 : 1);
}

TEST(ReadOnlyFile, WritesFailQuietlyAndReadsStillWork) {
    TempEnv env;
    // Lets other users read and enter the temporary folder; without this the child could not reach
    // the database after dropping its privileges.
    fs::permissions(env.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    std::string error;
    ASSERT_TRUE(PrepareDataFolder(&error)) << error;
    KeyboardDB& db = KeyboardDB::Instance();
    ASSERT_TRUE(db.OpenForDevice(kModel));
    ASSERT_EQ(db.AddProfile({.name = "kept"}), 1);
    // Stores the enable_light setting that the child reads back and tries to change.
    db.InsertDefaultConfig(1);
    // Closed before the child is forked, because an SQLite connection must not be carried across a
    // fork; the child opens its own.
    ASSERT_TRUE(db.Close());
    const fs::path file = KeyboardDB::DatabaseFilePath(kModel);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // SQLite creates its journal beside the database, so the folder has to be closed to writing as
    // well as the file.
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0555), 0); // no journal can be made either

    // The fast style forks at this point and runs the scenario on the files prepared above. The
    // threadsafe style would start the test again from its beginning in a new process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Passes only if the child exits with 0 and its stderr is this one line from start to end.
    // Three writes are refused in the scenario, so a second message would break the match.
    EXPECT_EXIT(
        ReadOnlyScenario(kModel), testing::ExitedWithCode(0),
        "^KIVO HUB: the settings database \"[^\"]*/KB101_data_2\\.db\" failed: [^\n]*readonly[^\n]*\n$");

    // Makes the folder writable again, since files cannot be removed from a folder without write
    // permission.
    chmod(file.parent_path().c_str(), 0755);
}

} // namespace
} // namespace kivo::test
