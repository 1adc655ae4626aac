// The profile file: the exact document written, the round trip through a real database, the
// all-or-nothing store, and hostile files.
#include "core/ProfileExchange.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kivo {
namespace {

// Builds one assignment with the fields these tests vary. layout_value repeats the key code and
// layout_desc is always "Key", while profile and key_id stay at their record defaults, so a row
// that is to be stored still needs its profile set by the caller.
KeyAssignmentRecord Row(int layer, int code, int type, int value, int value2 = 0, int value3 = 0,
                        std::string desc = "A") {
    KeyAssignmentRecord row;
    row.fn_layer = layer;
    row.key_code = code;
    row.layout_value = code;
    row.layout_desc = "Key";
    row.macro_type = type;
    row.macro_value = value;
    row.macro_value2 = value2;
    row.macro_value3 = value3;
    row.macro_desc = std::move(desc);
    return row;
}

// The key codes passed to the parser as existing on the keyboard. Tests rely on 200 being absent:
// an item with that code is dropped and counted in droppedUnknownKeys.
const std::set<int> kCodes = {4, 5, 6, 41, 224};

TEST(ProfileFile, DocumentAsWritten) {
    const std::vector<KeyAssignmentRecord> rows = {Row(1, 4, 2, 5, 2, 0, "LShift + B & <C>")};
    // The comparison is byte for byte, so attribute order, the CRLF after the declaration and the
    // lack of whitespace between elements are all part of the format. In attribute values the
    // quote, ampersand and less-than sign are escaped, while the greater-than sign in the caption
    // stays as it is.
    EXPECT_EQ(ProfileXml("Game \"1\"", rows),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<profile><profileinfo name=\"Game &quot;1&quot;\"/><key_macro><item fn_layer=\"1\" "
              "key_code=\"4\" layout_value=\"4\" layout_desc=\"Key\" macro_type=\"2\" macro_value=\"5\" "
              "macro_value2=\"2\" macro_value3=\"0\" macro_desc=\"LShift + B &amp; &lt;C>\""
              "/></key_macro></profile>");
}

TEST(ProfileFile, ReadBackKeepsEveryItemButMacrosAndDefaults) {
    // Five rows go in and three come back. rows[2] has macro_type 3 and no macro list is passed to
    // the parser, so it is dropped and counted. rows[3] has type 2, value 0 and an empty caption,
    // which reads as a key left at its default, so it disappears without being counted. rows[1]
    // shows that a multi-byte caption survives.
    const std::vector<KeyAssignmentRecord> rows = {
        Row(0, 4, 2, 4), Row(3, 5, 6, 105, 0, 0, "\xE9\x9F\xB3\xE9\x87\x8F"), Row(2, 6, 3, 7, 1, 5),
        Row(1, 41, 2, 0, 0, 0, ""), Row(0, 224, 12, 18)};
    const ProfileImport file = ParseProfileXml(ProfileXml("P", rows), kCodes);
    ASSERT_EQ(file.failure, ImportFailure::None);
    EXPECT_EQ(file.name, "P");
    EXPECT_EQ(file.rows, (std::vector<KeyAssignmentRecord>{rows[0], rows[1], rows[4]}));
    EXPECT_EQ(file.droppedMacros, 1);
    EXPECT_EQ(file.droppedUnknownKeys, 0);
}

MacroRecord Macro(int id, const std::string& name) {
    MacroRecord macro;
    macro.macro_id = id;
    macro.name = name;
    return macro;
}

// A macro id means something on one machine alone, so the caption written with the key decides.
// "Combo" with id 3 matches both ways and is kept. "Shout" arrives with id 12, which is not here,
// but the name fits one macro, so the value becomes 7. "Gone" carries id 3, yet macro 3 is called
// "Combo", so the key is dropped rather than bound to the wrong macro. "Twin" fits ids 8 and 9 and
// is dropped as ambiguous.
TEST(ProfileFile, MacroKeysKeepAMacroThatIsHereAndNameTheKeysThatLoseOne) {
    const std::vector<MacroRecord> here = {Macro(3, "Combo"), Macro(7, "Shout"), Macro(8, "Twin"),
                                           Macro(9, "Twin")};
    KeyAssignmentRecord sameMachine = Row(0, 4, 3, 3, 0, 2, "Combo");
    KeyAssignmentRecord otherId = Row(1, 5, 3, 12, 1, 0, "Shout");
    KeyAssignmentRecord otherName = Row(2, 6, 3, 3, 0, 0, "Gone");
    KeyAssignmentRecord twoOfThatName = Row(3, 41, 3, 20, 0, 0, "Twin");
    // Dropped macro keys are reported by key caption and layer. Row gives every key the same
    // caption, so these two get their own to be told apart in the report.
    otherName.layout_desc = "F";
    twoOfThatName.layout_desc = "Esc";
    const std::vector<KeyAssignmentRecord> rows = {sameMachine, otherId, otherName, twoOfThatName};
    const ProfileImport file = ParseProfileXml(ProfileXml("P", rows), kCodes, here);
    ASSERT_EQ(file.failure, ImportFailure::None);
    KeyAssignmentRecord otherIdHere = otherId;
    // The value is the one field the parser may rewrite; macro_value2, here 1, has to come through
    // unchanged.
    otherIdHere.macro_value = 7;
    EXPECT_EQ(file.rows, (std::vector<KeyAssignmentRecord>{sameMachine, otherIdHere}))
        << "the id and caption agree, or the caption names one macro here";
    EXPECT_EQ(file.droppedMacroKeys, (std::vector<KeyOnLayer>{{"F", 2}, {"Esc", 3}}))
        << "a macro not here, and a name two macros here share";
    EXPECT_EQ(file.droppedMacros, 2);
}

// Items are matched by layer and key code together. In the first case layer 1, key 4 appears with
// value 5 and later 7: the 7 wins but takes the place of the first item in the result. A later
// default erases the earlier pick instead of being ignored, and a dropped macro key does not block
// a later valid pick for the same key.
TEST(ProfileFile, TheLastItemForAKeyWins) {
    struct Case {
        const char* name;
        std::vector<KeyAssignmentRecord> items;
        std::vector<KeyAssignmentRecord> rows;
    };
    const Case cases[] = {
        {"two picks for one key",
         {Row(1, 4, 2, 5), Row(0, 5, 2, 6), Row(1, 4, 2, 7)},
         {Row(1, 4, 2, 7), Row(0, 5, 2, 6)}},
        {"a later default removes the pick", {Row(1, 4, 2, 5), Row(1, 4, 2, 0, 0, 0, "")}, {}},
        {"the same key on two layers stays twice",
         {Row(0, 4, 2, 5), Row(1, 4, 2, 6)},
         {Row(0, 4, 2, 5), Row(1, 4, 2, 6)}},
        {"a later pick replaces a dropped macro key",
         {Row(2, 6, 3, 99, 0, 0, "Gone"), Row(2, 6, 2, 5)},
         {Row(2, 6, 2, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileImport file = ParseProfileXml(ProfileXml("P", c.items), kCodes);
        ASSERT_EQ(file.failure, ImportFailure::None);
        EXPECT_EQ(file.rows, c.rows);
    }
}

struct HostileCase {
    const char* name;
    std::string text;
    ImportFailure failure;
    // Left at zero for refused documents, because a refusal must hand back no rows, even when
    // valid items came before the bad one.
    size_t rows = 0;
    // Items whose code is outside kCodes; they are counted whether or not the document as a whole
    // is accepted.
    int unknownKeys = 0;
};

std::string Item(const std::string& attributes) {
    return "<item " + attributes + "/>";
}
// Name and items are pasted in without escaping, unlike ProfileXml, so a case can hold text the
// writer would not produce.
std::string Doc(const std::string& items, const std::string& name = "P") {
    return "<?xml version=\"1.0\"?><profile><profileinfo name=\"" + name + "\"/><key_macro>" + items +
           "</key_macro></profile>";
}
// Ends with a space so that a case can append another attribute, such as macro_desc, directly.
const std::string kGood = "fn_layer=\"0\" key_code=\"4\" macro_type=\"2\" macro_value=\"5\" ";

TEST(ProfileFile, HostileDocuments) {
    std::string many;
    // The inclusive bound makes one item more than the limit. All of them name the same key, so
    // the limit has to count items as they stand in the file, not the keys left after duplicates
    // are merged.
    for (size_t i = 0; i <= kMaxProfileItems; ++i)
        many += Item(kGood);
    // The cut at 60 characters falls inside the opening key_macro tag. "0x1" starts with a valid
    // digit, so it is refused only if the whole attribute must be a number. The caption case uses
    // C0, a byte that cannot occur in UTF-8. A file whose items are all for unknown keys fails
    // with NoKnownKeys, whereas the entity case has no items at all and is accepted with zero
    // rows.
    const HostileCase cases[] = {
        {"empty", "", ImportFailure::NotXml},
        {"not XML", "hello, world", ImportFailure::NotXml},
        {"cut off", Doc(Item(kGood)).substr(0, 60), ImportFailure::NotXml},
        {"no profile element", "<?xml version=\"1.0\"?><other/>", ImportFailure::NoProfile},
        {"layer 9", Doc(Item("fn_layer=\"9\" key_code=\"4\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::BadItem},
        {"key code -1", Doc(Item("fn_layer=\"0\" key_code=\"-1\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::BadItem},
        {"a 20-digit number",
         Doc(Item("fn_layer=\"0\" key_code=\"4\" macro_type=\"2\" macro_value=\"12345678901234567890\"")),
         ImportFailure::BadItem},
        {"trailing junk", Doc(Item("fn_layer=\"0x1\" key_code=\"4\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::BadItem},
        {"unknown category", Doc(Item("fn_layer=\"0\" key_code=\"4\" macro_type=\"4\" macro_value=\"5\"")),
         ImportFailure::BadItem},
        {"media value out of range",
         Doc(Item("fn_layer=\"0\" key_code=\"4\" macro_type=\"6\" macro_value=\"5\"")),
         ImportFailure::BadItem},
        {"a good item then a bad one stores nothing",
         Doc(Item(kGood) + Item("fn_layer=\"4\" key_code=\"4\"")), ImportFailure::BadItem},
        {"caption not UTF-8", Doc(Item(kGood + "macro_desc=\"\xC0\xAF\"")), ImportFailure::BadItem},
        {"caption too long", Doc(Item(kGood + "macro_desc=\"" + std::string(200, 'x') + "\"")),
         ImportFailure::BadItem},
        {"name too long", Doc(Item(kGood), std::string(300, 'n')), ImportFailure::BadName},
        {"too many items", Doc(many), ImportFailure::TooManyItems},
        {"only keys this model lacks",
         Doc(Item("fn_layer=\"0\" key_code=\"200\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::NoKnownKeys, 0, 1},
        {"a key this model lacks is dropped, the rest kept",
         Doc(Item(kGood) + Item("fn_layer=\"1\" key_code=\"200\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::None, 1, 1},
        {"missing attributes read as 0", Doc(Item("key_code=\"4\" macro_type=\"2\" macro_value=\"5\"")),
         ImportFailure::None, 1},
        {"an entity bomb is not expanded",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<profile><profileinfo name=\"&b;\"/></profile>",
         ImportFailure::None},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileImport file = ParseProfileXml(c.text, kCodes);
        EXPECT_EQ(file.failure, c.failure);
        EXPECT_EQ(file.rows.size(), c.rows);
        EXPECT_EQ(file.droppedUnknownKeys, c.unknownKeys);
    }
}

// Gives each test a fresh database file with one active profile, id 1, and a scratch folder for
// profile files. KeyboardDB is a single shared instance, so the destructor closes it before the
// next test opens its own file.
class ProfileStore : public ::testing::Test {
protected:
    ProfileStore() {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        (void)db.DeleteDatabaseFile("exchange-test");
        EXPECT_TRUE(db.OpenForDevice("exchange-test"));
        ProfileRecord record;
        record.name = "Profile 1";
        // The id is checked because the tests use the literal 1 for the profile that existed
        // beforehand and expect imported profiles to get 2 or more.
        EXPECT_EQ(db.AddProfile(record), 1);
        (void)db.SetActiveProfile(1);
        folder = DataFolder() / "exchange";
        std::filesystem::create_directories(folder);
    }
    ~ProfileStore() override { (void)db.Close(); }
    int Profiles() {
        std::vector<ProfileRecord> list;
        return db.ListProfiles(list);
    }
    KeyboardDB& db = KeyboardDB::Instance();
    std::filesystem::path folder;
};

TEST_F(ProfileStore, ExportThenImportGivesANewProfileWithTheSameRows) {
    const std::vector<KeyAssignmentRecord> rows = {Row(0, 4, 2, 5, 2), Row(1, 5, 6, 105),
                                                   Row(3, 224, 12, 18)};
    // Row leaves the profile unset, so the copies are assigned to profile 1 before storing. The
    // export then works from rows listed back out of the database, not from these.
    std::vector<KeyAssignmentRecord> stored = rows;
    for (auto& row : stored)
        row.profile = 1;
    db.AddKeyAssignments(stored);
    std::vector<KeyAssignmentRecord> listed;
    (void)db.ListProfileKeyAssignments(1, listed);

    const std::filesystem::path path = folder / "game.xml";
    // A link planted under the name the temporary file once had is never written through.
    const std::filesystem::path victim = folder / "victim.txt";
    test::WriteFile(victim, "someone else's file");
    std::filesystem::create_symlink(victim, folder / ("game.xml.part" + std::to_string(::getpid())));
    ASSERT_TRUE(WriteTextFileAtomically(path, ProfileXml("Game", listed)));
    EXPECT_EQ(test::ReadFile(victim), "someone else's file");
    // Removing a symbolic link does not touch its target, so the victim file needs a removal of
    // its own.
    std::filesystem::remove(folder / ("game.xml.part" + std::to_string(::getpid())));
    std::filesystem::remove(victim);
    const ProfileImport file = ReadProfileFile(path, kCodes);
    ASSERT_EQ(file.failure, ImportFailure::None);
    // The result is the new profile's id, or 0 when nothing was stored. Profile 1 already exists,
    // hence at least 2.
    const int id = StoreImportedProfile(db, file, "icon");
    ASSERT_GE(id, 2);
    std::vector<KeyAssignmentRecord> imported;
    ASSERT_EQ(db.ListProfileKeyAssignments(id, imported), 3);
    for (size_t i = 0; i < imported.size(); ++i) {
        SCOPED_TRACE(i);
        // A copy may differ from its source in two fields: the owning profile and the row's own
        // key_id. Taking those two from the expected values lets whole-record equality cover
        // everything else. The pairing by index relies on both profiles being listed in the same
        // order.
        KeyAssignmentRecord expected = listed[i];
        expected.profile = id;
        expected.key_id = imported[i].key_id;
        EXPECT_EQ(imported[i], expected);
    }
    std::string name;
    ASSERT_TRUE(db.GetProfileName(id, name));
    EXPECT_EQ(name, "Game");
    std::string value;
    EXPECT_TRUE(db.GetConfigValue(id, "enable_light", value)) << "the default configuration came with it";
    EXPECT_EQ(db.GetActiveProfile(), 1) << "storing alone changes no active flag";
}

TEST_F(ProfileStore, AFailedImportStoresNothing) {
    ProfileImport bad;
    // Setting the failure alone is enough: the store step looks at it first and returns 0 without
    // adding a profile or moving the active flag.
    bad.failure = ImportFailure::BadItem;
    EXPECT_EQ(StoreImportedProfile(db, bad, "icon"), 0);
    EXPECT_EQ(Profiles(), 1);
    EXPECT_EQ(db.GetActiveProfile(), 1);
}

TEST_F(ProfileStore, TooLargeAndMissingFilesAreRefusedUnread) {
    const std::filesystem::path big = folder / "big.xml";
    {
        // The inner block closes the stream, so the full size is on disk before the read. A
        // well-formed document comes first and XML allows trailing spaces, which leaves the size,
        // just over 10 MiB, as the reason for refusal.
        std::ofstream out(big, std::ios::binary);
        out << Doc("");
        out << std::string(10 * 1024 * 1024, ' ');
    }
    EXPECT_EQ(ReadProfileFile(big, kCodes).failure, ImportFailure::TooLarge);
    EXPECT_EQ(ReadProfileFile(folder / "none.xml", kCodes).failure, ImportFailure::Unreadable);
    EXPECT_EQ(ReadProfileFile(folder, kCodes).failure, ImportFailure::Unreadable) << "a folder";
}

TEST_F(ProfileStore, AWriteIntoAMissingFolderFailsAndLeavesNothing) {
    EXPECT_FALSE(WriteTextFileAtomically(folder / "missing" / "p.xml", "x"));
    EXPECT_FALSE(WriteTextFileAtomically({}, "x"));
    const std::filesystem::path path = folder / "keep.xml";
    ASSERT_TRUE(WriteTextFileAtomically(path, "old"));
    // The second write goes to an existing file and must replace its content, not fail or append.
    ASSERT_TRUE(WriteTextFileAtomically(path, "new"));
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "new");
}

} // namespace
} // namespace kivo

// --- the per-application rules that travel with a profile ---

namespace kivo {
namespace {

// Includes one valid key item, so a refused rule can be seen to take the good row down with it.
std::string DocWithRules(const std::string& rules) {
    return "<?xml version=\"1.0\"?><profile><profileinfo name=\"P\"/><key_macro>" + Item(kGood) +
           "</key_macro>" + rules + "</profile>";
}

TEST(ProfileFile, RulesAreWrittenAfterTheKeysAndReadBack) {
    // With no key rows the writer still emits an empty key_macro element, and the rules follow it.
    // A true otherwise is written as "1"; programs keep their order.
    const ProfileAppRules apps{.programs = {"xterm", "org.gnome.Terminal"}, .otherwise = true};
    const std::string text = ProfileXml("P", {}, apps);
    EXPECT_NE(text.find("<key_macro/><app_rules otherwise=\"1\"><rule program=\"xterm\"/>"
                        "<rule program=\"org.gnome.Terminal\"/></app_rules></profile>"),
              std::string::npos)
        << text;
    EXPECT_EQ(ParseProfileXml(text, kCodes).apps, apps);
    EXPECT_EQ(ProfileXml("P", {}).find("app_rules"), std::string::npos) << "no rules, no element";
}

TEST(ProfileFile, HostileRulesRefuseTheWholeFile) {
    std::string many = "<app_rules>";
    // One rule over the limit, each with a different name, so that merging duplicates could not
    // bring the count back within it.
    for (size_t i = 0; i <= kMaxAppRules; ++i)
        many += "<rule program=\"p" + std::to_string(i) + "\"/>";
    many += "</app_rules>";
    // Leniency covers structure: a missing or empty app_rules element and unknown children are
    // accepted, and spaces around a name are trimmed. A rule without a usable program name refuses
    // the file. The control character is written as a character reference, so it becomes a real
    // newline only once the XML is parsed, and the check must work on the parsed value.
    struct Case {
        const char* name;
        std::string rules;
        ImportFailure failure;
        ProfileAppRules apps;
    } const cases[] = {
        {"no element (an older file)", "", ImportFailure::None, {}},
        {"empty element", "<app_rules/>", ImportFailure::None, {}},
        {"names trimmed",
         "<app_rules otherwise=\"0\"><rule program=\" gimp \"/></app_rules>",
         ImportFailure::None,
         {.programs = {"gimp"}}},
        {"unknown children skipped",
         "<app_rules><other/><rule program=\"a\"/></app_rules>",
         ImportFailure::None,
         {.programs = {"a"}}},
        {"empty program", "<app_rules><rule program=\"\"/></app_rules>", ImportFailure::BadRule, {}},
        {"missing program", "<app_rules><rule/></app_rules>", ImportFailure::BadRule, {}},
        {"control character",
         "<app_rules><rule program=\"a&#10;b\"/></app_rules>",
         ImportFailure::BadRule,
         {}},
        {"too long",
         "<app_rules><rule program=\"" + std::string(kMaxAppRuleChars + 1, 'x') + "\"/></app_rules>",
         ImportFailure::BadRule,
         {}},
        {"bad flag", "<app_rules otherwise=\"yes\"/>", ImportFailure::BadRule, {}},
        {"too many", many, ImportFailure::BadRule, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileImport file = ParseProfileXml(DocWithRules(c.rules), kCodes);
        EXPECT_EQ(file.failure, c.failure);
        EXPECT_EQ(file.apps, c.apps);
        // The document holds one good key item, so the count is 1 when accepted and 0 when a rule
        // is refused.
        EXPECT_EQ(file.rows.size(), c.failure == ImportFailure::None ? 1u : 0u);
    }
}

// Program names are compared without regard to case, so the imported "XTerm" meets the stored
// "xterm" and profile 2 keeps it, while "gimp" is new and goes to 7. The fallback was
// kLeaveProfile, so the import may claim it for 7; the next import, for profile 8, finds it taken
// and leaves it. RulesOfProfile is the reverse view: it picks one profile's programs and tells
// whether the fallback points to it.
TEST(AppProfileStore, ImportedRulesNeverOverrideTheStoredOnes) {
    const AppProfileRules stored{.rules = {{"xterm", 2}}, .otherwise = kLeaveProfile};
    const AppProfileRules merged =
        MergeImportedRules(stored, {.programs = {"XTerm", "gimp"}, .otherwise = true}, 7);
    EXPECT_EQ(merged, (AppProfileRules{.rules = {{"xterm", 2}, {"gimp", 7}}, .otherwise = 7}));
    EXPECT_EQ(MergeImportedRules(merged, {.programs = {}, .otherwise = true}, 8).otherwise, 7);
    EXPECT_EQ(RulesOfProfile(merged, 7), (ProfileAppRules{.programs = {"gimp"}, .otherwise = true}));
    EXPECT_EQ(RulesOfProfile(merged, 2), (ProfileAppRules{.programs = {"xterm"}, .otherwise = false}));
}

TEST_F(ProfileStore, RulesTravelWithTheProfileFile) {
    ASSERT_TRUE(
        StoreAppProfileRules(db, {.rules = {{"xterm", 1}, {"firefox", 1}}, .otherwise = kLeaveProfile}));
    const std::filesystem::path path = folder / "rules.xml";
    AppProfileRules rules;
    ASSERT_TRUE(ReadAppProfileRules(db, rules));
    // The file carries program names without profile ids; on import they are tied to whatever id
    // the new profile gets.
    ASSERT_TRUE(WriteTextFileAtomically(path, ProfileXml("Game", {}, RulesOfProfile(rules, 1))));

    // On another machine where firefox already has a rule of its own.
    ASSERT_TRUE(StoreAppProfileRules(db, {.rules = {{"firefox", 1}}, .otherwise = kLeaveProfile}));
    // The previous store replaced the whole rule set, so xterm is free again and goes to the new
    // profile, while firefox stays with profile 1. The file has no key items, which does not stop
    // the import.
    const int id = StoreImportedProfile(db, ReadProfileFile(path, kCodes), "icon");
    ASSERT_GE(id, 2);
    ASSERT_TRUE(ReadAppProfileRules(db, rules));
    EXPECT_EQ(rules, (AppProfileRules{.rules = {{"firefox", 1}, {"xterm", id}}, .otherwise = kLeaveProfile}));
}

} // namespace
} // namespace kivo
