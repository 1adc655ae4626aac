#pragma once

// The ordered lists of functions a key (or the knob) can be given, with their captions in
// the current UI language. Rebuild them when the language changes.

#include <string>
#include <vector>

namespace kivo {

struct FunctionEntry {
    int category = 0; // AssignmentCategory
    int value = 0;
    std::string caption;
    std::string tip; // always empty
    friend bool operator==(const FunctionEntry&, const FunctionEntry&) = default;
};

using FunctionTable = std::vector<FunctionEntry>;

// The 213 functions of the custom-key page: 103 keys, 7 mouse actions, 18 multimedia keys,
// 11 shortcuts and the 74 keyboard functions (function 18 captioned "COLOUR"). Any thread.
FunctionTable BuildFunctionTable();

// The 192 functions offered for the knob: the 18 multimedia keys, 71 keyboard functions (not
// 18, 63 and 64; 71-73 captioned as volume up, volume down and mute) and the 103 keys.
// Any thread.
FunctionTable BuildKnobFunctionTable();

} // namespace kivo
