/*
 * Reads an XML file into a Catalogue of keyboards, their modes, languages and software details,
 * and answers lookups on the result. LoadCatalogue walks the document in order: ReadKeyboard turns
 * a keyboard node into a record, and ApplyMode overlays each of its mode nodes on a copy. Values
 * pass through Attr and the small parsers, which turn missing or malformed text into an empty
 * string, 0 or a skipped entry, so only a file that cannot be read or parsed makes loading fail.
 */
#include "catalog/Catalogue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>

namespace kivo {

namespace {

// Returns 0 for blank text, text without a leading number and values outside int, so callers
// cannot tell these from a real 0. Text after the number is ignored: "12abc" gives 12.
int ParseNumber(const std::string& text, int base) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '\0')
        return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would otherwise reject
    // a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, base); // base 16 accepts an optional 0x
    if (end == begin || errno == ERANGE || value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

// pugixml's null handles make this work for a missing attribute and for a missing node alike; both
// give an empty string.
std::string Attr(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string("");
}

// An empty program folder gives a relative path, such as "device/a.png". A missing file name still
// gives the folder part, so the result is never empty.
std::string PicturePath(const std::string& programFolder, const std::string& file) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "device/" + file;
}

ScreenKind ParseScreen(const std::string& text) {
    if (text == "matrix")
        return ScreenKind::Matrix;
    if (text == "lcd")
        return ScreenKind::Lcd;
    return ScreenKind::None;
}

// "300-308:87 310-333:96": each bar's first and last code and its first LED. A malformed
// entry is skipped.
std::vector<LightBar> ParseLightBars(const std::string& text) {
    std::vector<LightBar> bars;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        LightBar bar;
        char dash = 0, colon = 0;
        std::istringstream entry(word);
        // The stream skips no checks at the end: peek must find nothing after the LED number, so
        // "300-308:87x" is dropped, as is a reversed range such as "308-300:87". The separators
        // start as 0, so they match only when really read.
        if (entry >> bar.firstCode >> dash >> bar.lastCode >> colon >> bar.firstLed && dash == '-' &&
            colon == ':' && entry.peek() == EOF && bar.firstCode <= bar.lastCode && bar.firstLed >= 0)
            bars.push_back(bar);
    }
    return bars;
}

// A word with anything but digits is dropped whole, so "1 3,4 5" gives 1 and 5, and negative
// numbers never get in.
std::vector<int> ParseNumberList(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream words(text);
    std::string word;
    while (words >> word)
        if (word.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(ParseDecimal(word));
    return numbers;
}

KeyboardRecord ReadKeyboard(const pugi::xml_node& node, const std::string& programFolder) {
    KeyboardRecord record;
    record.name = Attr(node, "name");
    record.modelId = ParseDecimal(Attr(node, "device_type"));
    record.layoutName = Attr(node, "device_info");
    record.connectedPicture = PicturePath(programFolder, Attr(node, "img_connected"));
    record.disconnectedPicture = PicturePath(programFolder, Attr(node, "img_disconnected"));
    // "cable" means that the music light exists and also needs the cable; "1" means the light
    // alone. Other values switch both off.
    const std::string music = Attr(node, "music_light");
    record.musicLight = music == "1" || music == "cable";
    record.musicNeedsCable = music == "cable";
    record.musicStreamEntries = ParseDecimal(Attr(node, "music_entries"));
    record.screen = ParseScreen(Attr(node, "screen"));
    record.modelFolder = Attr(node, "model_folder");
    // Without a folder of its own, a model uses its number as the folder name, so modelId must be
    // read before this.
    if (record.modelFolder.empty())
        record.modelFolder = std::to_string(record.modelId);
    record.knob = Attr(node, "knob") == "1";
    record.lightBars = ParseLightBars(Attr(node, "light_bars"));
    // A missing or non-positive number leaves the record's default in place.
    if (const int text = ParseDecimal(Attr(node, "zone2_text")); text > 0)
        record.zone2TabText = text;
    // Enabled unless the attribute is exactly "0", so leaving it out means true, the opposite of
    // knob above.
    record.zone2Mode4Colour = Attr(node, "zone2_mode4_colour") != "0";
    record.firmwareTool = Attr(node, "firmware_tool");
    record.firmwareMinimum = Attr(node, "firmware_minimum");
    record.wholeLayerFirmware = Attr(node, "whole_layer_firmware");
    record.firmwareLink = ParseDecimal(Attr(node, "firmware_link"));
    record.tabs = ParseNumberList(Attr(node, "tabs"));
    return record;
}

// Overwrites each of these fields even when the attribute is missing, so a mode without
// product_name gets an empty name, not the keyboard's or the previous mode's. Everything else
// keeps the keyboard's values.
void ApplyMode(const pugi::xml_node& node, KeyboardRecord& record) {
    record.link = ParseDecimal(Attr(node, "value"));
    record.description = Attr(node, "desc");
    record.vendorId = ParseHex(Attr(node, "vid"));
    record.productId = ParseHex(Attr(node, "pid"));
    record.name = Attr(node, "product_name");
    record.interfacePattern = Attr(node, "hid_interface");
}

} // namespace

int ParseDecimal(const std::string& text) {
    return ParseNumber(text, 10);
}
int ParseHex(const std::string& text) {
    return ParseNumber(text, 16);
}

// Searches in file order, so the first of several records with the same model wins. The pointer
// refers into this catalogue and must not be used after it is reloaded or destroyed; null means no
// match.
const KeyboardRecord* Catalogue::FindKeyboard(int modelId) const {
    for (const auto& keyboard : keyboards)
        if (keyboard.modelId == modelId)
            return &keyboard;
    return nullptr;
}

// The screen checks come first and can only hide a tab. After them, tab 0 is always shown and an
// empty list allows every tab. With tabs 1 and 6 on a matrix keyboard, 0 and 1 show, 6 fails for
// lack of an LCD, and 2 is hidden because it is not listed.
bool KeyboardRecord::ShowsTab(int tab) const {
    constexpr int kMatrixTab = 2; // the matrix page needs a matrix screen, whatever "tabs" lists
    constexpr int kScreenTab = 6; // the screen page needs an LCD, likewise
    if (tab == kMatrixTab && screen != ScreenKind::Matrix)
        return false;
    if (tab == kScreenTab && screen != ScreenKind::Lcd)
        return false;
    return tab == 0 || tabs.empty() || std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

bool LoadCatalogue(const std::string& path, const std::string& programFolder, Catalogue& out,
                   std::string* error) {
    // Clearing first means that a failed load leaves an empty catalogue, not the previous
    // contents.
    out = Catalogue{};
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        // error may be null when the caller does not need the text; it is left untouched on
        // success.
        if (error)
            *error = "Cannot read \"" + path + "\": " + parsed.description() + " at offset " +
                     std::to_string(parsed.offset) + ".";
        return false;
    }
    // If config or a section below it is missing, the null node has no children, so the load still
    // returns true with those parts empty.
    const pugi::xml_node config = document.child("config");

    for (pugi::xml_node node : config.child("device.info").children("keyboard")) {
        KeyboardRecord keyboard = ReadKeyboard(node, programFolder);
        // Stored before the modes are applied, so this entry keeps the keyboard's own name. The
        // modes of all keyboards go into one flat list, where the copied modelId tells which
        // keyboard they belong to.
        out.keyboards.push_back(keyboard);
        // Modes reuse one record, so each mode sets its own fields anew over the keyboard's.
        KeyboardRecord mode = keyboard;
        for (pugi::xml_node modeNode : node.children("mode")) {
            ApplyMode(modeNode, mode);
            out.modes.push_back(mode);
        }
    }

    if (pugi::xml_node languages = config.child("language.info")) {
        // Tells a missing section apart from one whose default language is 0.
        out.hasLanguageInfo = true;
        out.defaultLanguage = ParseDecimal(Attr(languages, "default_lan"));
        for (pugi::xml_node lan : languages.children("lan"))
            out.languages[ParseDecimal(Attr(lan, "value"))] = true;
    }

    if (pugi::xml_node software = config.child("software")) {
        SoftwareInfo& info = out.software;
        info.present = true;
        info.name = Attr(software, "name");
        info.version = Attr(software, "version");
        info.website = Attr(software.child("website"), "url");
        info.feedback = Attr(software.child("feedback"), "url");
        info.faqs = Attr(software.child("faqs"), "url");
        info.store = Attr(software.child("store"), "url");
        info.upgrade = Attr(software.child("upgrade"), "url");
    }
    return true;
}

} // namespace kivo
