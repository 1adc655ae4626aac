// Profile rules and operations over a real database file and a plain list: default profiles,
// names in every language, the ten-profile limit, delete, rename and select.
#include "core/LightRules.h"
#include "core/MacroRules.h"
#include "core/MatrixRules.h"
#include "core/Profiles.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "storage/StorageTestSupport.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <functional>

namespace kivo {
namespace {

// An in-memory profile list that ProfileBook drives in place of a real widget. Tests read items
// and current directly. An index is a position in the list, whereas id is the database id of the
// profile, and the two drift apart after deletions.
class FakeList : public ProfileListView {
public:
    struct Item {
        std::string text;
        int id;
    };
    void Clear() override {
        items.clear();
        current = -1;
    }
    void AddItem(const std::string& text, int id) override { items.push_back({text, id}); }
    // The selection index is not moved when an item goes, except that it becomes -1 once it lies
    // past the end. Removing item 2 of three leaves -1; removing item 0 while it is selected
    // leaves 0, now the former second item. Choosing a proper neighbour is therefore left to
    // ProfileBook.
    void RemoveItem(int index) override {
        items.erase(items.begin() + index);
        if (current >= Count())
            current = -1;
    }
    int Count() const override { return static_cast<int>(items.size()); }
    std::string ItemText(int index) const override { return items.at(static_cast<size_t>(index)).text; }
    // Yields 0 for a bad index, including the -1 of an empty selection. Database ids start at 1,
    // so 0 stands for no profile. ItemText and SetItemText throw on a bad index instead.
    int ItemData(int index) const override {
        return index >= 0 && index < Count() ? items[static_cast<size_t>(index)].id : 0;
    }
    void SetItemText(int index, const std::string& text) override {
        items.at(static_cast<size_t>(index)).text = text;
    }
    int CurrentIndex() const override { return current; }
    // Moves the selection without telling the book, so a test that wants a switch must call
    // SelectCurrentItem afterwards.
    void Select(int index) override { current = index; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Item& item : items)
            texts.push_back(item.text);
        return texts;
    }

    std::vector<Item> items;
    int current = -1;
};

// Opens an empty database for each test, with no profiles, so the first LoadProfiles goes down the
// path that creates the defaults unless the test adds its own profiles beforehand.
class ProfilesTest : public ::testing::Test {
protected:
    ProfilesTest() {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        (void)db.DeleteDatabaseFile("profiles-test");
        EXPECT_TRUE(db.OpenForDevice("profiles-test"));
    }
    ~ProfilesTest() override {
        (void)db.Close();
        // Some tests switch the language, and that setting outlives the fixture, so it goes back
        // to 1033 here.
        SetCurrentLanguage(1033);
    }
    // Stores a profile directly, past ProfileBook: it gets a row and the default configuration but
    // no default keys, and the list does not learn of it until LoadProfiles runs.
    int Add(const std::string& name) {
        ProfileRecord record;
        record.name = name;
        const int id = db.AddProfile(record);
        db.InsertDefaultConfig(id);
        return id;
    }
    // Counts through a second connection, so the number reflects what has been committed to the
    // file. On any error it returns -1, which cannot match a real count.
    int CountConfigRows() {
        SQLiteDB other;
        // Declared after the connection so that it is destroyed before it.
        SQLiteStatement count;
        if (!other.Open(db.DatabasePath(), kOpenExisting) ||
            other.Prepare(count, "SELECT count(*) FROM t_config_data") != kSQLiteOk ||
            count.Step() != kSQLiteRow)
            return -1;
        return count.ColumnInt(0);
    }
    // Reads the names from the database, not from the list, which lets tests compare the two.
    std::vector<std::string> StoredNames() {
        std::vector<ProfileRecord> list;
        (void)db.ListProfiles(list);
        std::vector<std::string> names;
        for (const ProfileRecord& record : list)
            names.push_back(record.name);
        return names;
    }

    KeyboardDB& db = KeyboardDB::Instance();
    FakeList list;
};

TEST_F(ProfilesTest, EmptyDatabaseGetsThreeDefaultProfiles) {
    // Static so that the lambda below can use it without a capture; it therefore has to be cleared
    // at the start of the test.
    static std::vector<int> keyed;
    keyed.clear();
    ProfileBook::Options options;
    options.defaultKeys = [](int profile) {
        keyed.push_back(profile);
    };
    ProfileBook book(db, list, options);
    // The return value is the id of the active profile, and 0 when nothing could be loaded.
    EXPECT_EQ(book.LoadProfiles(), 1);
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
    EXPECT_EQ(list.items[2].id, 3);
    EXPECT_EQ(list.current, 0);
    EXPECT_EQ(db.GetActiveProfile(), 1);
    EXPECT_EQ(keyed, (std::vector<int>{1, 2, 3})); // every profile starts whole
    std::string sleep;
    // The third profile is checked because a setup that configured just the active one would leave
    // it without settings.
    EXPECT_TRUE(ConfigStore(db).GetConfigValue(3, "sleep_time", sleep));
    ProfileRecord stored;
    std::vector<ProfileRecord> all;
    ASSERT_EQ(db.ListProfiles(all), 3);
    EXPECT_EQ(all[0].icon_image, kProfileIcon);
}

TEST_F(ProfilesTest, ClosedDatabaseLeavesTheListEmpty) {
    (void)db.Close();
    ProfileBook book(db, list, {});
    EXPECT_EQ(book.LoadProfiles(), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ProfilesTest, DisplayNamesInEveryLanguage) {
    struct Row {
        const char* name;
        int language;
        std::string stored;
        std::string window, manager;
    };
    // A stored name that starts with the default prefix of any known language is shown with the
    // prefix of the current one, and the number is kept: "Profile 2" under 2052 becomes "配置文件 2".
    // An older Traditional prefix is recognised as well. The match is case-sensitive, so "profile
    // 1" counts as the user's own name and stays as typed. Both name modes give the same text for
    // every row here.
    const Row rows[] = {
        {"English prefix in Chinese", 2052, "Profile 2", "配置文件 2", "配置文件 2"},
        {"Simplified prefix in English", 1033, "配置文件 2", "Profile 2", "Profile 2"},
        {"old Traditional prefix", 1033, "我的專屬配寘 4", "Profile 4", "Profile 4"},
        {"Traditional prefix in Simplified", 2052, "設定檔 3", "配置文件 3", "配置文件 3"},
        {"own name", 2052, "Gaming", "Gaming", "Gaming"},
        {"case matters", 1033, "profile 1", "profile 1", "profile 1"},
        {"prefix alone", 1028, "Profile", "設定檔", "設定檔"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetCurrentLanguage(row.language);
        EXPECT_EQ(ProfileDisplayName(row.stored, ProfileNames::MainWindow), row.window);
        EXPECT_EQ(ProfileDisplayName(row.stored, ProfileNames::Manager), row.manager);
    }
}

TEST_F(ProfilesTest, UniqueNameFillsGaps) {
    EXPECT_EQ(UniqueProfileName("Profile", {"Profile 1", "Profile 3"}), "Profile 2");
    EXPECT_EQ(UniqueProfileName("Profile", {}), "Profile 1");
    std::vector<std::string> all;
    // With 1 to 1000 all taken, the search stops at its upper bound and returns "P 1000" although
    // that name is in use.
    for (int n = 1; n <= 1000; ++n)
        all.push_back("P " + std::to_string(n));
    EXPECT_EQ(UniqueProfileName("P", all), "P 1000");

    Add("Profile 1");
    Add("Profile 3");
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    // The gap between 1 and 3 is filled by name, not by position: "Profile 2" goes to the end of
    // the list, at index 2. Adding also switches to the new profile, so the database, the book and
    // the list selection must all agree on it.
    ASSERT_EQ(book.AddProfile(), ProfileBook::AddResult::Added);
    EXPECT_EQ(list.items.back().text, "Profile 2");
    EXPECT_EQ(db.GetActiveProfile(), list.items.back().id);
    EXPECT_EQ(book.Current(), list.items.back().id);
    EXPECT_EQ(list.current, 2);
}

TEST_F(ProfilesTest, TenProfilesAtMost) {
    // Nine stored profiles leave room for exactly one more, so the first add succeeds and the
    // second meets the limit without changing the list or the file.
    for (int n = 1; n <= 9; ++n)
        Add("Profile " + std::to_string(n));
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    EXPECT_EQ(book.AddProfile(), ProfileBook::AddResult::Added);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(book.AddProfile(), ProfileBook::AddResult::LimitReached);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(StoredNames().size(), 10u);
}

TEST_F(ProfilesTest, DeletingSelectsTheNeighbour) {
    struct Row {
        const char* name;
        int profiles, selected;
        int expectSelected; // index afterwards
    };
    // The selection moves to the item before the deleted one and stays at 0 when the first goes: 2
    // becomes 1, 1 becomes 0, 0 stays 0.
    const Row rows[] = {{"first of three", 3, 0, 0}, {"last of three", 3, 2, 1}, {"middle", 3, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)db.DeleteDatabaseFile("profiles-test");
        ASSERT_TRUE(db.OpenForDevice("profiles-test"));
        for (int n = 1; n <= row.profiles; ++n)
            Add("Profile " + std::to_string(n));
        ProfileBook book(db, list, {});
        (void)book.LoadProfiles();
        list.Select(row.selected);
        // The id is taken before the delete, since afterwards the same index refers to another
        // profile or to none.
        const int removed = list.ItemData(row.selected);
        ASSERT_TRUE(book.DeleteSelected());
        EXPECT_EQ(list.Count(), row.profiles - 1);
        EXPECT_EQ(list.current, row.expectSelected);
        EXPECT_EQ(book.Current(), list.ItemData(row.expectSelected));
        EXPECT_EQ(db.GetActiveProfile(), book.Current());
        std::string name;
        EXPECT_FALSE(db.GetProfileName(removed, name));
    }
}

TEST_F(ProfilesTest, DeleteIsRefusedForTheLastProfileOrNoSelection) {
    Add("Profile 1");
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    EXPECT_FALSE(book.DeleteSelected());
    // With two profiles stored and the list reloaded, the last-profile rule no longer applies, so
    // the missing selection is what refuses the second delete.
    Add("Profile 2");
    (void)book.LoadProfiles();
    list.Select(-1);
    EXPECT_FALSE(book.DeleteSelected());
    EXPECT_EQ(StoredNames().size(), 2u);
}

TEST_F(ProfilesTest, RenameKeepsTheOldNameForEmptyText) {
    Add("Profile 1");
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    book.FinishRename(0, "");
    EXPECT_EQ(StoredNames()[0], "Profile 1");
    EXPECT_EQ(list.items[0].text, "Profile 1");
    // Renaming sets no limit at 300 characters, although the profile file parser refuses a name of
    // that length. The SQL-looking text in the loop has to be stored as plain data, quote
    // included.
    const std::string longName(300, 'x');
    for (const std::string& name :
         {std::string("Büro – 仕事 🎮"), longName, std::string("it's; DROP TABLE x")}) {
        book.FinishRename(0, name);
        EXPECT_EQ(StoredNames()[0], name);
        EXPECT_EQ(list.items[0].text, name);
    }
}

TEST_F(ProfilesTest, SelectingTheActiveProfileSetsItAgain) {
    Add("Profile 1");
    Add("Profile 2");
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    list.Select(1);
    ASSERT_TRUE(book.SelectCurrentItem());
    EXPECT_EQ(db.GetActiveProfile(), 2);
    // Selecting the profile that is already active is not an error; the call reports success and
    // the active id stays 2. Without a selection it returns false.
    EXPECT_TRUE(book.SelectCurrentItem());
    EXPECT_EQ(book.Current(), 2);
    list.Select(-1);
    EXPECT_FALSE(book.SelectCurrentItem());
}

TEST_F(ProfilesTest, ManagerNamesAndDefaultKeysForAll) {
    static std::vector<int> keyed;
    keyed.clear();
    SetCurrentLanguage(2052);
    ProfileBook::Options options;
    options.names = ProfileNames::Manager;
    options.baseTextId = 68;
    options.defaultKeys = [](int profile) {
        keyed.push_back(profile);
    };
    ProfileBook book(db, list, options);
    (void)book.LoadProfiles();
    // These are display names under language 2052. The default profiles are made the same way with
    // the manager's options, and the key callback runs once for each of them, in id order.
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"配置文件 1", "配置文件 2", "配置文件 3"}));
    EXPECT_EQ(keyed, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// Every profile operation is all or nothing. A trigger makes one statement in the middle of an
// operation fail, as a crash there would stop it; the file must then hold what it held before.
TEST_F(ProfilesTest, ProfileOperationsAreAllOrNothing) {
    struct Case {
        const char* name;
        const char* trigger;
        std::function<bool(ProfileBook&, FakeList&)> run; // true when the operation reports success
    };
    // Fires on one particular key of the default configuration, when the profile row is already in
    // place. ABORT in SQLite undoes the failing statement but leaves the surrounding transaction
    // open, so the earlier inserts vanish only if the operation rolls back itself.
    const char* failConfigInsert =
        "CREATE TRIGGER t BEFORE INSERT ON t_config_data WHEN NEW.key = 'sleep_time' "
        "BEGIN SELECT RAISE(ABORT, 'stop'); END";
    // Fires when a row's status is set to 1; updates that clear the flag still pass. A switch is
    // therefore stopped at activation, and a delete is stopped when the neighbour should take
    // over, after which the deleted profile must be back.
    const char* failActivate =
        "CREATE TRIGGER t BEFORE UPDATE OF status ON t_profile_data WHEN NEW.status = 1 "
        "BEGIN SELECT RAISE(ABORT, 'stop'); END";
    const Case cases[] = {
        {"add", failConfigInsert,
         [](ProfileBook& book, FakeList&) {
             return book.AddProfile() == ProfileBook::AddResult::Added;
         }},
        {"select", failActivate,
         [](ProfileBook& book, FakeList& list) {
             list.Select(1);
             return book.SelectCurrentItem();
         }},
        {"delete", failActivate,
         [](ProfileBook& book, FakeList& list) {
             list.Select(0);
             return book.DeleteSelected();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)db.DeleteDatabaseFile("profiles-test");
        ASSERT_TRUE(db.OpenForDevice("profiles-test"));
        ProfileBook book(db, list, {});
        ASSERT_EQ(book.LoadProfiles(), 1);
        const std::vector<std::string> names = StoredNames();
        const int configRows = CountConfigRows();
        // Confirms the starting point, three profiles with a full default configuration each, so
        // that the equality check after the failed operation is meaningful.
        ASSERT_EQ(configRows, 3 * static_cast<int>(kDefaultConfig.size()));
        {
            // The trigger goes in after LoadProfiles, because creating and activating the default
            // profiles would set it off too. The block closes the extra connection before the
            // operation runs.
            SQLiteDB other;
            ASSERT_TRUE(other.Open(db.DatabasePath(), kOpenExisting));
            ASSERT_EQ(other.Execute(c.trigger), kSQLiteOk);
        }
        EXPECT_FALSE(c.run(book, list));
        EXPECT_EQ(StoredNames(), names);
        EXPECT_EQ(CountConfigRows(), configRows);
        EXPECT_EQ(db.GetActiveProfile(), 1) << "the active profile is kept";
        EXPECT_EQ(book.Current(), 1);
        EXPECT_EQ(list.Count(), 3);
        // The "select" case moved the list to index 1 before the failure, so the book has to put
        // the selection back on the active profile as well as undo the database change.
        EXPECT_EQ(list.current, 0);
    }
}

// Every row a profile starts with comes in the transaction that creates it: keys, lights of
// every zone with their active modes, matrix rows, one music layer, and the ten macros. A
// failure at the last of them (a full disk, a crash) leaves no part of the profile behind.
TEST_F(ProfilesTest, NewProfilesAreWholeOrAbsent) {
    std::vector<int> keyed;
    ProfileBook::Options options;
    // The callback writes through the same KeyboardDB instance the book uses, so its row belongs
    // to the transaction that is creating the profile and is undone with it.
    options.defaultKeys = [&keyed](int profile) {
        keyed.push_back(profile);
        (void)KeyboardDB::Instance().SaveKeyAssignment(
            {.profile = profile, .key_code = 4, .macro_type = 2, .macro_value = 5});
    };
    ProfileBook book(db, list, options);
    ASSERT_EQ(book.LoadProfiles(), 1);
    ASSERT_EQ(book.AddProfile(), ProfileBook::AddResult::Added);
    EXPECT_EQ(keyed, (std::vector<int>{1, 2, 3, 4}));
    // Zone lights and matrix lights share t_light_data, so the expected count per profile is the
    // sum of both default sets.
    const int lightRows = static_cast<int>(DefaultLightRows(1, false).size() + DefaultMatrixRows(1).size());
    test::RawFile raw(db.DatabasePath());
    for (int profile = 1; profile <= 4; ++profile) {
        SCOPED_TRACE(profile);
        const std::string where = " WHERE profile = " + std::to_string(profile);
        EXPECT_EQ(raw.Int("SELECT count(*) FROM t_key_macro_data" + where), 1);
        EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data" + where), lightRows);
        // A zone has several light rows but must have one active mode: zero would leave it without
        // a mode, two would make the choice ambiguous.
        for (int zone : {kLightZoneKeys, kLightZone1, kLightZone2, kLightZoneMatrix})
            EXPECT_EQ(raw.Int("SELECT count(*) FROM t_light_data" + where +
                              " AND status = 1 AND type = " + std::to_string(zone)),
                      1)
                << "zone " << zone;
        EXPECT_EQ(raw.Int("SELECT count(*) FROM t_musiclayer_data" + where), 1);
        EXPECT_EQ(raw.Int("SELECT count(*) FROM t_customlight_data" + where), 1);
        EXPECT_EQ(raw.Int("SELECT count(*) FROM t_config_data" + where),
                  static_cast<int>(kDefaultConfig.size()));
    }
    EXPECT_EQ(raw.Int("SELECT count(*) FROM t_macro_data"), kMaxMacros) << "seeded once, not per profile";

    // The matrix rows of a fifth profile cannot be stored: nothing of it stays.
    ASSERT_TRUE(raw.Exec("CREATE TRIGGER t BEFORE INSERT ON t_light_data WHEN NEW.type = 16 "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Refusing the matrix rows stops the creation part-way, with other rows of the profile already
    // written.
    EXPECT_EQ(book.AddProfile(), ProfileBook::AddResult::Failed);
    // The tables that hold rows per profile; 5 is the id the failed profile would have had. The
    // macro table is left out because its rows are shared between profiles.
    const char* tables[] = {"t_profile_data",    "t_key_macro_data",   "t_light_data",
                            "t_musiclayer_data", "t_customlight_data", "t_config_data"};
    for (const char* table : tables)
        EXPECT_EQ(raw.Int(std::string("SELECT count(*) FROM ") + table + " WHERE profile = 5"), 0) << table;
    // Profile 4 became active through the earlier successful add and must stay so.
    EXPECT_EQ(db.GetActiveProfile(), 4);
}

// Every switch the list makes (select, add, delete) notes in the file that the keyboard does
// not hold the new active profile yet, in the switch's own transaction; the first start's
// profiles do not (the keyboard's own values are adopted then).
TEST_F(ProfilesTest, SwitchesNoteThatTheKeyboardDoesNotHoldTheProfileYet) {
    ProfileBook book(db, list, {});
    ASSERT_EQ(book.LoadProfiles(), 1);
    // Freshly created defaults must not be marked, even though profile 1 has just become active.
    for (int profile = 1; profile <= 3; ++profile)
        EXPECT_FALSE(IsApplyPending(db, profile)) << profile;
    list.Select(1);
    ASSERT_TRUE(book.SelectCurrentItem());
    EXPECT_TRUE(IsApplyPending(db, 2));
    ASSERT_EQ(book.AddProfile(), ProfileBook::AddResult::Added);
    EXPECT_TRUE(IsApplyPending(db, 4));
    // Index 3 is the profile with id 4. Deleting it hands over to index 2, which is id 3, so the
    // note is expected on the profile that takes over, not on the one removed.
    list.Select(3);
    ASSERT_TRUE(book.DeleteSelected());
    EXPECT_EQ(db.GetActiveProfile(), 3);
    EXPECT_TRUE(IsApplyPending(db, 3));
}

// The first start's three profiles come together or not at all.
TEST_F(ProfilesTest, DefaultProfilesAreCreatedTogether) {
    {
        // The trigger targets the configuration of profile 3, so profiles 1 and 2 are already
        // written when creation stops. If each profile had its own transaction, those two would
        // remain.
        SQLiteDB other;
        ASSERT_TRUE(other.Open(db.DatabasePath(), kOpenExisting));
        ASSERT_EQ(other.Execute("CREATE TRIGGER t BEFORE INSERT ON t_config_data WHEN NEW.profile = 3 "
                                "BEGIN SELECT RAISE(ABORT, 'stop'); END"),
                  kSQLiteOk);
    }
    ProfileBook book(db, list, {});
    EXPECT_EQ(book.LoadProfiles(), 0);
    EXPECT_TRUE(StoredNames().empty());
    EXPECT_EQ(CountConfigRows(), 0);
}

// A profile table that cannot be read is not an empty one: nothing is created, "+" refuses,
// and the ten-profile limit counts what is stored rather than what the list shows.
TEST_F(ProfilesTest, FailedReadIsNotAnEmptyTable) {
    for (int n = 1; n <= 10; ++n)
        Add("Mine " + std::to_string(n));
    // Holds the database file exclusively through another connection, which makes the book's reads
    // fail until Release is called.
    test::ExclusiveHolder locker("profiles-test");
    ASSERT_TRUE(locker.Ok());
    ProfileBook book(db, list, {});
    EXPECT_EQ(book.LoadProfiles(), 0);
    // LoadProfiles returns 0 here just as it does for a closed database, so ReadFailed is what
    // tells a caller that profiles may exist but could not be read.
    EXPECT_TRUE(book.ReadFailed());
    EXPECT_EQ(list.Count(), 0);
    // Failed, not LimitReached: the stored count is unknown while the file is held. The same call
    // after the release can count ten and reports the limit.
    EXPECT_EQ(book.AddProfile(), ProfileBook::AddResult::Failed);
    locker.Release();
    EXPECT_EQ(StoredNames().size(), 10u);

    // The list still shows nothing, but ten are stored.
    EXPECT_EQ(book.AddProfile(), ProfileBook::AddResult::LimitReached);
    EXPECT_EQ(StoredNames().size(), 10u);
}

// A language file without the word for "Profile" still gives whole default names.
TEST_F(ProfilesTest, DefaultNamesAreNeverEmpty) {
    test::TempEnv env;
    // This language file has text 66 and nothing else, so looking up the word for a profile finds
    // nothing and the built-in "Profile" has to step in. Without that fallback the names would be
    // bare numbers.
    test::WriteFile(env.Root() / "language/1033.lan", "[KB.DIALOG]\n66=Add\n");
    SetProgramFolder(env.Root());
    ProfileBook book(db, list, {});
    (void)book.LoadProfiles();
    // The program folder is a global setting, so it is restored before the temporary folder is
    // removed and later tests look for their language files.
    SetProgramFolder(KIVO_DATA_DIR);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
}

// Names come from the stored profiles too, so a list that shows fewer never causes a duplicate.
TEST_F(ProfilesTest, NewNameAvoidsStoredNamesTheListDoesNotShow) {
    Add("Profile 1");
    // LoadProfiles is deliberately not called, so the list is empty while "Profile 1" is stored. A
    // name worked out from the list alone would come out as "Profile 1" again.
    ProfileBook book(db, list, {});
    ASSERT_EQ(book.AddProfile(), ProfileBook::AddResult::Added);
    const std::vector<std::string> names = StoredNames();
    EXPECT_EQ(names, (std::vector<std::string>{"Profile 1", "Profile 2"}));
}

} // namespace
} // namespace kivo
