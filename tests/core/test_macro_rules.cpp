// Macro page rules: list captions, new names, typed delays, step captions and names, and
// whether a macro still fits in the keyboard's area (real database file).
#include "core/MacroRules.h"
#include "core/MacroUploader.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(MacroRules, ListCaptions) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The default word becomes the first text, and everything from "Copy" on becomes a space and
    // the second text. "M1 Copy" keeps its own space before "Copy", which gives two spaces in "M1
    // C". "Customer" shows that the word is matched as a plain prefix.
    const Case cases[] = {
        {"Custom 3", "X 3"},
        {"M1 Copy", "M1  C"},
        {"\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89"
         "5",
         "X5"}, // 自定义5: three characters dropped
        {"\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89"
         "5\xE5\xA4\x8D\xE5\x88\xB6",
         "X5 C"}, // ...复制
        {"Custom Copy", "X  C"},
        {"Copy of M1 Copy", " C"}, // the part before the first "Copy"
        {"M2", "M2"},
        {"Customer", "Xer"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(MacroListCaption(c.stored, "X", "C"), c.shown);
    }
}

TEST(MacroRules, NewNameTakesTheFirstFreeNumber) {
    // Gaps are filled first: 1 and 3 are taken, so 2 comes before 4.
    EXPECT_EQ(NewMacroName({"X 1", "X 3"}, "X"), "X 2");
    EXPECT_EQ(NewMacroName({}, "X"), "X 1");
    EXPECT_EQ(NewMacroName({"X 1", "X 2"}, "X"), "X 3");
}

TEST(MacroRules, TypedDelays) {
    // Results stay within 1 to 10000. Text that is not wholly a number gives 1, so "12x" is not
    // read as 12. The twenty-digit values are beyond 64 bits and still have to land on the limit
    // of their own side.
    const std::pair<const char*, int> cases[] = {
        {"0", 1},
        {"-5", 1},
        {"", 1},
        {"abc", 1},
        {"12x", 1},
        {"99999", 10000},
        {"10000", 10000},
        {"250", 250},
        {"99999999999999999999", 10000},
        {"-99999999999999999999", 1},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StepDelayOf(text), value);
    }
}

TEST(MacroRules, CharactersNotBytes) {
    // The first character takes three bytes in UTF-8. Dropping two characters removes it and one
    // of the two spaces; counting bytes would cut it apart.
    EXPECT_EQ(DropCharacters("\xE2\x86\x93  A", 2), " A");
    EXPECT_EQ(DropCharacters("\xE8\x87\xAA\xE5\xAE\x9A", 1), "\xE5\xAE\x9A");
    // Asking for more characters than there are gives an empty text and must not run past the end.
    EXPECT_EQ(DropCharacters("ab", 5), "");
}

TEST(MacroRules, StepCaptionsAndKeyNames) {
    EXPECT_EQ(KeyStepCaption(true, 0x41), "\xE2\x86\x93  A");
    EXPECT_EQ(KeyStepCaption(false, 0xA0), "\xE2\x86\x91  Shift");
    EXPECT_EQ(MouseStepCaption(true, 16), "\xE2\x86\x93  Forward");
    EXPECT_EQ(PauseCaption(250), "250 ms");
    EXPECT_EQ(VirtualKeyOfName("a"), 0x41);
    EXPECT_EQ(VirtualKeyOfName("F5"), 0x74);
    // The lookup ignores case and returns the same code, 0xA0, that the caption above shows as
    // Shift. Unknown and empty names give 0.
    EXPECT_EQ(VirtualKeyOfName("shift"), 0xA0);
    EXPECT_EQ(VirtualKeyOfName("no such key"), 0);
    EXPECT_EQ(VirtualKeyOfName(""), 0);
}

class MacroRoom : public ::testing::Test {
protected:
    MacroRoom() {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        (void)db.DeleteDatabaseFile("macro-rules");
        EXPECT_TRUE(db.OpenForDevice("macro-rules"));
    }
    ~MacroRoom() override { (void)db.Close(); }
    static MacroStepRecord Key(bool down) {
        MacroStepRecord step;
        // Type 2 is a press and type 3 a release of the same key.
        step.type = down ? 2 : 3;
        step.value = 0x41;
        step.delay_time = 10;
        return step;
    }
    KeyboardDB& db = KeyboardDB::Instance();
};

TEST_F(MacroRoom, TheBudgetIsTheImageSizeWithAppendedReleases) {
    const int first = db.AddMacro("M1");
    const int second = db.AddMacro("M2");
    db.AddMacroSteps(NumberedSteps(first, {Key(true), Key(false)}));
    // Image: 8 + 4 (table) + 12 (M1); M2 with one press takes 4 + 8 (its release is appended).
    EXPECT_TRUE(MacrosFitInArea(db, 36, second, {Key(true)}));
    EXPECT_FALSE(MacrosFitInArea(db, 35, second, {Key(true)}));
    EXPECT_TRUE(MacrosFitInArea(db, 0, second, {Key(true)})) << "an unknown area refuses nothing";
    // 8 + 4 + 12 = 24: the steps tried for M2 were measured but not stored.
    EXPECT_EQ(StoredMacroImage(db, 36).bytes.size(), 24u);
}

} // namespace
} // namespace kivo
