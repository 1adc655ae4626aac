/*
 * Builds the two ordered lists of assignable functions, one for keys and one for the knob, from
 * fixed order arrays plus a run over the keyboard function codes. Key captions are literals held
 * here; mouse, media and shortcut captions go from ListCaptionId to a text id and then through
 * Text; function captions come from KeyFunctionName. Each builder returns a fresh table and shares
 * just constant data with the other, so captions stay as they were at the moment of the build.
 */
#include "catalog/FunctionTable.h"

#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "storage/LanguageText.h"

#include <array>
#include <string_view>

namespace kivo {

namespace {

// The usage identifies a key, the caption does not: "7" stands for both usage 36 and usage 95.
struct KeyEntry {
    std::string_view caption;
    int usage;
};

// The key list in the order of the page; keypad keys carry the plain digit and symbol captions.
constexpr std::array<KeyEntry, 103> kKeys = {{
    {"A", 4},        {"B", 5},       {"C", 6},          {"D", 7},        {"E", 8},
    {"F", 9},        {"G", 10},      {"H", 11},         {"I", 12},       {"J", 13},
    {"K", 14},       {"L", 15},      {"M", 16},         {"N", 17},       {"O", 18},
    {"P", 19},       {"Q", 20},      {"R", 21},         {"S", 22},       {"T", 23},
    {"U", 24},       {"V", 25},      {"W", 26},         {"X", 27},       {"Y", 28},
    {"Z", 29},       {"0", 39},      {"1", 30},         {"2", 31},       {"3", 32},
    {"4", 33},       {"5", 34},      {"6", 35},         {"7", 36},       {"8", 37},
    {"9", 38},       {"F1", 58},     {"F2", 59},        {"F3", 60},      {"F4", 61},
    {"F5", 62},      {"F6", 63},     {"F7", 64},        {"F8", 65},      {"F9", 66},
    {"F10", 67},     {"F11", 68},    {"F12", 69},       {"\u2191", 82},  {"\u2190", 80},
    {"\u2193", 81},  {"\u2192", 79}, {"Esc", 41},       {"Print", 70},   {"Scroll Lock", 71},
    {"Pause", 72},   {"~", 53},      {"Backsapce", 42}, {"Ins", 73},     {"Home", 74},
    {"PgUp", 75},    {"Tab", 43},    {"Del", 76},       {"End", 77},     {"PgDn", 78},
    {"Caps", 57},    {"Enter", 40},  {"Space", 44},     {"NumLock", 83}, {"/", 84},
    {"*", 85},       {"-", 86},      {"7", 95},         {"8", 96},       {"9", 97},
    {"+", 87},       {"4", 92},      {"5", 93},         {"6", 94},       {"1", 89},
    {"2", 90},       {"3", 91},      {"Enter", 88},     {"0", 98},       {".", 99},
    {"Shift", 225},  {"Ctrl", 224},  {"Win", 227},      {"Alt", 226},    {"R-Shift", 229},
    {"R-Ctrl", 228}, {"R-Win", 231}, {"R-Alt", 230},    {"-", 45},       {"=", 46},
    {"[", 47},       {"]", 48},      {"||", 49},        {";", 51},       {"'", 52},
    {",<", 54},      {".>", 55},     {"/?", 56},
}};

// Display order, not numeric order: 96 and 97 come before 94 and 95. Each value needs a row in
// kMouse, or its caption id would be 0.
constexpr std::array kMouseOrder = {90, 91, 92, 96, 97, 94, 95};
// 111 and 112 are left out; their list caption id in kMedia is 0. A value added here needs a
// non-zero one there.
constexpr std::array kMediaOrder = {113, 114, 115, 110, 100, 101, 102, 103, 104,
                                    105, 106, 116, 117, 118, 119, 120, 121, 122};
constexpr std::array kShortcutOrder = {155, 156, 157, 158, 159, 160, 150, 151, 152, 153, 154};

void AddKeys(FunctionTable& table) {
    for (const auto& key : kKeys)
        table.push_back({kCategoryKey, key.usage, std::string(key.caption), {}});
}

template <typename Values> void AddListed(FunctionTable& table, int category, const Values& values) {
    for (int value : values)
        table.push_back({category, value, Text(ListCaptionId(category, value)), {}});
}

} // namespace

FunctionTable BuildFunctionTable() {
    FunctionTable table;
    // 103 keys + 7 mouse + 18 media + 11 shortcuts + 74 functions = 213; a wrong sum would cost a
    // reallocation, not an entry.
    table.reserve(213);
    AddKeys(table);
    AddListed(table, kCategoryMouse, kMouseOrder);
    AddListed(table, kCategoryMedia, kMediaOrder);
    AddListed(table, kCategoryShortcut, kShortcutOrder);
    for (int code = 1; code <= kFunctionCount; ++code) {
        std::string caption = code == kFunctionColor ? "COLOUR" : KeyFunctionName(code);
        table.push_back({kCategoryFunction, code, std::move(caption), {}});
    }
    return table;
}

FunctionTable BuildKnobFunctionTable() {
    // The wheel functions name what the knob does, so the knob list shows them as the volume
    // keys they act like.
    static constexpr std::array<std::pair<int, int>, 3> kWheelCaptions = {{{71, 268}, {72, 269}, {73, 270}}};
    FunctionTable table;
    table.reserve(192);
    AddListed(table, kCategoryMedia, kMediaOrder);
    for (int code = 1; code <= kFunctionCount; ++code) {
        // Three of the 74 codes drop out, which leaves the 71 counted in the reserve of 18 + 71 +
        // 103 = 192.
        if (code == kFunctionColor || code == 63 || code == 64)
            continue;
        std::string caption = KeyFunctionName(code);
        // Just the caption changes: function 71 shows text 268, the one media value 104 has, but
        // its entry keeps category 12 and value 71 and so is still stored as a keyboard function.
        for (auto [wheel, textId] : kWheelCaptions)
            if (wheel == code)
                caption = Text(textId);
        table.push_back({kCategoryFunction, code, std::move(caption), {}});
    }
    AddKeys(table);
    return table;
}

} // namespace kivo
