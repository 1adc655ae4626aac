/*
 * Checks the lists of functions a key or the knob can be given: their order, categories, values
 * and captions. The first tests run on the fixture's artificial texts, where "en 220" shows
 * directly which text id was used. Rows are addressed by fixed index, so inserting one entry
 * shifts the expectations after it. The last test leaves the fixture and runs the same builders,
 * together with the key value decoder, on the shipped language files.
 */
#include "catalog/FunctionTable.h"
#include "catalog/KeyValue.h"

#include "LanguageFixture.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace kivo {
namespace {} // namespace

// Readable failures: category, value and caption.
void PrintTo(const FunctionEntry& entry, std::ostream* os) {
    *os << "{" << entry.category << ", " << entry.value << ", \"" << entry.caption << "\"}";
}

namespace {

class FunctionTableTest : public test::LanguageFixture {};

// Reads rows first to first + count - 1 without a bounds check, so a caller has to check the table
// size beforehand. For example, (table, 103, 7) covers rows 103 to 109.
std::vector<int> ValuesOf(const FunctionTable& table, size_t first, size_t count) {
    std::vector<int> values;
    for (size_t i = first; i < first + count; ++i)
        values.push_back(table[i].value);
    return values;
}

TEST_F(FunctionTableTest, HoldsTheFunctionsInPageOrder) {
    const auto table = BuildFunctionTable();
    // The total is 103 keys + 7 mouse + 18 media + 11 shortcut + 74 function entries = 213. It is
    // an ASSERT because everything below indexes up to row 212.
    ASSERT_EQ(table.size(), 213u);
    for (const auto& entry : table)
        EXPECT_EQ(entry.tip, "");

    // Keys: 103 entries, category 2.
    EXPECT_TRUE(std::all_of(table.begin(), table.begin() + 103, [](auto& e) { return e.category == 2; }));
    EXPECT_EQ(table[0], (FunctionEntry{2, 4, "A", ""}));
    // Rows do not follow the usage numbers: "0" with usage 39 stands before "1" with usage 30.
    EXPECT_EQ(table[26], (FunctionEntry{2, 39, "0", ""}));
    EXPECT_EQ(table[27], (FunctionEntry{2, 30, "1", ""}));
    EXPECT_EQ(table[48], (FunctionEntry{2, 82, "\u2191", ""}));
    EXPECT_EQ(table[57], (FunctionEntry{2, 42, "Backsapce", ""}));
    EXPECT_EQ(table[66], (FunctionEntry{2, 40, "Enter", ""}));
    EXPECT_EQ(table[82], (FunctionEntry{2, 88, "Enter", ""})) << "keypad Enter has the plain caption";
    EXPECT_EQ(table[85], (FunctionEntry{2, 225, "Shift", ""}));
    EXPECT_EQ(table[92], (FunctionEntry{2, 230, "R-Alt", ""}));
    EXPECT_EQ(table[97], (FunctionEntry{2, 49, "||", ""}));
    EXPECT_EQ(table[102], (FunctionEntry{2, 56, "/?", ""}));

    // Category 5 fills rows 103 to 109. The values are neither sorted nor complete: 93 does not
    // occur.
    EXPECT_EQ(ValuesOf(table, 103, 7), (std::vector<int>{90, 91, 92, 96, 97, 94, 95}));
    EXPECT_EQ(table[103], (FunctionEntry{5, 90, "en 220", ""}));
    EXPECT_EQ(table[107], (FunctionEntry{5, 97, "en 226", ""}));

    // Category 6 fills rows 110 to 127. Value 113 is listed with text 260 here, while decoding the
    // same function from key bytes gives text 280.
    EXPECT_EQ(ValuesOf(table, 110, 18), (std::vector<int>{113, 114, 115, 110, 100, 101, 102, 103, 104, 105,
                                                          106, 116, 117, 118, 119, 120, 121, 122}));
    EXPECT_EQ(table[110], (FunctionEntry{6, 113, "en 260", ""})) << "list caption, not the decoded one";
    EXPECT_EQ(table[113], (FunctionEntry{6, 110, "en 263", ""}));

    EXPECT_EQ(ValuesOf(table, 128, 11),
              (std::vector<int>{155, 156, 157, 158, 159, 160, 150, 151, 152, 153, 154}));
    EXPECT_EQ(table[128], (FunctionEntry{7, 155, "en 31", ""}));
    EXPECT_EQ(table[138], (FunctionEntry{7, 154, "en 255", ""}));

    // Function codes start at 1, so code n sits at row 138 + n: code 1 at row 139 and code 74 at
    // row 212, the last one.
    for (int code = 1; code <= 74; ++code) {
        EXPECT_EQ(table[138 + code].category, 12);
        EXPECT_EQ(table[138 + code].value, code);
    }
    EXPECT_EQ(table[139].caption, "Fn0");
    // Code 18 reads "COLOUR" in this table but "Color" from KeyFunctionName, so the two sets of
    // captions cannot stand in for each other.
    EXPECT_EQ(table[156].caption, "COLOUR");
    EXPECT_EQ(table[212].caption, "KeyTest");

    // Two entries each for the captions the keypad shares with the main keys.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](auto& e) { return e.caption == "Enter"; }), 2);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](auto& e) { return e.caption == "-"; }), 2);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](auto& e) { return e.caption == "7"; }), 2);
}

TEST_F(FunctionTableTest, CaptionsFollowTheLanguage) {
    // The language has to be switched before the tables are built for the new texts to be expected
    // in them.
    SetCurrentLanguage(2052);
    const auto table = BuildFunctionTable();
    EXPECT_EQ(table[103].caption, "中 220");
    EXPECT_EQ(table[110].caption, "中 260");
    EXPECT_EQ(table[128].caption, "中 31");
    EXPECT_EQ(table[0].caption, "A") << "key captions are fixed";
    EXPECT_EQ(table[156].caption, "COLOUR");
    const auto knob = BuildKnobFunctionTable();
    EXPECT_EQ(knob[0].caption, "中 260");
}

TEST_F(FunctionTableTest, KnobTableHasMediaFunctionsAndKeys) {
    const auto knob = BuildKnobFunctionTable();
    const auto full = BuildFunctionTable();
    // The knob's total is 18 media + 71 function + 103 key entries = 192.
    ASSERT_EQ(knob.size(), 192u);
    // Media entries as on the key page.
    EXPECT_TRUE(std::equal(knob.begin(), knob.begin() + 18, full.begin() + 110));
    // Functions 1-17, 19-62, 65-74.
    std::vector<int> expected;
    // Leaving out 18, 63 and 64 makes 71 of the 74 codes.
    for (int code = 1; code <= 74; ++code)
        if (code != 18 && code != 63 && code != 64)
            expected.push_back(code);
    EXPECT_EQ(ValuesOf(knob, 18, 71), expected);
    for (size_t i = 18; i < 89; ++i)
        EXPECT_EQ(knob[i].category, 12);
    EXPECT_EQ(knob[18].caption, "Fn0");
    EXPECT_EQ(knob[34].caption, "BL-SPD") << "function 17, just before the missing 18";
    EXPECT_EQ(knob[35].caption, "BL-LIGHT1");
    // The gaps move the rows: codes 19 to 62 sit at code + 16, so 61 is at row 77, and codes from
    // 65 on sit at code + 14, so 65 is at row 79.
    EXPECT_EQ(knob[77].caption, "WASD") << "function 61";
    EXPECT_EQ(knob[79], (FunctionEntry{12, 65, "LEDTest", ""}));
    EXPECT_EQ(knob[84], (FunctionEntry{12, 70, "LCDUSBMode", ""}));
    EXPECT_EQ(knob[85], (FunctionEntry{12, 71, "en 268", ""}));
    EXPECT_EQ(knob[86], (FunctionEntry{12, 72, "en 269", ""}));
    EXPECT_EQ(knob[87], (FunctionEntry{12, 73, "en 270", ""}));
    EXPECT_EQ(knob[88], (FunctionEntry{12, 74, "KeyTest", ""}));
    // Keys as on the key page; no mouse, shortcut or macro entries.
    EXPECT_TRUE(std::equal(knob.begin() + 89, knob.end(), full.begin(), full.begin() + 103));
    EXPECT_TRUE(std::none_of(knob.begin(), knob.end(),
                             [](auto& e) { return e.category == 5 || e.category == 7 || e.category == 3; }));
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// The shipped language files carry every caption the tables and the decoder use.
TEST(ShippedLanguageCaptionsTest, EveryCaptionHasATextInEveryLanguage) {
    // This test has no fixture to clean up after it, so it restores the folder and the language
    // itself at the end.
    SetProgramFolder(KIVO_DATA_DIR);
    // Key values whose captions come from the decoder and may use texts the tables do not, such as
    // text 280 for 0x30 0x94 0x01.
    const std::array<uint8_t, 3> decodable[] = {{0x05, 0x03, 0x00}, {0x02, 0x01, 0x00}, {0x02, 0x02, 0x00},
                                                {0x02, 0x03, 0x00}, {0x30, 0x6F, 0x00}, {0x30, 0x70, 0x00},
                                                {0x30, 0x94, 0x01}, {0x30, 0x92, 0x01}, {0x30, 0x8A, 0x01}};
    for (int language : {1033, 2052, 1028}) {
        SCOPED_TRACE(language);
        SetCurrentLanguage(language);
        // Both tables are rebuilt for each language, after the switch, since their captions depend
        // on it.
        for (const auto& table : {BuildFunctionTable(), BuildKnobFunctionTable()})
            for (const auto& entry : table)
                EXPECT_FALSE(entry.caption.empty()) << entry.category << "/" << entry.value;
        for (const auto& bytes : decodable) {
            KeyAssignmentRecord record;
            // An empty macro list will do because none of these entries is a macro. The record is
            // new for each entry, so a caption from the previous one cannot hide a missing text.
            DecodeKeyValue(bytes, {}, record);
            EXPECT_FALSE(record.macro_desc.empty()) << int{bytes[0]} << " " << int{bytes[1]};
        }
    }
    SetCurrentLanguage(1033);
    SetProgramFolder({});
}

} // namespace
} // namespace kivo
