/*
 * Checks how interface texts are looked up by language, section and number, using small .lan files
 * written into a temporary program folder. A fixture test writes its files and picks a language,
 * and LanguageText then answers from the file named after the language number, next from 1033.lan,
 * and last with an empty string. The program folder and the current language are shared by the
 * whole process, so the fixture sets the folder before each test and resets both afterwards. The
 * last test works without the fixture and reads the data folder's files by path.
 */
#include "platform/Paths.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace kivo {
namespace {

namespace fs = std::filesystem;

class LanguageTextTest : public testing::Test {
protected:
    void SetUp() override { SetProgramFolder(env.Root()); }
    void TearDown() override {
        // Both settings outlive the fixture object. Without the reset a later test would start
        // with this test's folder and language.
        SetProgramFolder({});
        SetCurrentLanguage(1033);
    }
    test::TempEnv env;
};

TEST_F(LanguageTextTest, LooksUpByLanguageSectionAndId) {
    test::WriteFile(
        env.Root() / "language/1033.lan",
        "; comment\n[KB.DIALOG]\n65=Profile\n66=Semi; colon stays\n67=Two\\nlines\n[OEM]\n65=Other\n");
    test::WriteFile(env.Root() / "language/2052.lan", "[KB.DIALOG]\n65=配置\n");
    SetCurrentLanguage(1033);
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "Profile");
    EXPECT_EQ(LanguageText("KB.DIALOG", 66), "Semi; colon stays");
    EXPECT_EQ(LanguageText("KB.DIALOG", 67), "Two\nlines");
    EXPECT_EQ(LanguageText("OEM", 65), "Other");
    EXPECT_EQ(LanguageText("KB.DIALOG", 99), "") << "missing key";
    EXPECT_EQ(LanguageText("NOPE", 65), "") << "missing section";
    SetCurrentLanguage(2052);
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "配置");
    SetCurrentLanguage(1031);
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "Profile") << "missing file: English";
    EXPECT_EQ(LanguageText("KB.DIALOG", 99), "") << "missing in English too";
}

// The text is 120 characters of 3 bytes, 360 in all. The result stops at 86 * 3 = 258 bytes,
// before the 87th character rather than inside it.
TEST_F(LanguageTextTest, LongTextsAreCutAtACharacterBoundary) {
    std::string longText;
    for (int i = 0; i < 120; ++i)
        longText += "中"; // 360 bytes
    test::WriteFile(env.Root() / "language/1033.lan", "[KB.DIALOG]\n1=" + longText + "\n2=after\n");
    const std::string text = LanguageText("KB.DIALOG", 1);
    EXPECT_EQ(text.size(), 258u) << "86 whole characters";
    EXPECT_EQ(LanguageText("KB.DIALOG", 2), "after") << "a long line does not disturb the next";
}

// One bad line costs only itself: the lines around it keep their texts, and a text the
// translation lacks (or has only on a bad line) comes from the English file.
TEST_F(LanguageTextTest, MalformedLineCostsOnlyItself) {
    test::WriteFile(env.Root() / "language/1033.lan", "[KB.DIALOG]\n65=Profile\n66=Add Profile\n");
    test::WriteFile(env.Root() / "language/2052.lan",
                    "[KB.DIALOG]\n65=配置文件\nthis line has no equals sign\n67=管理\n");
    SetCurrentLanguage(2052);
    // Capturing starts before the first lookup, since the report on the bad line can come as soon
    // as 2052.lan is read.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "配置文件");
    EXPECT_EQ(LanguageText("KB.DIALOG", 67), "管理");
    EXPECT_EQ(LanguageText("KB.DIALOG", 66), "Add Profile");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("2052.lan"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("2052.lan"), printed.rfind("2052.lan")) << "reported once";
}

// Texts are read once per version of a file: a file written again (even to the same size) is
// read again, and one removed falls back to English.
TEST_F(LanguageTextTest, ARewrittenFileIsReadAgain) {
    const fs::path chinese = env.Root() / "language/2052.lan";
    test::WriteFile(env.Root() / "language/1033.lan", "[KB.DIALOG]\n65=Profile\n");
    test::WriteFile(chinese, "[KB.DIALOG]\n65=配置\n");
    SetCurrentLanguage(2052);
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "配置");
    // Both texts take 6 bytes, so the size cannot reveal the change. Two quick writes may also
    // share a time stamp, which is why the time is moved on by hand.
    const auto written = fs::last_write_time(chinese);
    test::WriteFile(chinese, "[KB.DIALOG]\n65=方案\n"); // same size
    fs::last_write_time(chinese, written + std::chrono::seconds(1));
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "方案");
    test::WriteFile(chinese, "[KB.DIALOG]\n65=新的方案\n");
    fs::last_write_time(chinese, written + std::chrono::seconds(2));
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "新的方案");
    fs::remove(chinese);
    EXPECT_EQ(LanguageText("KB.DIALOG", 65), "Profile");
}

// Every shipped language file parses and has the same ids as the English one.
TEST(ShippedLanguages, SameIdsInEveryLanguage) {
    const fs::path folder = fs::path(KIVO_DATA_DIR) / "language";
    auto idsOf = [](const fs::path& file) {
        std::set<int> ids;
        // An id counts as present when its text is not empty, so an empty text and an absent id
        // look the same here.
        for (int id = 0; id < 3000; ++id)
            if (!LanguageTextFromFile(file.string(), "KB.DIALOG", id).empty())
                ids.insert(id);
        return ids;
    };
    if (!fs::exists(folder / "1033.lan"))
        GTEST_SKIP() << "language files not shipped yet";
    const std::set<int> english = idsOf(folder / "1033.lan");
    // Without this, files that all yielded no texts would compare as equal below.
    EXPECT_GT(english.size(), 0u);
    for (int language : {2052, 1028}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(idsOf(folder / (std::to_string(language) + ".lan")), english);
    }
}

} // namespace
} // namespace kivo
