#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts in its own environment with
// no settings file left by another.
class SettingsStoreTest : public testing::Test {
protected:
    test::TempEnv env;
};

TEST_F(SettingsStoreTest, FirstReadCreatesTheFileAndGivesDefaults) {
    ASSERT_FALSE(fs::exists(SettingsFilePath()));
    EXPECT_EQ(ReadSettingInt("exit_mode"), 0);
    EXPECT_TRUE(fs::exists(SettingsFilePath()));
    EXPECT_EQ(ReadSettingText("theme_bkg"), "");
}

TEST_F(SettingsStoreTest, WritesNeedAnExistingFile) {
    // The failed write must also leave no file behind, otherwise the later success would not show
    // that the read made the difference.
    EXPECT_FALSE(WriteSettingText("exit_mode", "1"));
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    EXPECT_EQ(ReadSettingInt("exit_mode"), 0); // creates it
    EXPECT_TRUE(WriteSettingText("exit_mode", "1"));
    EXPECT_EQ(ReadSettingInt("exit_mode"), 1);
}

TEST_F(SettingsStoreTest, DeviceTypeNeverCreatesTheFile) {
    EXPECT_EQ(ReadDeviceType(), 0);
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    // Called for its side effect: it creates the file, which the write below needs and which
    // ReadDeviceType did not do.
    ReadSettingInt("x");
    EXPECT_TRUE(WriteDeviceType(102));
    EXPECT_EQ(ReadDeviceType(), 102);
    // The device type is an ordinary entry stored as text, so the general reader sees it too.
    EXPECT_EQ(ReadSettingText("DeviceType"), "102");
}

// A settings file that cannot be read or written (a folder in its place, a dangling link, a
// device) never undoes the choice of keyboard during the session, and the failure is told
// once, not at every write.
TEST_F(SettingsStoreTest, ChosenModelOutlivesABrokenSettingsFile) {
    struct Row {
        const char* name;
        void (*breakFile)(const fs::path& file);
        int told; // a dangling link reads as a file never written: nothing to tell
    };
    const Row rows[] = {
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }, 1},
        {"a dangling link", [](const fs::path& file) { fs::create_symlink(file.string() + ".gone", file); },
         0},
        {"a device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempEnv own;
        fs::create_directories(SettingsFilePath().parent_path());
        row.breakFile(SettingsFilePath());
        int told = 0;
        SetSettingsProblemListener([&told] { ++told; });
        EXPECT_EQ(ReadDeviceType(), 0);
        EXPECT_FALSE(WriteDeviceType(102)) << "the file cannot keep it";
        EXPECT_EQ(ReadDeviceType(), 102);
        EXPECT_FALSE(WriteDeviceType(103));
        EXPECT_EQ(ReadDeviceType(), 103);
        EXPECT_EQ(told, row.told);
        SetSettingsProblemListener({});
    }
}

// A write replaces the file's content, not the user's arrangement of it: a symbolic link stays
// a link (its target gets the values) and the file keeps its mode.
TEST_F(SettingsStoreTest, WritesKeepALinkAndTheFilesMode) {
    const fs::path real = env.Root() / "elsewhere" / "kept.ini";
    fs::create_directories(real.parent_path());
    test::WriteFile(real, "exit_mode=0\n");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    fs::create_directories(SettingsFilePath().parent_path());
    fs::create_symlink(real, SettingsFilePath());

    ASSERT_TRUE(WriteSettingText("exit_mode", "1"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(SettingsFilePath())));
    EXPECT_EQ(fs::read_symlink(SettingsFilePath()), real);
    EXPECT_NE(test::ReadFile(real).find("exit_mode=1"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator{}), 1)
        << "no temporary file left";
    EXPECT_EQ(ReadSettingInt("exit_mode"), 1);
}

// A settings file that cannot be used is news for the user, once; a file not written yet is not.
TEST_F(SettingsStoreTest, AnUnusableFileIsReportedOnce) {
    int told = 0;
    SetSettingsProblemListener([&told] { ++told; });
    EXPECT_FALSE(WriteSettingText("exit_mode", "1")) << "never written yet";
    EXPECT_EQ(ReadSettingInt("exit_mode"), 0); // creates it
    EXPECT_TRUE(WriteSettingText("exit_mode", "1"));
    EXPECT_EQ(told, 0);

    fs::remove(SettingsFilePath());
    // A folder cannot be opened as a settings file by any user, so this case works for root as
    // well, unlike one built on permissions.
    fs::create_directories(SettingsFilePath()); // a folder where the file belongs
    EXPECT_EQ(ReadSettingInt("exit_mode"), 0);
    EXPECT_EQ(ReadSettingText("theme_bkg"), "");
    EXPECT_FALSE(WriteSettingText("exit_mode", "1"));
    // Two reads and a write have failed since the folder took the file's place, and the listener
    // heard of it once.
    EXPECT_EQ(told, 1);
    // The listener is kept outside this test and holds a reference to a local counter, so it has
    // to go before the counter does.
    SetSettingsProblemListener({});
}

TEST_F(SettingsStoreTest, LongAndAwkwardValuesSurvive) {
    ReadSettingInt("x");
    // Eleven characters of folder, 289 of name and four of extension make the 304 checked below.
    const std::string longPath = "/home/user/" + std::string(289, 'p') + ".png";
    ASSERT_EQ(longPath.size(), 304u);
    // Line breaks and carriage returns would split or trim an entry in a file read line by line,
    // and the backslash and equals sign could be taken for syntax; all must come back unchanged,
    // as must text beyond ASCII.
    const std::string awkward = "line one\nline two\\with backslash=and equals\r\n中文 背景";
    ASSERT_TRUE(WriteSettingText("theme_bkg", longPath));
    ASSERT_TRUE(WriteSettingText("theme_bkg_gif", awkward));
    EXPECT_EQ(ReadSettingText("theme_bkg"), longPath);
    EXPECT_EQ(ReadSettingText("theme_bkg_gif"), awkward);
    // Other values are kept when one changes.
    ASSERT_TRUE(WriteSettingText("theme_bkg", ""));
    EXPECT_EQ(ReadSettingText("theme_bkg_gif"), awkward);
}

// Three outcomes to keep apart: 0 when the file is usable but holds no value, the stored id when
// there is one, and 2052 when the file cannot be read. Other integer settings have no such
// fallback and give 0 in that last case.
TEST_F(SettingsStoreTest, LanguageIdRules) {
    EXPECT_EQ(ReadLanguageId(), 0) << "fresh system: no value";
    EXPECT_TRUE(WriteLanguageId(1028));
    EXPECT_EQ(ReadLanguageId(), 1028);
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the unreadable-file case needs a normal user";
    chmod(SettingsFilePath().c_str(), 0);
    EXPECT_EQ(ReadLanguageId(), 2052);
    EXPECT_EQ(ReadSettingInt("exit_mode"), 0);
}

TEST_F(SettingsStoreTest, UncreatableFileGivesTheLanguageFallback) {
    // A file where the settings folder should be: the store cannot be created.
    test::WriteFile(env.ConfigHome() / ProductName(), "not a folder");
    EXPECT_EQ(ReadLanguageId(), 2052);
    EXPECT_FALSE(WriteLanguageId(1033));
}

TEST_F(SettingsStoreTest, DeleteRemovesOnlyThatValue) {
    ReadSettingInt("x");
    ASSERT_TRUE(WriteSettingText("a", "1"));
    ASSERT_TRUE(WriteSettingText("b", "2"));
    ASSERT_TRUE(DeleteSetting("a"));
    EXPECT_EQ(ReadSettingText("a"), "");
    EXPECT_EQ(ReadSettingText("b"), "2");
}

TEST(SettingsParsing, NumbersAndLines) {
    struct Case {
        const char* name;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"plain", "1033", 1033},    {"negative", "-5", -5}, {"leading digits", "12abc", 12},
        {"not a number", "abc", 0}, {"empty", "", 0},       {"too large", "99999999999", 0},
        {"blank first", " 7", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseLeadingInt(c.text), c.expected);
    }
    const auto values = ParseSettings("# comment\n[section]\nLCID=2052\r\nbad line\n=novalue\nx=a=b\n");
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("LCID"), "2052");
    EXPECT_EQ(values.at("x"), "a=b");
    // Written by hand with blanks round "=": the same key and value.
    const auto spaced = ParseSettings("update_url = http://127.0.0.1:8000/x \n\tLCID\t=\t1033\n  = 5\n");
    EXPECT_EQ(spaced.size(), 2u);
    EXPECT_EQ(spaced.at("update_url"), "http://127.0.0.1:8000/x");
    EXPECT_EQ(spaced.at("LCID"), "1033");
    // Values whose own blanks matter survive a round trip.
    for (const std::string value : {" lead", "trail ", "\tboth\t", " ", "a\\ ", "mid dle"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ParseSettings(FormatSettings({{"k", value}})).at("k"), value);
    }
}

} // namespace
} // namespace kivo
