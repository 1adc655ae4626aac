/*
 * Converts between a key assignment record and the three bytes stored per key position, using
 * constant tables for mouse, media and shortcut values. EncodeKeyValue clears the output and
 * branches on the record's category; DecodeKeyValue clears the record's type and values and
 * branches on the kind byte, and both hand keys and macros to helpers that rely on that clearing.
 * The same tables supply the list captions through ListCaptionId. Macros are stored by position,
 * so encoding and decoding must be given the list in the same order. Two further functions map key
 * codes to factory values and back.
 */
#include "catalog/KeyValue.h"

#include "catalog/KeyCodes.h"
#include "storage/LanguageText.h"

#include <algorithm>
#include <array>

namespace kivo {

namespace {

// One row serves both directions: value finds the bytes when encoding, and the bytes find value
// when decoding. The caption id is shared by the lists and the decoded record.
struct MouseEntry {
    int value;
    uint8_t subCode;
    uint8_t buttons;
    int captionId;
};

// Value 97 decodes too, so that every mouse value the program writes reads back as itself.
constexpr std::array kMouse = {
    MouseEntry{90, 0, kMouseButtonLeft, 220},  MouseEntry{91, 0, kMouseButtonMiddle, 222},
    MouseEntry{92, 0, kMouseButtonRight, 223}, MouseEntry{94, 0, kMouseButtonForward, 227},
    MouseEntry{95, 0, kMouseButtonBack, 228},  MouseEntry{96, 5, kMouseButtonLeft, 225},
    MouseEntry{97, 6, kMouseButtonLeft, 226},
};

// The two caption ids can differ: value 113 is text 260 in the lists but text 280 when read back
// from the keyboard.
struct MediaEntry {
    int value;
    int usage;
    int listCaptionId; // 0: not offered in the lists
    int decodedCaptionId;
};

constexpr std::array kMedia = {
    MediaEntry{100, 0x00CD, 264, 264}, MediaEntry{101, 0x00B7, 265, 265}, MediaEntry{102, 0x00B6, 266, 266},
    MediaEntry{103, 0x00B5, 267, 267}, MediaEntry{104, 0x00E9, 268, 268}, MediaEntry{105, 0x00EA, 269, 269},
    MediaEntry{106, 0x00E2, 270, 270}, MediaEntry{110, 0x0183, 263, 263}, MediaEntry{111, 0x006F, 0, 278},
    MediaEntry{112, 0x0070, 0, 279},   MediaEntry{113, 0x0194, 260, 280}, MediaEntry{114, 0x0192, 261, 281},
    MediaEntry{115, 0x018A, 262, 282}, MediaEntry{116, 0x0223, 271, 271}, MediaEntry{117, 0x0227, 272, 272},
    MediaEntry{118, 0x0226, 273, 273}, MediaEntry{119, 0x0224, 274, 274}, MediaEntry{120, 0x0225, 275, 275},
    MediaEntry{121, 0x022A, 276, 276}, MediaEntry{122, 0x0221, 277, 277},
};

// The bytes are a complete KeyValue, kind byte included, so encoding copies them as they stand.
struct ShortcutEntry {
    int value;
    std::array<uint8_t, 3> bytes;
    int listCaptionId;    // 0: not offered in the lists
    int decodedCaptionId; // 0: reads back as a keyboard key (category 2)
};

// The system keys 161-163 are written with their own kind byte; the others are key combinations.
constexpr std::array kShortcuts = {
    ShortcutEntry{150, {0x10, 0x08, 0x07}, 251, 0}, ShortcutEntry{151, {0x10, 0x08, 0x08}, 252, 0},
    ShortcutEntry{152, {0x10, 0x08, 0x0F}, 253, 0}, ShortcutEntry{153, {0x10, 0x01, 0x1A}, 254, 0},
    ShortcutEntry{154, {0x10, 0x04, 0x2B}, 255, 0}, ShortcutEntry{155, {0x10, 0x01, 0x06}, 31, 0},
    ShortcutEntry{156, {0x10, 0x01, 0x19}, 32, 0},  ShortcutEntry{157, {0x10, 0x01, 0x1B}, 36, 0},
    ShortcutEntry{158, {0x10, 0x01, 0x16}, 38, 0},  ShortcutEntry{159, {0x10, 0x01, 0x12}, 39, 0},
    ShortcutEntry{160, {0x10, 0x01, 0x11}, 35, 0},  ShortcutEntry{161, {0x02, 0x02, 0x00}, 0, 257},
    ShortcutEntry{162, {0x02, 0x01, 0x00}, 0, 258}, ShortcutEntry{163, {0x02, 0x03, 0x00}, 0, 259},
};

constexpr int kSystemFunctionCaptionId = 213;

// Returns the first row with this value, or nullptr when there is none. The pointer refers into
// the table passed in, so that table must outlive it; the tables used here are constants.
template <typename Table> auto Find(const Table& table, int value) -> const typename Table::value_type* {
    auto it =
        std::find_if(table.begin(), table.end(), [value](const auto& entry) { return entry.value == value; });
    return it == table.end() ? nullptr : &*it;
}

// Byte 1 of a keyboard value with the record's key folded in: a modifier usage joins the
// mask instead of being written as a usage (its bit is not a key).
void EncodeKey(const KeyAssignmentRecord& record, std::span<uint8_t, 3> out) {
    // Just the low eight bits are modifiers; the mask has to fit into byte 1.
    int mask = record.macro_value2 & 0xFF;
    int usage = record.macro_value;
    // 240 names the Fn key in the picture; it is no keyboard usage, and as one the keyboard
    // would lose its Fn key.
    if (usage == kKeyCodeFn && mask == 0) {
        out[0] = kKindFunction;
        out[1] = kFunctionFn;
        out[2] = 0;
        return;
    }
    // Example: usage 225 with mask 0x01 becomes mask 0x03 and usage 0, written as 10 03 00. It
    // reads back as a modifiers-only combination, not as key 225 with a mask.
    if (IsModifierUsage(usage)) {
        mask |= ModifierBit(usage);
        usage = 0;
    }
    out[0] = kKindKeyboard;
    out[1] = static_cast<uint8_t>(mask);
    out[2] = static_cast<uint8_t>(usage);
}

void EncodeMacro(const KeyAssignmentRecord& record, std::span<const MacroRecord> macros,
                 std::span<uint8_t, 3> out) {
    // Takes the first macro with the id, should two share one.
    auto it = std::find_if(macros.begin(), macros.end(),
                           [&](const MacroRecord& macro) { return macro.macro_id == record.macro_value; });
    const auto index = it - macros.begin();
    // Byte 1 can hold positions 0 to 255. Returning here leaves the 00 00 00 the caller has
    // already put in the output, which reads back as no assignment.
    if (it == macros.end() || index > 0xFF)
        return;
    // The position is stored, not the id, so removing or moving a macro earlier in the list makes
    // already encoded bytes point at a different macro.
    out[1] = static_cast<uint8_t>(index);
    // A repeat count is written just for play mode 0 and counts from 2 up; a count of 300 is
    // stored as 255. With a count of 0 or 1 the value becomes mode 0, and with another play mode
    // the count is dropped.
    if (record.macro_value2 == 0 && record.macro_value3 > 1) {
        out[0] = kKindMacroRepeat;
        out[2] = static_cast<uint8_t>(std::min(record.macro_value3, 255));
    } else {
        out[0] = kKindMacroMode;
        out[2] = static_cast<uint8_t>(record.macro_value2);
    }
}

// Expects the record's values to be zero on entry: the branches set just the fields they need, and
// a plain key leaves macro_value2 at 0.
void DecodeKey(uint8_t mask, uint8_t usage, KeyAssignmentRecord& record) {
    record.macro_type = kCategoryKey;
    if (mask == 0) {
        record.macro_value = usage;
    } else if (usage != 0) {
        // A combination keeps its mask in macro_value2 and is captioned by its key alone. Shortcut
        // 155, stored as 10 01 06, comes back this way as category 2 with usage 6 and mask 1.
        record.macro_value = usage;
        record.macro_value2 = mask;
    } else if (int single = ModifierUsageOfBit(mask); single != 0) {
        // A lone modifier turns back into its usage, the reverse of the folding in EncodeKey: 10
        // 02 00 gives 225.
        record.macro_value = single;
    } else {
        // Several modifiers without a key: keep them, or a read-back would drop the combination.
        record.macro_value2 = mask;
        // Returns before the common caption below, because macro_value is still 0 here and names
        // no key.
        record.macro_desc = ModifierMaskCaption(mask);
        return;
    }
    record.macro_desc = UsageName(record.macro_value);
}

// Bytes that match no row, such as sub-code 7 with the left button, leave the mouse category with
// value 0 and the caption unchanged.
void DecodeMouse(uint8_t subCode, uint8_t buttons, KeyAssignmentRecord& record) {
    record.macro_type = kCategoryMouse;
    for (const auto& entry : kMouse) {
        // Only the left button carries a sub-code; the other buttons match whatever byte 1 holds.
        const bool match =
            entry.buttons == buttons && (buttons != kMouseButtonLeft || entry.subCode == subCode);
        // The sub-code separates the three left-button rows: 0 gives 90, 5 gives 96 and 6 gives
        // 97.
        if (match) {
            record.macro_value = entry.value;
            record.macro_desc = Text(entry.captionId);
            return;
        }
    }
}

void DecodeMacro(const std::span<const uint8_t, 3> value, std::span<const MacroRecord> macros,
                 KeyAssignmentRecord& record) {
    record.macro_type = kCategoryMacro;
    if (value[0] == kKindMacroRepeat)
        record.macro_value3 = value[2];
    else
        record.macro_value2 = value[2];
    // Byte 1 is the macro's position in the list, as written by EncodeKeyValue.
    if (value[1] < macros.size()) {
        // A position past the end of the list never gets here; the record then keeps the macro
        // category and its mode or count, with macro id 0.
        const auto& macro = macros[value[1]];
        record.macro_value = macro.macro_id;
        record.macro_desc = MacroCaption(macro.name);
    }
}

} // namespace

int KeyCodeOfDefaultValue(std::span<const uint8_t, 3> value) {
    if (value[0] == kKindFunction && value[1] == kFunctionFn)
        return kKeyCodeFn;
    if (value[0] != kKindKeyboard)
        return 0;
    // Tested before the usage byte, since a modifier's factory value has usage 0: 10 01 00 gives
    // 224. With no modifier bit or several, the usage byte is the answer, and it may be 0.
    if (int single = ModifierUsageOfBit(value[1]); single != 0)
        return single;
    return value[2];
}

// Reverse of KeyCodeOfDefaultValue for each code that names a key: 225 gives 10 02 00, which maps
// back to 225.
std::array<uint8_t, 3> DefaultKeyValue(int code) {
    if (code == kKeyCodeFn)
        return {kKindFunction, kFunctionFn, 0};
    if (IsModifierUsage(code))
        return {kKindKeyboard, static_cast<uint8_t>(ModifierBit(code)), 0};
    // Usages below 4 name no key, and codes from 224 up are either handled above or not keys.
    if (code >= 4 && code < kUsageLeftCtrl)
        return {kKindKeyboard, 0, static_cast<uint8_t>(code)};
    return {0, 0, 0};
}

std::string ModifierMaskCaption(int mask) {
    static constexpr std::array<const char*, 8> kNames = {"Ctrl",   "Shift",   "Alt",   "Win",
                                                          "R-Ctrl", "R-Shift", "R-Alt", "R-Win"};
    std::string caption;
    // Walks from the lowest bit up, so names follow the order of kNames: 0x21 gives
    // "Ctrl+R-Shift". Bits above 0x80 are ignored.
    for (int bit = 0; bit < 8; ++bit) {
        if ((mask & (1 << bit)) == 0)
            continue;
        if (!caption.empty())
            caption += '+';
        caption += kNames[static_cast<size_t>(bit)];
    }
    return caption;
}

// 0 covers two cases, an unknown value and a known one that is not offered in the lists, such as
// media value 111.
int ListCaptionId(int category, int value) {
    switch (category) {
    case kCategoryMouse:
        if (auto* entry = Find(kMouse, value))
            return entry->captionId;
        return 0;
    case kCategoryMedia:
        if (auto* entry = Find(kMedia, value))
            return entry->listCaptionId;
        return 0;
    case kCategoryShortcut:
        if (auto* entry = Find(kShortcuts, value))
            return entry->listCaptionId;
        return 0;
    default:
        return 0;
    }
}

void EncodeKeyValue(const KeyAssignmentRecord& record, std::span<const MacroRecord> macros,
                    std::span<uint8_t, 3> out) {
    const int category = record.macro_type;
    // Must come before the clearing below, so that a record without an assignment keeps the bytes
    // already in the output.
    if (category == kCategoryNone)
        return;
    // The branches depend on this: they write just the bytes they need, and an unknown category or
    // a macro that cannot be found ends as 00 00 00.
    std::fill(out.begin(), out.end(), uint8_t{0});
    const int value = record.macro_value;
    switch (category) {
    case kCategorySystemFunction:
        out[0] = kKindSpecial;
        out[1] = 3;
        break;
    case kCategoryKey:
        EncodeKey(record, out);
        break;
    case kCategoryMacro:
        EncodeMacro(record, macros, out);
        break;
    case kCategoryMouse:
        out[0] = kKindMouse;
        // With an unknown value the kind byte stays and the other two remain 0; media and shortcut
        // values behave the same way.
        if (auto* entry = Find(kMouse, value)) {
            out[1] = entry->subCode;
            out[2] = entry->buttons;
        }
        break;
    case kCategoryMedia:
        out[0] = kKindConsumer;
        if (auto* entry = Find(kMedia, value)) {
            // The 16-bit usage is split low byte first: value 110 has usage 0x0183 and is written
            // as 30 83 01.
            out[1] = static_cast<uint8_t>(entry->usage & 0xFF);
            out[2] = static_cast<uint8_t>(entry->usage >> 8);
        }
        break;
    case kCategoryShortcut:
        out[0] = kKindKeyboard;
        // The copy replaces the kind byte set above, which matters for 161 to 163: they start with
        // 02 instead of 10.
        if (auto* entry = Find(kShortcuts, value))
            std::copy(entry->bytes.begin(), entry->bytes.end(), out.begin());
        break;
    case kCategoryFunction:
        out[0] = kKindFunction;
        out[1] = static_cast<uint8_t>(value);
        break;
    default:
        // Categories 8 to 11 share one byte form, so the category itself is not stored and reads
        // back as 8.
        if (category >= kCategorySpecial && category <= kCategorySpecialLast) {
            out[0] = kKindSpecial;
            out[1] = 2;
            out[2] = static_cast<uint8_t>(value);
        }
        break;
    }
}

void DecodeKeyValue(std::span<const uint8_t, 3> value, std::span<const MacroRecord> macros,
                    KeyAssignmentRecord& record) {
    // The caption is not cleared with the other fields; it changes just where a branch below finds
    // a new one.
    record.macro_type = kCategoryNone;
    record.macro_value = 0;
    record.macro_value2 = 0;
    record.macro_value3 = 0;
    switch (value[0]) {
    case kKindKeyboard:
        DecodeKey(value[1], value[2], record);
        break;
    case kKindSystem:
        record.macro_type = kCategoryShortcut;
        for (const auto& entry : kShortcuts) {
            // The kind has to be compared too, since key combinations in the same table can have
            // an equal byte 1: 10 01 1A and 02 01 00 both hold 01 there.
            if (entry.bytes[0] == kKindSystem && entry.bytes[1] == value[1]) {
                record.macro_value = entry.value;
                record.macro_desc = Text(entry.decodedCaptionId);
            }
        }
        break;
    case kKindSpecial:
        if (value[1] == 3) {
            record.macro_type = kCategorySystemFunction;
            record.macro_desc = Text(kSystemFunctionCaptionId);
        } else if (value[1] == 2) {
            record.macro_type = kCategorySpecial;
            record.macro_value = value[2];
            record.macro_desc = "Special";
        }
        break;
    case kKindConsumer: {
        record.macro_type = kCategoryMedia;
        // Puts the low and high byte back together: 83 01 gives 0x0183, which is media value 110.
        const int usage = value[1] | value[2] << 8;
        for (const auto& entry : kMedia) {
            if (entry.usage == usage) {
                record.macro_value = entry.value;
                record.macro_desc = Text(entry.decodedCaptionId);
                break;
            }
        }
        break;
    }
    case kKindMouse:
        DecodeMouse(value[1], value[2], record);
        break;
    case kKindFunction:
        record.macro_type = kCategoryFunction;
        record.macro_value = value[1];
        // The code is kept in the record even when it is out of range or byte 2 is not 0; then
        // just the caption stays as it was.
        if (value[2] == 0 && value[1] >= 1 && value[1] <= kFunctionCount)
            record.macro_desc = KeyFunctionName(value[1]);
        break;
    case kKindMacroMode:
    // Both macro kinds share one decoder, which looks at byte 0 again to tell a repeat count from
    // a play mode.
    case kKindMacroRepeat:
        DecodeMacro(value, macros, record);
        break;
    default:
        break;
    }
}

} // namespace kivo
