#pragma once

// The names scripts use for light zones, light modes and system options: the English captions
// in a stable machine form ("Side Lights" -> "side-lights"). They never follow the UI language,
// so a script written once keeps working. No Qt; any thread.

#include "core/SystemOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::cli {

// Lower case, every run of characters other than letters and digits one '-', none at the ends.
std::string MachineName(std::string_view caption);

// Zones 0 (backlight), 1 (side lights) and 2 (ambient light; "light-bars", model 102's caption
// of the same zone, is taken too).
std::optional<int> FindLightZone(std::string_view name);
std::string LightZoneName(int zone);
std::vector<std::string> LightZoneNames();

// Modes of a zone by name: zone 0 has "off" .. "sweep" (0-20) and "custom" (128, the first
// custom slot); zones 1 and 2 "off", "breathing", "spectrum-cycle", "flowing", "static" (0-4).
std::optional<int> FindLightMode(int zone, std::string_view name);
// "" for a mode the zone does not have.
std::string LightModeName(int zone, int mode);
std::vector<std::string> LightModeNames(int zone);

// System options: "mac-mode", "game-mode", "lock-windows-key", "swap-wasd-and-arrow-keys",
// "sleep-time", "key-response", "knob-mode". nullptr for another name.
const SystemOption* FindOptionByName(std::string_view name);
std::string OptionName(const SystemOption& option);
std::vector<std::string> OptionNames();

// The stored value of a value written as a user would: a switch takes on/off, 1/0, true/false,
// yes/no; a list takes the number of its caption ("4" for "4 Min", stored 5; key response "3",
// stored 4), sleep time also with "min". Empty when the text names no value of the option.
std::optional<int> ParseOptionValue(const SystemOption& option, std::string_view text);
// The other way round: "on"/"off", or the caption's number ("4" for a stored 5). A stored value
// no list entry has is written as it is.
std::string OptionValueText(const SystemOption& option, int stored);
// What ParseOptionValue takes, for help texts and errors: "on, off" or "1, 2, 3, 4, 10, ...".
std::string OptionValueChoices(const SystemOption& option);

} // namespace kivo::cli
