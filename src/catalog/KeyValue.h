#pragma once

// KeyValue: the three bytes the keyboard stores per key position, and their conversion to and
// from a key assignment (category and values of a KeyAssignmentRecord).
//
//   byte 0  kind                 byte 1                      byte 2
//   0x10    keyboard key         modifier mask               keyboard usage (0: modifiers only)
//   0x30    consumer control     usage, low byte             usage, high byte
//   0x40    mouse                sub-code 0, 5 or 6          button mask
//   0x50    keyboard function    function code 1-74          0
//   0x60    macro, play mode     position in the macro list  play mode 0-3
//   0x61    macro, repeat count  position in the macro list  repeat count 2-255
//   0x02    system key           1, 2 or 3                   0
//   0x05    special              2 (special value) or 3      the special value, or 0

#include "storage/Records.h"

#include <array>
#include <cstdint>
#include <span>

namespace kivo {

enum KeyValueKind : uint8_t {
    kKindSystem = 0x02,
    kKindSpecial = 0x05,
    kKindKeyboard = 0x10,
    kKindConsumer = 0x30,
    kKindMouse = 0x40,
    kKindFunction = 0x50,
    kKindMacroMode = 0x60,
    kKindMacroRepeat = 0x61,
};

// Assignment categories (`macro_type`).
enum AssignmentCategory : int {
    kCategoryNone = 0,
    kCategorySystemFunction = 1, // the special value 05 03
    kCategoryKey = 2,            // keyboard usage, mask in macro_value2
    kCategoryMacro = 3,          // macro_id; macro_value2 play mode, macro_value3 repeat count
    kCategoryMouse = 5,          // 90-97
    kCategoryMedia = 6,          // 100-122
    kCategoryShortcut = 7,       // 150-163
    kCategorySpecial = 8,        // 8-11: the special value
    kCategorySpecialLast = 11,
    kCategoryFunction = 12, // keyboard function code 1-74
};

// Fills `out` from the record's category and values. Category 0 leaves `out` untouched; key
// 240 (Fn) is written as the Fn function; an
// unknown category, or a macro id not in `macros`, writes 00 00 00. `macros` is the macro list
// in its stored order (a macro is written as its position in that list). Any thread.
void EncodeKeyValue(const KeyAssignmentRecord& record, std::span<const MacroRecord> macros,
                    std::span<uint8_t, 3> out);

// Sets the record's macro_type, macro_value, macro_value2, macro_value3 and, where the value
// has one, its caption (macro_desc) from a KeyValue; profile, layer, key code and layout
// fields are not touched. A value that is not understood leaves category 0 (or the category
// with value 0) and keeps the old caption. Captions use the current language. Any thread.
void DecodeKeyValue(std::span<const uint8_t, 3> value, std::span<const MacroRecord> macros,
                    KeyAssignmentRecord& record);

// The key code a keyboard names by its layer-0 factory value: a lone modifier bit gives the
// modifier's usage (224-231), otherwise a non-zero usage byte is the code; 50 02 is the Fn key
// (240). 0 when the value names no key (media, mouse, macros, empty). Any thread.
int KeyCodeOfDefaultValue(std::span<const uint8_t, 3> value);

// The layer-0 factory value of the key with `code`: modifiers as their single mask bit, the Fn
// key as 50 02 00, other keyboard usages as 10 00 usage; 00 00 00 for codes that are not keys
// (the knob, light-bar pseudo codes). Any thread.
std::array<uint8_t, 3> DefaultKeyValue(int code);

// Caption of a modifiers-only combination, e.g. "Ctrl+Shift" for the mask 0x03 ("" for 0).
std::string ModifierMaskCaption(int mask);

// List and decoded captions (text ids of section "KB.DIALOG") of the mouse, multimedia and
// shortcut values; 0 when the value has none. Used by the function tables.
int ListCaptionId(int category, int value);

} // namespace kivo
