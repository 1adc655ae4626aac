/*
 * Translates between the numbers the program uses for light zones, light modes and system options
 * and the names and values that scripts write. Names are derived on demand: a lookup runs
 * MachineName over the captions of a constant table and compares, and the reverse finds the id and
 * converts its caption. Options take a second step, since their captions are keyed by label text
 * and the option itself is then searched in kSystemOptions. Option values go through
 * ParseOptionValue and OptionValueText, which read a list entry's number from its caption. Nothing
 * here keeps state between calls.
 */
#include "services/cli/MachineNames.h"

#include "core/LightRules.h"
#include "device/protocol/LightCodec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace kivo::cli {

namespace {

// `id` is a zone, a mode or an option's label text, depending on the table the row sits in.
// Editing `english` changes the name that scripts have to write.
struct Caption {
    int id;
    const char* english;
};

// The English captions the names come from, written here rather than read from the language
// file: the names are an interface and must not change when a translation does.
constexpr std::array<Caption, 3> kZoneCaptions = {
    {{0, "Backlight"}, {1, "Side Lights"}, {2, "Ambient Light"}}};
// Only FindLightZone uses this one: "light-bars" is accepted for zone 2, but LightZoneName and
// LightZoneNames give "ambient-light".
constexpr const char* kZone2OtherCaption = "Light Bars";

// The array size has to match the number of rows: a larger size would leave rows with a null
// caption, which MachineName cannot take.
constexpr std::array<Caption, 22> kBacklightModes = {{{0, "Off"},
                                                      {1, "Breathing"},
                                                      {2, "Spectrum Cycle"},
                                                      {3, "Wave"},
                                                      {4, "Static"},
                                                      {5, "Ripple"},
                                                      {6, "Rainbow Wheel"},
                                                      {7, "Reactive"},
                                                      {8, "Raindrops"},
                                                      {9, "Starlight"},
                                                      {10, "Snake"},
                                                      {11, "Cross"},
                                                      {12, "Rainbow Flow"},
                                                      {13, "Spiral"},
                                                      {14, "Laser"},
                                                      {15, "Pulse"},
                                                      {16, "Heartbeat"},
                                                      {17, "Fireworks"},
                                                      {18, "Meteor"},
                                                      {19, "Aurora"},
                                                      {20, "Sweep"},
                                                      {protocol::kFirstSlotMode, "Custom"}}};
constexpr std::array<Caption, 5> kZoneModes = {
    {{0, "Off"}, {1, "Breathing"}, {2, "Spectrum Cycle"}, {3, "Flowing"}, {4, "Static"}}};

// By the option's label text.
constexpr std::array<Caption, 7> kOptionCaptions = {{{561, "Mac mode"},
                                                     {562, "Game mode"},
                                                     {563, "Lock Windows key"},
                                                     {564, "Swap WASD and arrow keys"},
                                                     {565, "Sleep time"},
                                                     {569, "Key response"},
                                                     {570, "Knob mode"}}};

// Compares whole names exactly, case included: "side-lights" finds 1, "Side-Lights" finds nothing.
// The first match wins, so two captions in one table must not reduce to the same name.
template <size_t N>
std::optional<int> FindCaption(const std::array<Caption, N>& table, std::string_view name) {
    for (const Caption& caption : table)
        if (MachineName(caption.english) == name)
            return caption.id;
    return std::nullopt;
}

template <size_t N> std::string NameOf(const std::array<Caption, N>& table, int id) {
    for (const Caption& caption : table)
        if (caption.id == id)
            return MachineName(caption.english);
    return {};
}

template <size_t N> std::vector<std::string> NamesOf(const std::array<Caption, N>& table) {
    std::vector<std::string> names;
    for (const Caption& caption : table)
        names.push_back(MachineName(caption.english));
    return names;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The number at the start of an entry's caption ("4 Min" -> "4").
std::string CaptionNumber(const char* text) {
    // Stops at the first character that is not a digit, so a caption without a leading digit gives
    // an empty string.
    std::string number;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c)
        number += *c;
    return number;
}

} // namespace

std::string MachineName(std::string_view caption) {
    std::string name;
    // A separator is only remembered here, and written as a single '-' once the next letter or
    // digit arrives. Leading separators vanish because the name is still empty then, and trailing
    // ones because nothing follows them.
    bool gap = false;
    for (const unsigned char c : caption) {
        if (std::isalnum(c)) {
            if (gap && !name.empty())
                name += '-';
            gap = false;
            name += static_cast<char>(std::tolower(c));
        } else {
            gap = true;
        }
    }
    return name;
}

std::optional<int> FindLightZone(std::string_view name) {
    if (name == MachineName(kZone2OtherCaption))
        return kLightZone2;
    return FindCaption(kZoneCaptions, name);
}

std::string LightZoneName(int zone) {
    return NameOf(kZoneCaptions, zone);
}

std::vector<std::string> LightZoneNames() {
    return NamesOf(kZoneCaptions);
}

std::optional<int> FindLightMode(int zone, std::string_view name) {
    if (zone == kLightZoneKeys)
        return FindCaption(kBacklightModes, name);
    if (zone == kLightZone1 || zone == kLightZone2)
        return FindCaption(kZoneModes, name);
    return std::nullopt;
}

std::string LightModeName(int zone, int mode) {
    // Slot modes are all folded into kFirstSlotMode, the only one with a row. The way back is
    // therefore not exact: a later slot is named "custom", and FindLightMode turns that into the
    // first slot.
    if (zone == kLightZoneKeys)
        return NameOf(kBacklightModes, protocol::IsSlotMode(mode) ? protocol::kFirstSlotMode : mode);
    if (zone == kLightZone1 || zone == kLightZone2)
        return NameOf(kZoneModes, mode);
    return {};
}

std::vector<std::string> LightModeNames(int zone) {
    if (zone == kLightZoneKeys)
        return NamesOf(kBacklightModes);
    if (zone == kLightZone1 || zone == kLightZone2)
        return NamesOf(kZoneModes);
    return {};
}

const SystemOption* FindOptionByName(std::string_view name) {
    const std::optional<int> label = FindCaption(kOptionCaptions, name);
    if (!label)
        return nullptr;
    // The result points at the table's own entry, not at a copy, so the caller must not free it. A
    // caption whose label text no option carries also ends in nullptr.
    for (const SystemOption& option : kSystemOptions)
        if (option.labelText == *label)
            return &option;
    return nullptr;
}

std::string OptionName(const SystemOption& option) {
    return NameOf(kOptionCaptions, option.labelText);
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    // Each option needs a row for its label text in kOptionCaptions; without one, this list would
    // hold an empty string for it.
    for (const SystemOption& option : kSystemOptions)
        names.push_back(OptionName(option));
    return names;
}

// The text is lowered first, so "ON" and "4 Min" are taken. For a list, " min" must be tried
// before "min": the other way round, "4 min" would become "4 " with the space left over and match
// no entry. The size test keeps a bare "min" from being cut down to an empty value.
std::optional<int> ParseOptionValue(const SystemOption& option, std::string_view text) {
    std::string value = Lower(text);
    if (option.control == OptionControl::Switch) {
        for (const char* on : {"on", "1", "true", "yes"})
            if (value == on)
                return 1;
        for (const char* off : {"off", "0", "false", "no"})
            if (value == off)
                return 0;
        return std::nullopt;
    }
    // "4min" and "4 min" name the same entry as "4".
    for (const char* unit : {" min", "min"})
        if (value.size() > std::string_view(unit).size() && value.ends_with(unit))
            value.resize(value.size() - std::string_view(unit).size());
    // The text is compared with the caption's digits, but the entry's data is returned: with "4
    // Min" stored as 5, "4" gives 5. The comparison is between strings, so "04" does not match
    // "4".
    for (const ComboEntry& entry : option.entries)
        if (CaptionNumber(entry.text) == value)
            return entry.data;
    return std::nullopt;
}

std::string OptionValueText(const SystemOption& option, int stored) {
    if (option.control == OptionControl::Switch)
        return stored != 0 ? "on" : "off";
    for (const ComboEntry& entry : option.entries)
        if (entry.data == stored)
            return CaptionNumber(entry.text);
    // This number is a stored value, not a caption's number, so ParseOptionValue may refuse it or
    // take it for a different entry.
    return std::to_string(stored);
}

std::string OptionValueChoices(const SystemOption& option) {
    if (option.control == OptionControl::Switch)
        return "on, off";
    std::string choices;
    // Uses the same CaptionNumber as ParseOptionValue, so the choices shown are spelled the way
    // the parser compares them.
    for (const ComboEntry& entry : option.entries) {
        if (!choices.empty())
            choices += ", ";
        choices += CaptionNumber(entry.text);
    }
    return choices;
}

} // namespace kivo::cli
