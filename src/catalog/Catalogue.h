#pragma once

#include "catalog/LinkKind.h"

#include <map>
#include <string>
#include <vector>

namespace kivo {

// What a model has beyond keys and backlight, read from the extra "keyboard" attributes (see
// the comment at the top of data/config.xml). Model differences live here, never in tests of
// the model number.
enum class ScreenKind { None, Matrix, Lcd };
enum class MusicLight { None, AnyLink, CableOnly }; // "music_light": "1", "cable"

// LEDs of a light bar: codes firstCode..lastCode drive LEDs firstLed, firstLed + 1, ...
struct LightBar {
    int firstCode = 0;
    int lastCode = 0;
    int firstLed = 0;
    bool operator==(const LightBar&) const = default;
};

// One "keyboard" element, or one of its "mode" elements (a mode record starts as a copy of
// its keyboard record and then sets link, ids, description, name and interface pattern).
struct KeyboardRecord {
    std::string name;                // keyboard: display name; mode: the HID product string to admit
    int modelId = 0;                 // "device_type"
    std::string layoutName;          // "device_info": layouts/<layoutName>.xml
    int link = 0;                    // LinkKind (modes only)
    int vendorId = 0;                // modes only
    int productId = 0;               // modes only
    std::string description;         // "desc" (modes only)
    std::string reserved;            // always empty
    std::string interfacePattern;    // "hid_interface": upper-case substring of the device path
    std::string connectedPicture;    // full path: <program folder>/device/<img_connected>
    std::string disconnectedPicture; // full path: <program folder>/device/<img_disconnected>
    int present = 0;                 // set by device discovery
    int spare = -1;
    // Extra model traits (keyboard and its modes alike).
    bool musicLight = false;              // "music_light" is "1" or "cable"
    bool musicNeedsCable = false;         // "music_light" is "cable": the stream needs the cable's rate
    int musicStreamEntries = 0;           // "music_entries": entries of a music frame; 0: one per key item
    ScreenKind screen = ScreenKind::None; // "screen"
    std::string modelFolder;              // "model_folder": screen library folder; defaults to the model id
    bool knob = false;                    // "knob" is "1"
    std::vector<LightBar> lightBars;      // "light_bars": "first-last:led ..." (codes and first LED)
    int zone2TabText = 172;               // "zone2_text": text id of the light page's third zone tab
    bool zone2Mode4Colour = true;         // "zone2_mode4_colour" "0": zone 2's mode 4 has no colour button
    std::string firmwareTool;             // "firmware_tool": flashing program, relative to the program folder
    std::string firmwareMinimum;          // "firmware_minimum": version digits the tool brings ("116")
    int firmwareLink = 0;                 // "firmware_link": the link the check applies to
    std::string wholeLayerFirmware;       // "whole_layer_firmware": firmware that takes no single-key writes
    std::vector<int> tabs;                // "tabs": the page tabs shown (ids); empty: every tab

    // Whether the model's page tab `tab` is shown (the home tab always is).
    bool ShowsTab(int tab) const;
};

struct SoftwareInfo {
    bool present = false; // a "software" element exists
    std::string name;
    std::string version;
    std::string website, feedback, faqs, store, upgrade; // "url" of each child element
};

struct Catalogue {
    std::vector<KeyboardRecord> keyboards; // file order
    std::vector<KeyboardRecord> modes;     // file order, every mode of every keyboard
    bool hasLanguageInfo = false;
    int defaultLanguage = 0;       // "default_lan"
    std::map<int, bool> languages; // every "lan" value, flag set
    SoftwareInfo software;

    // The first keyboard whose model id is `modelId`, or nullptr.
    const KeyboardRecord* FindKeyboard(int modelId) const;
};

// Parses config.xml at `path`. `programFolder` prefixes the picture paths. On a missing or
// malformed file returns false, leaves `out` empty and sets `error` to one line naming the
// file and the parser's reason (with its byte offset). Never throws; any thread.
[[nodiscard]] bool LoadCatalogue(const std::string& path, const std::string& programFolder, Catalogue& out,
                                 std::string* error);

// Number parsing of the file: decimal or hexadecimal (case-insensitive digits, optional 0x);
// anything that does not parse reads as 0.
int ParseDecimal(const std::string& text);
int ParseHex(const std::string& text);

} // namespace kivo
