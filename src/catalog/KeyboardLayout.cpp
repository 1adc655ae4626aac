/*
 * Turns the XML text of a keyboard layout into a KeyboardLayout and checks the result for
 * mistakes. LoadLayout reads the file and hands its text to ParseLayout, which reads key and light
 * items through the same ReadKey and fills the lookup maps and the grid as it goes. Parsing is
 * lenient: missing elements and odd values still give a layout, and reporting them is left to
 * CheckLayout, a separate call that neither loader makes. The LED helpers work on their arguments
 * alone, and no state is kept between calls.
 */
#include "catalog/KeyboardLayout.h"

#include "catalog/Catalogue.h"
#include "catalog/KeyCodes.h"
#include "platform/Paths.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <set>

namespace kivo {

namespace {

// A missing attribute or a null node gives an empty string. The copy matters because the text
// pugixml returns belongs to the document, which ParseLayout destroys on return.
std::string Attr(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string("");
}

int Decimal(const pugi::xml_node& node, const char* name) {
    return ParseDecimal(Attr(node, name));
}

LayoutRect ReadRect(const pugi::xml_node& node) {
    return {Decimal(node, "rect_left"), Decimal(node, "rect_top"), Decimal(node, "rect_width"),
            Decimal(node, "rect_height")};
}

// Serves both key and light items. Only the code is read as hexadecimal, so a code of "10" becomes
// 16 while a key_index of "10" stays 10.
LayoutKey ReadKey(const pugi::xml_node& node) {
    LayoutKey key;
    key.code = ParseHex(Attr(node, "code"));
    key.name = Attr(node, "name");
    key.desc = Attr(node, "desc");
    key.keyIndex = Decimal(node, "key_index");
    key.lightIndex = Decimal(node, "light_index");
    key.icon = Attr(node, "icon");
    key.fnLayerDisabled = Attr(node, "fnlayer_disable") == "1";
    key.rect = ReadRect(node);
    key.rowCol = Attr(node, "row_col");
    // The result can be ignored because a missing or malformed text leaves both numbers at -1,
    // which CheckLayout reports for keys.
    ParseRowCol(key.rowCol, key.row, key.column);
    return key;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The comparisons are strict, so neighbours that share an edge do not overlap: a rectangle with
// left 0 and width 10 ends at 10, and one starting at left 10 is clear of it.
bool Overlaps(const LayoutRect& a, const LayoutRect& b) {
    return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

// The right and bottom edges may equal the picture's size. A zero width or height fails, which
// also catches rectangles whose attributes are missing.
bool InsidePicture(const LayoutRect& rect, const KeyboardLayout& layout) {
    return rect.left >= 0 && rect.top >= 0 && rect.width > 0 && rect.height > 0 &&
           rect.Right() <= layout.width && rect.Bottom() <= layout.height;
}

// Code 0, which a missing or unreadable code attribute yields, lies below the range and is
// rejected.
bool IsKeyCode(int code) {
    return (code >= 4 && code <= kUsageRightWin) || code == kKeyCodeFn || code == kKeyCodeKnob;
}

// The code is printed in decimal although the file has it in hexadecimal: F0 in the file appears
// as 240.
std::string Describe(const LayoutKey& key) {
    return "key \"" + key.name + "\" (code " + std::to_string(key.code) + ")";
}

} // namespace

// The member's own initializer leaves zeros, which would read as a code rather than as kGridEmpty,
// so every cell is filled here.
KeyboardLayout::KeyboardLayout() {
    for (auto& row : grid)
        row.fill(kGridEmpty);
}

// Returns the first match in file order, whereas the maps keep the last, so the two disagree for a
// duplicated code. Light items are not searched. The pointer refers into keys and must not outlive
// the layout or a change to that vector.
const LayoutKey* KeyboardLayout::FindKey(int code) const {
    for (const auto& key : keys)
        if (key.code == code)
            return &key;
    return nullptr;
}

bool ParseRowCol(std::string_view text, int& row, int& column) {
    row = -1;
    column = -1;
    if (text.size() < 3)
        return false;
    const std::string_view rowText = text.substr(0, 1);
    // From four characters on, the last two are taken, so "12,3" yields the column text ",3" and
    // is refused below. The separator itself is not examined.
    const std::string_view columnText = text.size() == 3 ? text.substr(2) : text.substr(text.size() - 2);
    // Tested before converting, because ParseDecimal would turn bad text into 0, which is a valid
    // column.
    if (!AllDigits(rowText) || !AllDigits(columnText))
        return false;
    row = rowText[0] - '0';
    column = ParseDecimal(std::string(columnText));
    return true;
}

bool ParseLayout(const std::string& xml, KeyboardLayout& out, std::string* error) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    if (!parsed) {
        if (error)
            *error = std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        return false;
    }
    const pugi::xml_node root = document.child("device.info");
    if (!root) {
        if (error)
            *error = "no \"device.info\" element";
        return false;
    }

    // Starting from a fresh object keeps entries of a layout already held in out from mixing with
    // the new ones in the maps and the grid.
    KeyboardLayout layout;
    // Without a Keyboard element this is a null node whose attributes read as empty, so the sizes
    // become 0 and parsing goes on.
    const pugi::xml_node keyboard = root.child("Keyboard");
    layout.backgroundColor = static_cast<uint32_t>(ParseHex(Attr(keyboard, "bk_color")));
    layout.xpos = Decimal(keyboard, "xpos");
    layout.ypos = Decimal(keyboard, "ypos");
    layout.width = Decimal(keyboard, "width");
    layout.height = Decimal(keyboard, "height");
    layout.image = Attr(keyboard, "image");
    layout.rowCount = Decimal(keyboard, "row_count");
    layout.colCount = Decimal(keyboard, "col_count");

    for (pugi::xml_node node : root.child("KeyItems").children("key")) {
        LayoutKey key = ReadKey(node);
        layout.codeToPosition[key.code] = key.keyIndex;
        layout.codeToLed[key.code] = key.lightIndex;
        layout.ledToCode[key.lightIndex] = key.code;
        if (key.fnLayerDisabled)
            layout.fnLocked[key.code] = true;
        // ParseRowCol can return rows up to 9 and columns up to 99, so the bounds are tested
        // before indexing. A key at "9,40" keeps its row and column but gets no cell.
        if (key.row >= 0 && key.row < kGridRows && key.column >= 0 && key.column < kGridColumns)
            layout.grid[static_cast<size_t>(key.row)][static_cast<size_t>(key.column)] =
                static_cast<uint8_t>(key.code & 0xFF);
        layout.keys.push_back(std::move(key));
    }
    // Light items stay out of the maps and the grid; light-bar LEDs are added to such maps by
    // AddPseudoLedCodes.
    for (pugi::xml_node node : root.child("LightItems").children("light"))
        layout.lightItems.push_back(ReadKey(node));

    if (const pugi::xml_node screen = root.child("Screen")) {
        layout.screen.kind = Attr(screen, "kind");
        layout.screen.rows = Decimal(screen, "rows");
        layout.screen.columns = Decimal(screen, "cols");
        layout.screen.rect = ReadRect(screen);
    }
    out = std::move(layout);
    return true;
}

bool LoadLayout(const std::filesystem::path& path, KeyboardLayout& out, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot open \"" + path.string() + "\"";
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Collected locally so that the path can be put in front of it before it reaches the caller.
    std::string reason;
    if (!ParseLayout(text, out, &reason)) {
        if (error)
            *error = "\"" + path.string() + "\": " + reason;
        return false;
    }
    return true;
}

std::filesystem::path LayoutFilePath(const std::string& layoutName) {
    return ProgramFolder() / "layouts" / (layoutName + ".xml");
}

// Both ends of a bar's code range are included, and LEDs rise in step with codes: with firstCode
// 300, lastCode 303 and firstLed 90, code 303 gets LED 93.
std::vector<std::pair<int, int>> PseudoLedCodes(const std::vector<LightBar>& lightBars) {
    std::vector<std::pair<int, int>> codes;
    for (const LightBar& bar : lightBars)
        for (int code = bar.firstCode; code <= bar.lastCode; ++code)
            codes.emplace_back(code, bar.firstLed + code - bar.firstCode);
    return codes;
}

// Assignments overwrite, so for a shared LED the bar applied later takes over ledToCode, while
// codeToLed keeps both codes. The maps are then not exact inverses, and the order of
// PseudoLedCodes must be kept.
void AddPseudoLedCodes(const std::vector<LightBar>& lightBars, std::map<int, int>& codeToLed,
                       std::map<int, int>& ledToCode) {
    for (auto [code, led] : PseudoLedCodes(lightBars)) {
        codeToLed[code] = led;
        ledToCode[led] = code;
    }
}

std::array<uint8_t, kKeyPositions> LedTableOf(const KeyboardLayout& layout) {
    std::array<uint8_t, kKeyPositions> table;
    table.fill(255);
    // The position is tested because it indexes the table. Where two keys share a position, the
    // later one wins.
    for (const auto& key : layout.keys)
        if (key.keyIndex >= 0 && key.keyIndex < kKeyPositions && key.lightIndex >= 0 && key.lightIndex < 255)
            table[static_cast<size_t>(key.keyIndex)] = static_cast<uint8_t>(key.lightIndex);
    return table;
}

int MusicStreamEntries(int musicEntries, int itemCount) {
    return musicEntries > 0 ? musicEntries : itemCount;
}

std::vector<std::string> CheckLayout(const KeyboardLayout& layout) {
    std::vector<std::string> problems;
    auto report = [&problems](std::string text) {
        problems.push_back(std::move(text));
    };

    if (layout.width <= 0 || layout.height <= 0)
        report("the picture has no size");
    if (layout.rowCount <= 0 || layout.rowCount > kGridRows || layout.colCount <= 0 ||
        layout.colCount > kGridColumns)
        report("grid size " + std::to_string(layout.rowCount) + " x " + std::to_string(layout.colCount) +
               " is outside 1-8 x 1-32");
    if (layout.keys.empty())
        report("no keys");

    // The leds set is shared with the light items below, so a light may not reuse the LED of a key
    // either.
    std::set<int> codes, positions, leds;
    std::set<std::pair<int, int>> cells;
    for (const auto& key : layout.keys) {
        const std::string what = Describe(key);
        if (!IsKeyCode(key.code))
            report(what + ": code is not a key code");
        if (!codes.insert(key.code).second)
            report(what + ": code used twice");
        // An out-of-range value is not inserted in the set, so it is reported for its range only
        // and never as a duplicate.
        if (key.keyIndex < 0 || key.keyIndex >= kKeyPositions)
            report(what + ": key_index outside 0-127");
        else if (!positions.insert(key.keyIndex).second)
            report(what + ": key_index " + std::to_string(key.keyIndex) + " used twice");
        if (key.lightIndex < 0 || key.lightIndex >= kKeyPositions)
            report(what + ": light_index outside 0-127");
        else if (!leds.insert(key.lightIndex).second)
            report(what + ": light_index " + std::to_string(key.lightIndex) + " used twice");
        if (key.name.empty())
            report(what + ": no name");
        if (!InsidePicture(key.rect, layout))
            report(what + ": rectangle outside the picture");
        // The limits are the layout's own row_count and col_count: in a 6-row grid, "6,0" is
        // outside although the 8 x 32 array has room for it.
        if (key.row < 0)
            report(what + ": no grid place");
        else if (key.row >= layout.rowCount || key.column >= layout.colCount)
            report(what + ": grid place " + key.rowCol + " outside the grid");
        else if (!cells.insert({key.row, key.column}).second)
            report(what + ": grid place " + key.rowCol + " used twice");
    }
    if (!codes.contains(kKeyCodeFn))
        report("no Fn key (code F0)");

    for (const auto& light : layout.lightItems) {
        const std::string what = "light \"" + light.name + "\" (code " + std::to_string(light.code) + ")";
        if (light.code < kFirstPseudoKeyCode)
            report(what + ": code below 300");
        // Lights may use LEDs up to 255, while keys are held to 127.
        if (light.lightIndex < 0 || light.lightIndex > 255 || !leds.insert(light.lightIndex).second)
            report(what + ": light_index " + std::to_string(light.lightIndex) +
                   " out of range or used twice");
        if (!InsidePicture(light.rect, layout))
            report(what + ": rectangle outside the picture");
    }

    // Drawn items must not overlap each other (keys, light bars and the screen).
    std::vector<std::pair<std::string, LayoutRect>> drawn;
    for (const auto& key : layout.keys)
        drawn.emplace_back(Describe(key), key.rect);
    for (const auto& light : layout.lightItems)
        drawn.emplace_back("light " + std::to_string(light.lightIndex), light.rect);
    // A Screen element without a kind counts as absent, even if it has a rectangle.
    if (!layout.screen.kind.empty()) {
        if (!InsidePicture(layout.screen.rect, layout))
            report("the screen is outside the picture");
        drawn.emplace_back("the screen", layout.screen.rect);
    }
    // The inner loop starts after i, so each pair is compared once and no item is compared with
    // itself.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            if (Overlaps(drawn[i].second, drawn[j].second))
                report(drawn[i].first + " overlaps " + drawn[j].first);
    return problems;
}

} // namespace kivo
