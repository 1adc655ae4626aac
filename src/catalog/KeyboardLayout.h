#pragma once

// Keyboard layout files: layouts/<name>.xml in the program folder, one per model. They give
// the keyboard picture and, per key, its name and tooltip, key code, key map position, LED,
// Fn-layer lock, rectangle in the picture and place in the music effect's key grid. Loading
// one gives a plain KeyboardLayout that the main window, the pages and the virtual keyboard
// all read. No Qt here.
//
//   <device.info>
//     <Keyboard bk_color="hex" xpos= ypos= width= height= image="file" row_count= col_count=/>
//     <KeyItems>
//       <key code="hex" name= desc= key_index= light_index= icon= fnlayer_disable="1"
//            rect_left= rect_top= rect_width= rect_height= row_col="r,c"/> ...
//     </KeyItems>
//     <LightItems> <light code="hex" name= light_index= rect_.../> ... </LightItems>   (optional)
//     <Screen kind="matrix|lcd" rows= cols= rect_.../>                                  (optional)
//   </device.info>
//
// Numbers that do not parse read as 0. Every function here may be called from any thread.

#include "catalog/Catalogue.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

inline constexpr int kGridRows = 8;
inline constexpr int kGridColumns = 32;
inline constexpr uint8_t kGridEmpty = 255;
inline constexpr int kKeyPositions = 128; // entries of a key map and of the LED table

struct LayoutRect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// One "key" (or "light") item, in file order.
struct LayoutKey {
    int code = 0; // key code: a keyboard usage, 240 Fn, 255 knob, 300+ for light-bar LEDs
    std::string name;
    std::string desc;
    int keyIndex = 0;   // position in the keyboard's key maps
    int lightIndex = 0; // LED index
    std::string icon;
    bool fnLayerDisabled = false;
    LayoutRect rect;
    std::string rowCol; // as written
    int row = -1;       // grid place parsed from rowCol; -1 when it has none
    int column = -1;
};

// The picture of a screen built into the keyboard (matrix or LCD).
struct LayoutScreen {
    std::string kind; // "matrix" or "lcd"; empty: the layout has none
    int rows = 0, columns = 0;
    LayoutRect rect;
};

struct KeyboardLayout {
    // "Keyboard"
    uint32_t backgroundColor = 0; // 0x00BBGGRR
    int xpos = 0, ypos = 0, width = 0, height = 0;
    std::string image;
    int rowCount = 0, colCount = 0; // size of the key grid the music effect samples

    std::vector<LayoutKey> keys;       // "KeyItems", file order (the drawing order)
    std::vector<LayoutKey> lightItems; // "LightItems": LEDs that are not keys
    LayoutScreen screen;

    // Built from the keys in file order; a later key wins where two share a code or an LED.
    std::map<int, int> codeToPosition;
    std::map<int, int> codeToLed;
    std::map<int, int> ledToCode;
    std::map<int, bool> fnLocked; // codes that may not be reassigned on the Fn layers
    // grid[row][column] = low byte of the code, kGridEmpty where no key. A key whose place is
    // outside 8 x 32 is not stored.
    std::array<std::array<uint8_t, kGridColumns>, kGridRows> grid{};

    KeyboardLayout();
    // The key with `code`, or nullptr.
    const LayoutKey* FindKey(int code) const;
};

// Grid place of a "row_col" text: the first character is the row digit; the column is the
// last character of a three-character text, else the last two characters ("3,7" -> 3, 7;
// "3,12" -> 3, 12; "3,07" -> 3, 7). False (row and column -1) when the text is shorter than
// three characters or the row or column is not made of digits.
bool ParseRowCol(std::string_view text, int& row, int& column);

// Parses layout XML text. False when the text is not XML or has no "device.info" root; then
// `out` is left as it was and `error` (when given) says why. Any thread.
[[nodiscard]] bool ParseLayout(const std::string& xml, KeyboardLayout& out, std::string* error);
// Reads and parses a layout file; false when it cannot be read or parsed (`out` unchanged).
[[nodiscard]] bool LoadLayout(const std::filesystem::path& path, KeyboardLayout& out, std::string* error);
// ProgramFolder()/layouts/<layoutName>.xml
std::filesystem::path LayoutFilePath(const std::string& layoutName);

// LEDs that are not keys (the model's light bars) get pseudo key codes, as (code, LED) in the
// order they are applied: bars overlap where the catalogue says so (model 101's 332 and 333
// end on LEDs 120 and 121 of its last bar, while LEDs 118 and 119 still name them).
std::vector<std::pair<int, int>> PseudoLedCodes(const std::vector<LightBar>& lightBars);
// Applies PseudoLedCodes to the two maps of the LED table.
void AddPseudoLedCodes(const std::vector<LightBar>& lightBars, std::map<int, int>& codeToLed,
                       std::map<int, int>& ledToCode);

// The keyboard's LED index table as the layout describes it: byte i is the LED of the key at
// position i, 255 where no key (or an LED beyond 254). Any thread.
std::array<uint8_t, kKeyPositions> LedTableOf(const KeyboardLayout& layout);

// Entries (2 bytes each) of a music-effect frame: the catalogue's count for the model
// (`musicEntries`), else one per item of the effect view.
int MusicStreamEntries(int musicEntries, int itemCount);

// Everything wrong with a layout, one sentence each; empty when it is sound: unknown or
// duplicate key codes, duplicate or out-of-range positions and LEDs, rectangles outside the
// picture or overlapping, grid places missing or outside the grid (or outside 8 x 32), two
// keys in one grid cell, a missing Fn key. Any thread.
std::vector<std::string> CheckLayout(const KeyboardLayout& layout);

} // namespace kivo
