/*
 * Checks the three-byte key values against tables in both directions: bytes decoded into an
 * assignment record, records encoded into bytes, and factory values mapped to and from key codes.
 * Byte 0 selects the kind, and the meaning of the other two bytes depends on it. Rows of the
 * decode table marked for a round trip go straight back through the encoder with the same macro
 * list, so both directions must agree on it. Decoding also builds a caption from the current
 * language, which is why those tests run on the language fixture, while the factory-value test
 * needs no texts and stands alone.
 */
#include "catalog/KeyValue.h"

#include "LanguageFixture.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace kivo {
namespace {

using Bytes = std::array<uint8_t, 3>;

// Sets only the four fields that the encode table varies; the rest keep the record's own defaults.
KeyAssignmentRecord Assignment(int category, int value, int value2 = 0, int value3 = 0) {
    KeyAssignmentRecord record;
    record.macro_type = category;
    record.macro_value = value;
    record.macro_value2 = value2;
    record.macro_value3 = value3;
    return record;
}

MacroRecord Macro(int id, const std::string& name) {
    MacroRecord macro;
    macro.macro_id = id;
    macro.name = name;
    return macro;
}

// Macro ids no longer follow the list order once one was deleted (id 1 is gone here).
const std::vector<MacroRecord> kMacros = {Macro(3, "New Macro 1"), Macro(7, "Boss")};

// The fixture's texts make captions predictable: text 264 reads "en 264", and text 351 reads
// "Macro", so the list entry "New Macro 1" is expected back as "Macro 1".
class KeyValueTest : public test::LanguageFixture {};

// One row of the decode table: the bytes read from a key and the record they must produce.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    // Compared with macro_type, macro_value, macro_value2 and macro_value3. A 0 here means the
    // decoder must clear the field, because the record starts with other numbers in all four.
    int category, value, value2, value3;
    const char* caption; // "old" when the caption must stay as it was
    // False where decoding loses information: {0x50, 0x01, 0x01} keeps only function 1, which
    // encodes with a zero last byte, and an unknown kind becomes category 0, for which the encoder
    // writes nothing.
    bool roundTrip;      // encoding the decoded record gives the same bytes
};

// A single mask bit without a key becomes that modifier's key code, 224 plus the bit number: 0x02
// is bit 1, so 225, and 0x80 is bit 7, so 231. Several bits stay a mask with value 0, as 0x50 =
// 0x40 + 0x10 does. In the macro rows byte 1 is a list position: position 1 gives id 7. Byte 2
// then lands in value2 for 0x60 and in value3 for 0x61.
const DecodeCase kDecodeCases[] = {
    {"key", {0x10, 0x00, 0x04}, 2, 4, 0, 0, "A", true},
    {"key with mask", {0x10, 0x02, 0x04}, 2, 4, 2, 0, "A", true},
    {"lone left shift", {0x10, 0x02, 0x00}, 2, 225, 0, 0, "Shift", true},
    {"lone right win", {0x10, 0x80, 0x00}, 2, 231, 0, 0, "Win", true},
    {"modifiers only", {0x10, 0x03, 0x00}, 2, 0, 3, 0, "Ctrl+Shift", true},
    {"right modifiers only", {0x10, 0x50, 0x00}, 2, 0, 0x50, 0, "R-Ctrl+R-Alt", true},
    {"shortcut reads back as a key", {0x10, 0x08, 0x07}, 2, 7, 8, 0, "D", true},
    {"empty key", {0x10, 0x00, 0x00}, 2, 0, 0, 0, "", true},
    {"consumer play", {0x30, 0xCD, 0x00}, 6, 100, 0, 0, "en 264", true},
    {"consumer browser decoded caption", {0x30, 0x94, 0x01}, 6, 113, 0, 0, "en 280", true},
    {"consumer brightness up", {0x30, 0x6F, 0x00}, 6, 111, 0, 0, "en 278", true},
    {"consumer brightness down", {0x30, 0x70, 0x00}, 6, 112, 0, 0, "en 279", true},
    {"consumer search", {0x30, 0x21, 0x02}, 6, 122, 0, 0, "en 277", true},
    {"consumer unknown", {0x30, 0x99, 0x09}, 6, 0, 0, 0, "old", false},
    {"mouse left", {0x40, 0x00, 0x01}, 5, 90, 0, 0, "en 220", true},
    {"mouse middle", {0x40, 0x00, 0x04}, 5, 91, 0, 0, "en 222", true},
    {"mouse right", {0x40, 0x00, 0x02}, 5, 92, 0, 0, "en 223", true},
    {"mouse forward", {0x40, 0x00, 0x10}, 5, 94, 0, 0, "en 227", true},
    {"mouse back", {0x40, 0x00, 0x08}, 5, 95, 0, 0, "en 228", true},
    {"mouse sub-code 5", {0x40, 0x05, 0x01}, 5, 96, 0, 0, "en 225", true},
    {"mouse sub-code 6", {0x40, 0x06, 0x01}, 5, 97, 0, 0, "en 226", true},
    {"mouse unknown sub-code", {0x40, 0x07, 0x01}, 5, 0, 0, 0, "old", false},
    {"mouse unknown button", {0x40, 0x00, 0x20}, 5, 0, 0, 0, "old", false},
    {"function colour", {0x50, 0x12, 0x00}, 12, 18, 0, 0, "Color", true},
    {"function fn", {0x50, 0x02, 0x00}, 12, 2, 0, 0, "Fn", true},
    {"function last", {0x50, 0x4A, 0x00}, 12, 74, 0, 0, "KeyTest", true},
    {"function beyond the names", {0x50, 0x4B, 0x00}, 12, 75, 0, 0, "old", true},
    {"function with byte 2", {0x50, 0x01, 0x01}, 12, 1, 0, 0, "old", false},
    {"macro by list position", {0x60, 0x00, 0x02}, 3, 3, 2, 0, "Macro 1", true},
    {"macro repeat count", {0x61, 0x01, 0x05}, 3, 7, 0, 5, "Boss", true},
    {"macro past the list", {0x60, 0x05, 0x00}, 3, 0, 0, 0, "old", false},
    {"system 2", {0x02, 0x02, 0x00}, 7, 161, 0, 0, "en 257", true},
    {"system 1", {0x02, 0x01, 0x00}, 7, 162, 0, 0, "en 258", true},
    {"system 3", {0x02, 0x03, 0x00}, 7, 163, 0, 0, "en 259", true},
    {"system unknown", {0x02, 0x09, 0x00}, 7, 0, 0, 0, "old", false},
    {"special 3", {0x05, 0x03, 0x00}, 1, 0, 0, 0, "en 213", true},
    {"special value", {0x05, 0x02, 0x2A}, 8, 42, 0, 0, "Special", true},
    {"special unknown", {0x05, 0x07, 0x00}, 0, 0, 0, 0, "old", false},
    {"unknown kind", {0x20, 0x01, 0x02}, 0, 0, 0, 0, "old", false},
    {"empty entry", {0x00, 0x00, 0x00}, 0, 0, 0, 0, "old", false},
};

TEST_F(KeyValueTest, DecodesEveryKindAndRoundTrips) {
    for (const auto& row : kDecodeCases) {
        SCOPED_TRACE(row.name);
        // Starts with numbers that no row expects, so a field the decoder forgets to write fails
        // the comparison.
        KeyAssignmentRecord record = Assignment(4, 77, 66, 55);
        // These five fields say which key the record belongs to, not what it does; decoding must
        // leave them as they are.
        record.key_id = 9;
        record.profile = 2;
        record.fn_layer = 1;
        record.key_code = 41;
        record.layout_value = 5;
        record.macro_desc = "old";
        DecodeKeyValue(row.bytes, kMacros, record);
        EXPECT_EQ(record.macro_type, row.category);
        EXPECT_EQ(record.macro_value, row.value);
        EXPECT_EQ(record.macro_value2, row.value2);
        EXPECT_EQ(record.macro_value3, row.value3);
        EXPECT_EQ(record.macro_desc, row.caption);
        EXPECT_EQ(record.key_id, 9);
        EXPECT_EQ(record.profile, 2);
        EXPECT_EQ(record.fn_layer, 1);
        EXPECT_EQ(record.key_code, 41);
        EXPECT_EQ(record.layout_value, 5);
        if (row.roundTrip) {
            // Filled with 0xEE so that a byte the encoder leaves unwritten shows up as a
            // difference.
            Bytes out{0xEE, 0xEE, 0xEE};
            EncodeKeyValue(record, kMacros, out);
            EXPECT_EQ(out, row.bytes) << "round trip";
        }
    }
}

// The caption is built when the bytes are decoded, from the language current at that moment. For a
// macro still carrying the default name, the "New Macro" part is replaced by text 351, so "New
// Macro 1" becomes "宏 1".
TEST_F(KeyValueTest, DecodedCaptionsFollowTheLanguage) {
    SetCurrentLanguage(2052);
    KeyAssignmentRecord record;
    DecodeKeyValue(Bytes{0x30, 0xCD, 0x00}, kMacros, record);
    EXPECT_EQ(record.macro_desc, "中 264");
    DecodeKeyValue(Bytes{0x60, 0x00, 0x00}, kMacros, record);
    EXPECT_EQ(record.macro_desc, "宏 1");
}

// One row of the encode table: the four record fields and the bytes they must give.
struct EncodeCase {
    const char* name;
    int category, value, value2, value3;
    Bytes expected;
};

// A modifier key is folded into the mask: 226 is bit 2, or 0x04, and joined with mask 0x01 gives
// 0x05. For macros a non-zero value2 goes out with 0x60 whatever the count; otherwise a count
// above one selects 0x61, and 300 is held at 0xFF instead of wrapping to 0x2C. Values 150 to 160
// of category 7 go out as ordinary key combinations, so they read back as category 2.
const EncodeCase kEncodeCases[] = {
    {"system function", 1, 0, 0, 0, {0x05, 0x03, 0x00}},
    {"lone modifier goes into the mask", 2, 225, 0, 0, {0x10, 0x02, 0x00}},
    {"key with mask", 2, 4, 0x05, 0, {0x10, 0x05, 0x04}},
    {"modifier with mask joins the mask", 2, 226, 0x01, 0, {0x10, 0x05, 0x00}},
    {"modifiers only", 2, 0, 0x11, 0, {0x10, 0x11, 0x00}},
    {"the Fn key is the Fn function, not usage 0xF0", 2, 240, 0, 0, {0x50, 0x02, 0x00}},
    {"mask low byte", 2, 4, 0x1FF, 0, {0x10, 0xFF, 0x04}},
    {"macro once", 3, 3, 0, 1, {0x60, 0x00, 0x00}},
    {"macro repeated", 3, 3, 0, 5, {0x61, 0x00, 0x05}},
    {"macro play mode wins over count", 3, 3, 2, 5, {0x60, 0x00, 0x02}},
    {"macro by position not id", 3, 7, 1, 0, {0x60, 0x01, 0x01}},
    {"macro count capped", 3, 7, 0, 300, {0x61, 0x01, 0xFF}},
    {"macro not in the list", 3, 9, 0, 0, {0x00, 0x00, 0x00}},
    {"mouse left", 5, 90, 0, 0, {0x40, 0x00, 0x01}},
    {"mouse sub-code 6", 5, 97, 0, 0, {0x40, 0x06, 0x01}},
    {"mouse unknown", 5, 93, 0, 0, {0x40, 0x00, 0x00}},
    {"media play", 6, 100, 0, 0, {0x30, 0xCD, 0x00}},
    {"media browser", 6, 113, 0, 0, {0x30, 0x94, 0x01}},
    {"media brightness", 6, 111, 0, 0, {0x30, 0x6F, 0x00}},
    {"media unknown", 6, 107, 0, 0, {0x30, 0x00, 0x00}},
    {"shortcut win+d", 7, 150, 0, 0, {0x10, 0x08, 0x07}},
    {"shortcut alt+tab", 7, 154, 0, 0, {0x10, 0x04, 0x2B}},
    {"shortcut ctrl+n", 7, 160, 0, 0, {0x10, 0x01, 0x11}},
    {"system key 2", 7, 161, 0, 0, {0x02, 0x02, 0x00}},
    {"system key 1", 7, 162, 0, 0, {0x02, 0x01, 0x00}},
    {"system key 3", 7, 163, 0, 0, {0x02, 0x03, 0x00}},
    {"shortcut unknown", 7, 170, 0, 0, {0x10, 0x00, 0x00}},
    {"special", 8, 42, 0, 0, {0x05, 0x02, 0x2A}},
    {"special 11 low byte", 11, 0x1FF, 0, 0, {0x05, 0x02, 0xFF}},
    {"function", 12, 18, 0, 0, {0x50, 0x12, 0x00}},
    {"category 4", 4, 1, 0, 0, {0x00, 0x00, 0x00}},
    {"category 13", 13, 1, 0, 0, {0x00, 0x00, 0x00}},
};

TEST_F(KeyValueTest, EncodesEveryCategory) {
    for (const auto& row : kEncodeCases) {
        SCOPED_TRACE(row.name);
        const auto record = Assignment(row.category, row.value, row.value2, row.value3);
        // Rows that expect zeros prove something only because the buffer starts non-zero:
        // categories 4 and 13 must actively write an empty value.
        Bytes out{0xEE, 0xEE, 0xEE};
        EncodeKeyValue(record, kMacros, out);
        EXPECT_EQ(out, row.expected);
    }
}

// Category 0 differs from the other categories without a key value: it writes nothing, so whatever
// the caller put in the buffer beforehand stays as the result.
TEST_F(KeyValueTest, CategoryZeroLeavesTheBufferAlone) {
    Bytes out{0x10, 0x00, 0x29};
    EncodeKeyValue(Assignment(0, 4), kMacros, out);
    EXPECT_EQ(out, (Bytes{0x10, 0x00, 0x29}));
}

// The record holds the macro's id, while the bytes hold its position in the list. Id 3 sits at
// position 2 at first and at position 1 after the deletion, so bytes encoded earlier no longer
// name it and the key has to be encoded again.
TEST_F(KeyValueTest, MacroKeysFollowTheListWhenAMacroIsDeleted) {
    std::vector<MacroRecord> macros = {Macro(1, "A"), Macro(2, "B"), Macro(3, "C")};
    const auto record = Assignment(3, 3);
    Bytes out{};
    EncodeKeyValue(record, macros, out);
    EXPECT_EQ(out, (Bytes{0x60, 0x02, 0x00}));

    macros.erase(macros.begin()); // macro 1 deleted: C moves to position 1
    EncodeKeyValue(record, macros, out);
    EXPECT_EQ(out, (Bytes{0x60, 0x01, 0x00}));
    KeyAssignmentRecord back;
    // Reading must use the same shortened list: position 1 of {B, C} leads back to id 3.
    DecodeKeyValue(out, macros, back);
    EXPECT_EQ(back.macro_value, 3);
    EXPECT_EQ(back.macro_desc, "C");
}

// The two directions are not exact inverses: several values, such as media keys and macros, name
// no key code and read as 0.
TEST(DefaultKeyValueTest, FactoryValuesAndTheKeyCodesTheyName) {
    const struct {
        const char* name;
        int code;
        Bytes value;
    } rows[] = {
        {"letter", 4, {0x10, 0x00, 0x04}},
        {"last plain usage", 223, {0x10, 0x00, 0xDF}},
        {"left ctrl", 224, {0x10, 0x01, 0x00}},
        {"left shift", 225, {0x10, 0x02, 0x00}},
        {"right win", 231, {0x10, 0x80, 0x00}},
        {"fn", 240, {0x50, 0x02, 0x00}},
        {"knob", 255, {0x00, 0x00, 0x00}},
        {"light bar", 300, {0x00, 0x00, 0x00}},
        {"usage below the keys", 3, {0x00, 0x00, 0x00}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DefaultKeyValue(row.code), row.value);
    }
    // A single mask bit names its modifier, so 0x20 is bit 5 and gives 224 + 5 = 229. With a key
    // in byte 2 the mask is ignored, and two bits without a key name nothing.
    const struct {
        const char* name;
        Bytes value;
        int code;
    } reads[] = {
        {"key", {0x10, 0x00, 0x29}, 0x29},
        {"lone modifier", {0x10, 0x20, 0x00}, 229},
        {"modifier combination names its key", {0x10, 0x03, 0x04}, 4},
        {"two modifiers and no key", {0x10, 0x03, 0x00}, 0},
        {"fn", {0x50, 0x02, 0x00}, 240},
        {"other function", {0x50, 0x09, 0x00}, 0},
        {"media", {0x30, 0xE9, 0x00}, 0},
        {"macro", {0x60, 0x00, 0x00}, 0},
        {"empty", {0x00, 0x00, 0x00}, 0},
    };
    for (const auto& row : reads) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeyCodeOfDefaultValue(row.value), row.code);
    }
}

} // namespace
} // namespace kivo
