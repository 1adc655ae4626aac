/*
 * Checks the conversions between key numberings and names: usage to name, modifier to mask bit,
 * Windows virtual key to usage, function code to name, and captured key to caption. Most are
 * tables of rows walked by one loop, with the row's key in the failure message. The rows cover the
 * ends of each range and the numbers just outside it, where the functions return 0, an empty name
 * or the input itself. Only the macro caption test needs the language fixture, since the other
 * names are expected as fixed text.
 */
#include "catalog/KeyCodes.h"
#include "platform/VirtualKeys.h"

#include "LanguageFixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(UsageNameTest, NamesTheTableAndNothingElse) {
    // Left and right modifiers share one name, so 224 and 228 are both "Ctrl". Gaps such as 50, 98
    // to 100 and 116, and the invalid -1, give an empty name. A usage can therefore be valid and
    // still have no name: VK_DECIMAL maps to 99, which is unnamed here.
    const struct {
        int usage;
        const char* name;
    } rows[] = {
        {4, "A"},          {29, "Z"},         {30, "1"},     {38, "9"},        {39, "0"},      {40, "Enter"},
        {41, "Esc"},       {42, "Backspace"}, {43, "Tab"},   {44, "Space"},    {45, "-"},      {46, "="},
        {47, "["},         {48, "]"},         {49, "\\"},    {51, ";"},        {52, "'"},      {53, "~"},
        {54, ","},         {55, "."},         {56, "/"},     {57, "CapsLock"}, {58, "F1"},     {69, "F12"},
        {70, "Print"},     {71, "Scroll"},    {72, "Pause"}, {73, "Insert"},   {74, "Home"},   {75, "PgUp"},
        {76, "Delete"},    {77, "End"},       {78, "PgDn"},  {79, "\u2192"},   {80, "\u2190"}, {81, "\u2193"},
        {82, "\u2191"},    {83, "Num Lock"},  {84, "Num /"}, {85, "Num *"},    {86, "Num -"},  {87, "Num +"},
        {88, "Num Enter"}, {89, "Num 1"},     {97, "Num 9"}, {101, "App"},     {104, "F13"},   {115, "F24"},
        {175, "Fn"},       {224, "Ctrl"},     {228, "Ctrl"}, {225, "Shift"},   {229, "Shift"}, {226, "Alt"},
        {230, "Alt"},      {227, "Win"},      {231, "Win"},  {0, ""},          {3, ""},        {50, ""},
        {98, ""},          {99, ""},          {100, ""},     {116, ""},        {200, ""},      {240, ""},
        {255, ""},         {-1, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UsageName(row.usage), row.name) << "usage " << row.usage;
}

TEST(ModifierBitTest, ModifiersGiveTheirBitOthersPassThrough) {
    // The bit is 1 shifted left by usage - 224, so 229 gives 1 << 5 = 0x20. The neighbours 223 and
    // 232 come back unchanged, which means the result alone does not tell a bit from a usage: a
    // caller has to know that the input was a modifier.
    const int rows[][2] = {{224, 0x01}, {225, 0x02}, {226, 0x04}, {227, 0x08}, {228, 0x10}, {229, 0x20},
                           {230, 0x40}, {231, 0x80}, {223, 223},  {232, 232},  {4, 4},      {0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(ModifierBit(row[0]), row[1]) << row[0];
    // The way back accepts exactly one bit. 0x03 has two, for left Ctrl and left Shift, and gives
    // 0 just as an empty mask does.
    EXPECT_EQ(ModifierUsageOfBit(0x20), 229);
    EXPECT_EQ(ModifierUsageOfBit(0x03), 0);
    EXPECT_EQ(ModifierUsageOfBit(0), 0);
}

TEST(VirtualKeyToUsageTest, MapsTheKeysOfTheTable) {
    // Letters run in step, so 0x5A is 25 after 0x41 and gives 4 + 25 = 29. Digits do not, as "0"
    // has the lowest key code but usage 39, after "9". Function keys break after F12: 0x7B gives
    // 69, but 0x7C gives 104. The generic Shift, Ctrl and Alt codes name no side and give 0. Codes
    // above 255 are accepted too, and 301 and 302 map in reverse order, to 236 and 235.
    const struct {
        const char* name;
        int vk;
        int usage;
    } rows[] = {
        {"A", 0x41, 4},
        {"Z", 0x5A, 29},
        {"1", 0x31, 30},
        {"9", 0x39, 38},
        {"0", 0x30, 39},
        {"VK_RETURN", VK_RETURN, 40},
        {"VK_ESCAPE", VK_ESCAPE, 41},
        {"VK_BACK", VK_BACK, 42},
        {"VK_TAB", VK_TAB, 43},
        {"VK_SPACE", VK_SPACE, 44},
        {"VK_OEM_MINUS", VK_OEM_MINUS, 45},
        {"VK_OEM_PLUS", VK_OEM_PLUS, 46},
        {"VK_OEM_4", VK_OEM_4, 47},
        {"VK_OEM_6", VK_OEM_6, 48},
        {"VK_OEM_5", VK_OEM_5, 49},
        {"666", 666, 50},
        {"VK_OEM_1", VK_OEM_1, 51},
        {"VK_OEM_7", VK_OEM_7, 52},
        {"VK_OEM_3", VK_OEM_3, 53},
        {"VK_OEM_COMMA", VK_OEM_COMMA, 54},
        {"VK_OEM_PERIOD", VK_OEM_PERIOD, 55},
        {"VK_OEM_2", VK_OEM_2, 56},
        {"VK_CAPITAL", VK_CAPITAL, 57},
        {"VK_F1", 0x70, 58},
        {"VK_F12", 0x7B, 69},
        {"VK_F13", 0x7C, 104},
        {"VK_F24", 0x87, 115},
        {"VK_SNAPSHOT", VK_SNAPSHOT, 70},
        {"VK_SCROLL", VK_SCROLL, 71},
        {"VK_PAUSE", VK_PAUSE, 72},
        {"VK_INSERT", VK_INSERT, 73},
        {"VK_HOME", VK_HOME, 74},
        {"VK_PRIOR", VK_PRIOR, 75},
        {"VK_DELETE", VK_DELETE, 76},
        {"VK_END", VK_END, 77},
        {"VK_NEXT", VK_NEXT, 78},
        {"VK_RIGHT", VK_RIGHT, 79},
        {"VK_LEFT", VK_LEFT, 80},
        {"VK_DOWN", VK_DOWN, 81},
        {"VK_UP", VK_UP, 82},
        {"VK_NUMLOCK", VK_NUMLOCK, 83},
        {"VK_DIVIDE", VK_DIVIDE, 84},
        {"VK_MULTIPLY", VK_MULTIPLY, 85},
        {"VK_SUBTRACT", VK_SUBTRACT, 86},
        {"VK_ADD", VK_ADD, 87},
        {"VK_SEPARATOR (keypad Enter)", VK_SEPARATOR, 88},
        {"VK_NUMPAD1", 0x61, 89},
        {"VK_NUMPAD9", 0x69, 97},
        {"VK_NUMPAD0", 0x60, 98},
        {"VK_DECIMAL", VK_DECIMAL, 99},
        {"VK_LCONTROL", VK_LCONTROL, 224},
        {"VK_LSHIFT", VK_LSHIFT, 225},
        {"VK_LMENU", VK_LMENU, 226},
        {"VK_LWIN", VK_LWIN, 227},
        {"VK_RCONTROL", VK_RCONTROL, 228},
        {"VK_RSHIFT", VK_RSHIFT, 229},
        {"VK_RMENU", VK_RMENU, 230},
        {"VK_RWIN", VK_RWIN, 231},
        {"VK_APPS", VK_APPS, 101},
        {"VK_OEM_CLEAR (Fn)", 254, 175},
        {"VK_OEM_102", VK_OEM_102, 100},
        {"136", 136, 136},
        {"139", 139, 139},
        {"301", 301, 236},
        {"302", 302, 235},
        {"VK_SHIFT", VK_SHIFT, 0},
        {"VK_CONTROL", VK_CONTROL, 0},
        {"VK_MENU", VK_MENU, 0},
        {"VK_LBUTTON", VK_LBUTTON, 0},
        {"VK_VOLUME_UP", VK_VOLUME_UP, 0},
        {"140", 140, 0},
        {"0", 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VirtualKeyToUsage(row.vk), row.usage) << row.name;
}

// Valid codes are 1 to 74. The codes on either side, 0 and 75, give an empty name and not an
// error.
TEST(KeyFunctionNameTest, NamesCodesOneToSeventyFour) {
    EXPECT_EQ(KeyFunctionName(1), "Fn0");
    EXPECT_EQ(KeyFunctionName(2), "Fn");
    EXPECT_EQ(KeyFunctionName(18), "Color");
    EXPECT_EQ(KeyFunctionName(55), "2.4G");
    EXPECT_EQ(KeyFunctionName(59), "Mac/Win");
    EXPECT_EQ(KeyFunctionName(74), "KeyTest");
    EXPECT_EQ(KeyFunctionName(0), "");
    EXPECT_EQ(KeyFunctionName(75), "");
}

TEST(CapturedKeyNameTest, FoldsGenericModifiersAndNamesKeys) {
    const struct {
        int vk;
        // The key code expected back from both variants. Generic modifiers become the left-hand
        // key, so VK_SHIFT returns VK_LSHIFT, which VirtualKeyToUsage can turn into 225, where
        // VK_SHIFT itself would give 0.
        int normalised;
        // The two caption columns differ only for the browser, media and launch keys, such as
        // "Web-Home" against "Home". A short caption like "Home" is therefore ambiguous, and the
        // key code has to be used to tell such keys apart.
        const char* hook;
        const char* rawInput;
    } rows[] = {
        {VK_SHIFT, VK_LSHIFT, "Shift", "Shift"},
        {VK_CONTROL, VK_LCONTROL, "Ctrl", "Ctrl"},
        {VK_MENU, VK_LMENU, "Alt", "Alt"},
        {VK_RSHIFT, VK_RSHIFT, "RShift", "RShift"},
        {VK_RCONTROL, VK_RCONTROL, "RCtrl", "RCtrl"},
        {VK_RMENU, VK_RMENU, "RAlt", "RAlt"},
        {VK_LWIN, VK_LWIN, "Windows", "Windows"},
        {VK_RWIN, VK_RWIN, "RWindows", "RWindows"},
        {VK_SNAPSHOT, VK_SNAPSHOT, "Print Screen", "Print Screen"},
        {VK_NUMLOCK, VK_NUMLOCK, "Num Lock", "Num Lock"},
        {VK_BROWSER_BACK, VK_BROWSER_BACK, "Web-Backward", "Backward"},
        {VK_BROWSER_HOME, VK_BROWSER_HOME, "Web-Home", "Home"},
        {VK_MEDIA_NEXT_TRACK, VK_MEDIA_NEXT_TRACK, "Next Track", "Next"},
        {VK_LAUNCH_APP2, VK_LAUNCH_APP2, "Calculator", "Cal"},
        {0x41, 0x41, "A", "A"},
        {0x37, 0x37, "7", "7"},
        {VK_F13, VK_F13, "F13", "F13"},
        {VK_RETURN, VK_RETURN, "Enter", "Enter"},
        {VK_SEPARATOR, VK_SEPARATOR, "Num Enter", "Num Enter"},
        {VK_NUMPAD5, VK_NUMPAD5, "Num 5", "Num 5"},
        {VK_PRIOR, VK_PRIOR, "Page Up", "Page Up"},
        {VK_OEM_3, VK_OEM_3, "`", "`"},
        {0x07, 0x07, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hook);
        const auto hook = CapturedKeyName(row.vk, CaptureVariant::Hook);
        const auto raw = CapturedKeyName(row.vk, CaptureVariant::RawInput);
        EXPECT_EQ(hook.vk, row.normalised);
        EXPECT_EQ(raw.vk, row.normalised);
        EXPECT_EQ(hook.caption, row.hook);
        EXPECT_EQ(raw.caption, row.rawInput);
    }
}

class MacroCaptionTest : public test::LanguageFixture {};

TEST_F(MacroCaptionTest, DefaultNamesTakeTheLanguageText) {
    const char* rows[][2] = {
        {"New Macro 3", "Macro 3"},       {"New Macro", "Macro"},
        {"新建巨集 4", "Macro 4"},        {"新建宏5", "Macro5"},
        {"Boss key", "Boss key"},         {"new macro 1", "new macro 1"},
        {"My New Macro", "My New Macro"}, {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MacroCaption(row[0]), row[1]) << row[0];
    SetCurrentLanguage(2052);
    EXPECT_EQ(MacroCaption("New Macro 3"), "宏 3");
}

} // namespace
} // namespace kivo
