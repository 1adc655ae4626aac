/*
 * Feeds small hand-written layouts to the parser, the checker and the table builders, and compares
 * the results with literal values. kSmallLayout is the shared input: parsing it fills the keys,
 * the code and LED maps and the grid, and LedTableOf then works from that parsed layout. The
 * checker has its own input, built by TwoKeys as a faultless pair of keys in which each row
 * changes one attribute. The light-bar and music-stream tests need no XML, only numbers.
 */
#include "catalog/KeyboardLayout.h"

#include "catalog/Catalogue.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace kivo {
namespace {

// The row is a single digit, so "12,5" fails, while the column takes one or two, with a leading
// zero or space allowed. The separator need not be a comma: "3-7" reads as 3 and 7. Text left over
// after the column, as in "3,1x", rejects the whole value.
TEST(ParseRowColTest, RowDigitAndOneOrTwoColumnDigits) {
    const struct {
        const char* text;
        bool ok;
        int row, column;
    } rows[] = {
        {"3,7", true, 3, 7},     {"3,12", true, 3, 12},  {"3,07", true, 3, 7},   {"3-7", true, 3, 7},
        {"0,0", true, 0, 0},     {"9,40", true, 9, 40},  {"5, 31", true, 5, 31}, {"37", false, -1, -1},
        {"", false, -1, -1},     {"a,1", false, -1, -1}, {"3,x", false, -1, -1}, {"12,5", false, -1, -1},
        {"3,1x", false, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // 99 is neither an expected place nor the -1 of a rejected text, so an output that was
        // left unwritten shows up. Rejection must set both numbers, even where the row alone was
        // readable, as in "3,x".
        int r = 99, c = 99;
        EXPECT_EQ(ParseRowCol(row.text, r, c), row.ok);
        EXPECT_EQ(r, row.row);
        EXPECT_EQ(c, row.column);
    }
}

// Each key is here for an edge case. Fn and A share LED 4, A's row 8 and B's column 32 lie one
// past the grid, B has an unreadable key_index and no size, and the last key has nothing but an
// unreadable code and a name. Several tests count on these five keys, so a change here moves their
// numbers too.
const char* kSmallLayout = R"(<?xml version="1.0"?>
<device.info>
  <Keyboard bk_color="2B2724" xpos="10" ypos="20" width="300" height="100" image="k.png" row_count="2" col_count="4"/>
  <KeyItems>
    <key code="E1" name="Shift" desc="Left Shift" key_index="74" light_index="3" rect_left="0" rect_top="0"
         rect_width="40" rect_height="40" row_col="1,2"/>
    <key code="F0" name="Fn" desc="Fn" key_index="5" light_index="4" fnlayer_disable="1" icon="fn.png"
         rect_left="50" rect_top="0" rect_width="40" rect_height="40" row_col="0,12"/>
    <key code="04" name="A" key_index="6" light_index="4" rect_left="100" rect_top="0" rect_width="40"
         rect_height="40" row_col="8,1"/>
    <key code="05" name="B" key_index="x" rect_left="150" row_col="1,32"/>
    <key code="zz" name="Odd"/>
  </KeyItems>
  <LightItems><light code="12C" name="Bar 1" light_index="87" rect_left="0" rect_top="50" rect_width="10"
                     rect_height="10"/></LightItems>
  <Screen kind="matrix" rows="7" cols="7" rect_left="200" rect_top="0" rect_width="70" rect_height="70"/>
</device.info>)";

TEST(ParseLayoutTest, ReadsKeyboardKeysMapsAndGrid) {
    KeyboardLayout layout;
    std::string error;
    ASSERT_TRUE(ParseLayout(kSmallLayout, layout, &error)) << error;
    EXPECT_EQ(layout.backgroundColor, 0x2B2724u);
    EXPECT_EQ(layout.xpos, 10);
    EXPECT_EQ(layout.ypos, 20);
    EXPECT_EQ(layout.width, 300);
    EXPECT_EQ(layout.height, 100);
    EXPECT_EQ(layout.image, "k.png");
    EXPECT_EQ(layout.rowCount, 2);
    EXPECT_EQ(layout.colCount, 4);
    ASSERT_EQ(layout.keys.size(), 5u);

    const auto& shift = layout.keys[0];
    // Codes are hexadecimal in the file while key_index and light_index are decimal: E1 is 14 * 16
    // + 1 = 225, and F0 below is 240.
    EXPECT_EQ(shift.code, 225);
    EXPECT_EQ(shift.desc, "Left Shift");
    EXPECT_EQ(shift.rect, (LayoutRect{0, 0, 40, 40}));
    EXPECT_EQ(layout.codeToPosition.at(225), 74);
    EXPECT_EQ(layout.keys[1].icon, "fn.png");

    // Two keys on LED 4: the later one wins the LED's code; both keep their own LED.
    EXPECT_EQ(layout.ledToCode.at(4), 4);
    EXPECT_EQ(layout.codeToLed.at(240), 4);
    EXPECT_EQ(layout.codeToLed.at(4), 4);

    // Comparing the whole map also shows that keys without fnlayer_disable get no entry at all,
    // rather than one set to false.
    EXPECT_EQ(layout.fnLocked, (std::map<int, bool>{{240, true}}));

    // Missing and unparsable attributes read as 0 / empty.
    const auto& b = layout.keys[3];
    EXPECT_EQ(b.keyIndex, 0);
    EXPECT_EQ(b.lightIndex, 0);
    EXPECT_EQ(b.desc, "");
    EXPECT_EQ(b.rect, (LayoutRect{150, 0, 0, 0}));
    EXPECT_EQ(layout.keys[4].code, 0);
    // A missing place is -1 and not 0 like the other numbers, because row 0 is a real row.
    EXPECT_EQ(layout.keys[4].row, -1);

    // Grid: only places inside 8 x 32 are stored (row 8 and column 32 are not).
    EXPECT_EQ(layout.grid[1][2], 225);
    EXPECT_EQ(layout.grid[0][12], 240);
    EXPECT_EQ(layout.keys[2].row, 8);
    EXPECT_EQ(layout.keys[3].column, 32);
    // Counting the filled cells catches a key stored in a wrong cell, which looking up the
    // expected cells would miss. Of the five keys only Shift at 1,2 and Fn at 0,12 have a place
    // inside the grid, hence 2.
    int used = 0;
    for (const auto& row : layout.grid)
        used += static_cast<int>(
            std::count_if(row.begin(), row.end(), [](uint8_t c) { return c != kGridEmpty; }));
    EXPECT_EQ(used, 2);

    ASSERT_EQ(layout.lightItems.size(), 1u);
    EXPECT_EQ(layout.lightItems[0].code, 300);
    EXPECT_EQ(layout.lightItems[0].lightIndex, 87);
    EXPECT_EQ(layout.codeToLed.count(300), 0u) << "light bars get their codes from the LED table read";
    EXPECT_EQ(layout.screen.kind, "matrix");
    EXPECT_EQ(layout.screen.rows, 7);
    EXPECT_EQ(layout.screen.rect, (LayoutRect{200, 0, 70, 70}));
    EXPECT_NE(layout.FindKey(240), nullptr);
    EXPECT_EQ(layout.FindKey(41), nullptr);
}

// A failed parse must leave the caller's layout as it was and explain itself. The texts are empty,
// cut off, and well-formed with another root; the last carries width 5, so a parser that wrote
// before checking the root would show 5 instead of 300.
TEST(ParseLayoutTest, RejectsTextWithoutTheRootAndKeepsThePreviousLayout) {
    KeyboardLayout layout;
    ASSERT_TRUE(ParseLayout(kSmallLayout, layout, nullptr));
    const char* bad[] = {"", "<device.info><KeyItems>", "<config><Keyboard width=\"5\"/></config>"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseLayout(text, layout, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(layout.keys.size(), 5u);
        EXPECT_EQ(layout.width, 300);
    }
}

TEST(LoadLayoutTest, ReadsAFileAndReportsAMissingOne) {
    test::TempEnv env;
    const auto path = test::WriteFile(env.Root() / "layouts/small.xml", kSmallLayout);
    KeyboardLayout layout;
    std::string error;
    EXPECT_TRUE(LoadLayout(path, layout, &error)) << error;
    EXPECT_EQ(layout.keys.size(), 5u);
    EXPECT_FALSE(LoadLayout(env.Root() / "layouts/none.xml", layout, &error));
    EXPECT_NE(error.find("none.xml"), std::string::npos);
}

using Attributes = std::map<std::string, std::string>;

// The attributes come by value, so laying the changes over them leaves the caller's map alone; a
// change may replace an attribute or add one. Values are written unescaped and so must not contain
// quotes, ampersands or angle brackets.
std::string Element(const std::string& tag, Attributes attributes, const Attributes& changes) {
    for (const auto& [name, value] : changes)
        attributes[name] = value;
    std::string text = "<" + tag;
    for (const auto& [name, value] : attributes)
        text += " " + name + "=\"" + value + "\"";
    return text + "/>";
}

// A sound two-key layout; each row of the check test changes one thing in it.
std::string TwoKeys(const Attributes& fn, const Attributes& a, const Attributes& keyboard = {}) {
    // Both keys start from this map and differ only where they must. They are 40 wide at left 0
    // and 50 in a picture 200 wide, so moving the second to 30 makes them overlap, and moving it
    // to 170 ends it at 210, past the edge.
    const Attributes key = {{"key_index", "1"}, {"light_index", "1"}, {"rect_left", "0"},
                            {"rect_top", "0"},  {"rect_width", "40"}, {"rect_height", "40"},
                            {"row_col", "0,0"}};
    Attributes second = key;
    second.insert_or_assign("key_index", "2");
    second.insert_or_assign("light_index", "2");
    second.insert_or_assign("rect_left", "50");
    second.insert_or_assign("row_col", "0,1");
    Attributes fnKey = key;
    fnKey.insert_or_assign("code", "F0");
    fnKey.insert_or_assign("name", "Fn");
    second.insert_or_assign("code", "04");
    second.insert_or_assign("name", "A");
    return "<device.info>" +
           Element("Keyboard", {{"width", "200"}, {"height", "100"}, {"row_count", "2"}, {"col_count", "4"}},
                   keyboard) +
           "<KeyItems>" + Element("key", fnKey, fn) + Element("key", second, a) + "</KeyItems></device.info>";
}

TEST(CheckLayoutTest, FindsEachKindOfFault) {
    const struct {
        const char* name;
        std::string xml;
        const char* expected; // part of the one problem reported; nullptr: none
    } rows[] = {
        {"sound", TwoKeys({}, {}), nullptr},
        {"duplicate code", TwoKeys({}, {{"code", "F0"}}), "code used twice"},
        {"unknown code", TwoKeys({}, {{"code", "2"}}), "not a key code"},
        {"duplicate position", TwoKeys({}, {{"key_index", "1"}}), "key_index 1 used twice"},
        {"position out of range", TwoKeys({}, {{"key_index", "128"}}), "key_index outside"},
        {"duplicate LED", TwoKeys({}, {{"light_index", "1"}}), "light_index 1 used twice"},
        {"LED out of range", TwoKeys({}, {{"light_index", "-1"}}), "light_index outside"},
        {"rectangle outside", TwoKeys({}, {{"rect_left", "170"}}), "outside the picture"},
        {"empty rectangle", TwoKeys({}, {{"rect_width", "0"}}), "outside the picture"},
        {"overlap", TwoKeys({}, {{"rect_left", "30"}}), "overlaps"},
        {"grid place outside the grid", TwoKeys({}, {{"row_col", "2,1"}}), "outside the grid"},
        {"grid place shared", TwoKeys({}, {{"row_col", "0,0"}}), "used twice"},
        {"no grid place", TwoKeys({}, {{"row_col", ""}}), "no grid place"},
        {"no name", TwoKeys({}, {{"name", ""}}), "no name"},
        {"grid bigger than 8 x 32", TwoKeys({}, {}, {{"row_count", "9"}}), "outside 1-8 x 1-32"},
        {"no Fn key", TwoKeys({{"code", "29"}}, {}), "no Fn key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KeyboardLayout layout;
        // The parser has to accept every faulty row here: judging the values is left to
        // CheckLayout.
        ASSERT_TRUE(ParseLayout(row.xml, layout, nullptr));
        const auto problems = CheckLayout(layout);
        if (!row.expected) {
            // The streamed text is evaluated only when the expectation fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        // Exactly one problem is wanted, so a single fault must not set off a second report. The
        // list may be empty when this fails, which is why front() is guarded here.
        ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems.front());
        EXPECT_NE(problems[0].find(row.expected), std::string::npos) << problems[0];
    }
}

// A bar is its first code, last code and first LED, numbered upwards together: code 308 is 8 past
// 300, so its LED is 87 + 8 = 95. Codes 332 and 333 belong to two bars, and the maps treat that
// differently: the code leads to the later LED, while both LEDs keep the code.
TEST(PseudoLedCodesTest, OverlappingBarsAndSingleBar) {
    // Three bars where the last one overlaps the middle one (as the K87's do).
    const std::vector<LightBar> threeBars = {{300, 308, 87}, {310, 333, 96}, {332, 340, 120}};
    std::map<int, int> codeToLed, ledToCode;
    AddPseudoLedCodes(threeBars, codeToLed, ledToCode);
    EXPECT_EQ(codeToLed.at(300), 87);
    EXPECT_EQ(codeToLed.at(308), 95);
    EXPECT_EQ(codeToLed.count(309), 0u);
    EXPECT_EQ(codeToLed.at(310), 96);
    EXPECT_EQ(codeToLed.at(332), 120) << "the later assignment wins";
    EXPECT_EQ(codeToLed.at(333), 121);
    EXPECT_EQ(codeToLed.at(340), 128);
    EXPECT_EQ(ledToCode.at(118), 332);
    EXPECT_EQ(ledToCode.at(119), 333);
    EXPECT_EQ(ledToCode.at(121), 333);
    // The bars have 9 + 24 + 9 = 42 LEDs, but two codes are shared, so only 40 codes remain.
    EXPECT_EQ(ledToCode.size(), 42u);
    EXPECT_EQ(codeToLed.size(), 40u);

    // Emptied so that the sizes below count the single bar alone: 300 to 326 is 27 codes, ending
    // at LED 80 + 26 = 106.
    codeToLed.clear();
    ledToCode.clear();
    AddPseudoLedCodes({{300, 326, 80}}, codeToLed, ledToCode);
    EXPECT_EQ(codeToLed.at(300), 80);
    EXPECT_EQ(codeToLed.at(326), 106);
    EXPECT_EQ(codeToLed.size(), 27u);
    EXPECT_TRUE(PseudoLedCodes({}).empty());
}

TEST(LedTableOfTest, PositionToLedWith255ForNone) {
    KeyboardLayout layout;
    ASSERT_TRUE(ParseLayout(kSmallLayout, layout, nullptr));
    const auto table = LedTableOf(layout);
    EXPECT_EQ(table[74], 3);
    EXPECT_EQ(table[5], 4);
    EXPECT_EQ(table[6], 4);
    EXPECT_EQ(table[0], 0) << "the two keys without key_index and light_index";
    // The five keys fill only four positions, since the last two both read as position 0; that
    // leaves 124 of the 128 at 255.
    EXPECT_EQ(std::count(table.begin(), table.end(), uint8_t{255}), 124);
}

// A count from the catalogue wins even when it differs from the number of items; 0 means it gives
// none, and the item count is used.
TEST(MusicStreamEntriesTest, CatalogueCountElseOnePerItem) {
    EXPECT_EQ(MusicStreamEntries(107, 10), 107);
    EXPECT_EQ(MusicStreamEntries(82, 10), 82);
    EXPECT_EQ(MusicStreamEntries(0, 129), 129);
}

} // namespace
} // namespace kivo
