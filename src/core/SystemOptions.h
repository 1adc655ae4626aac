#pragma once

// The keyboard's system options: one table says which control edits which configuration key,
// which field of the keyboard's settings block it is and in what unit. The system page, the
// device-data read and the settings write all loop over it. No Qt; any thread.

#include "device/protocol/InfoCodec.h"
#include "storage/ConfigStore.h"

#include <array>
#include <span>
#include <string>

namespace kivo {

inline constexpr int kKnobKeyItem = 14; // item of the keyboard picture showing the knob
inline constexpr int kKnobCodeOn = 255; // shown for encoder mode 1
inline constexpr int kKnobCodeOff = 74;

struct ComboEntry {
    const char* text;
    int data;
};
// "4 Min" stores 5 and key response "3" stores 4: the keyboard's own steps.
inline constexpr std::array<ComboEntry, 10> kSleepEntries = {{{"1 Min", 1},
                                                              {"2 Min", 2},
                                                              {"3 Min", 3},
                                                              {"4 Min", 5},
                                                              {"10 Min", 10},
                                                              {"15 Min", 15},
                                                              {"20 Min", 20},
                                                              {"25 Min", 25},
                                                              {"30 Min", 30},
                                                              {"60 Min", 60}}};
inline constexpr std::array<ComboEntry, 6> kResponseEntries = {
    {{"1", 1}, {"2", 2}, {"3", 4}, {"8", 8}, {"16", 16}, {"20", 20}}};

// Control ids of the options on the system page.
namespace option_id {
inline constexpr int kMacMode = 338;
inline constexpr int kGameMode = 341;
inline constexpr int kLockWin = 344;
inline constexpr int kWasdMode = 347;
inline constexpr int kSleepTime = 350;
inline constexpr int kKeyResponse = 353;
inline constexpr int kKnobMode = 356;
} // namespace option_id

enum class OptionControl { Switch, Combo };
// Where the value lives: a field of the keyboard's settings block, or only the profile (the
// knob's mode, shown on keyboards with a knob).
enum class OptionPlace { Keyboard, KnobProfile };
// The profile's unit against the keyboard's: sleep time is minutes in the profile and seconds
// on the keyboard.
enum class OptionUnit { Same, MinutesOnSeconds };

struct SystemOption {
    int controlId;
    int rowId; // the row's area; label rowId + 1
    int labelText;
    const char* key;
    OptionControl control;
    OptionPlace place;
    int protocol::SystemOptions::*field; // nullptr for profile-only options
    OptionUnit unit;
    std::span<const ComboEntry> entries; // a combo's choices
    int initial;                         // a combo's choice before any profile is read
};

inline constexpr std::array<SystemOption, 7> kSystemOptions = {{
    {338,
     336,
     561,
     config_key::kMacMode,
     OptionControl::Switch,
     OptionPlace::Keyboard,
     &protocol::SystemOptions::macMode,
     OptionUnit::Same,
     {},
     0},
    {341,
     339,
     562,
     config_key::kGameMode,
     OptionControl::Switch,
     OptionPlace::Keyboard,
     &protocol::SystemOptions::gameMode,
     OptionUnit::Same,
     {},
     0},
    {344,
     342,
     563,
     config_key::kLockWin,
     OptionControl::Switch,
     OptionPlace::Keyboard,
     &protocol::SystemOptions::lockWin,
     OptionUnit::Same,
     {},
     0},
    {347,
     345,
     564,
     config_key::kWasdMode,
     OptionControl::Switch,
     OptionPlace::Keyboard,
     &protocol::SystemOptions::wasdMode,
     OptionUnit::Same,
     {},
     0},
    {option_id::kSleepTime, 348, 565, config_key::kSleepTime, OptionControl::Combo, OptionPlace::Keyboard,
     &protocol::SystemOptions::sleepSeconds, OptionUnit::MinutesOnSeconds, kSleepEntries, 2},
    {option_id::kKeyResponse, 351, 569, config_key::kKeyResponse, OptionControl::Combo, OptionPlace::Keyboard,
     &protocol::SystemOptions::keyResponse, OptionUnit::Same, kResponseEntries, 8},
    {356,
     354,
     570,
     config_key::kEncoderMode,
     OptionControl::Switch,
     OptionPlace::KnobProfile,
     nullptr,
     OptionUnit::Same,
     {},
     0},
}};

// The option behind control `controlId`, or nullptr.
const SystemOption* FindSystemOption(int controlId);

// What StoreSystemOption did: nothing (the database refused the value; the control must show
// the stored value again), stored it for the profile only (the knob's mode), or stored it and
// the keyboard must get it too (queue the settings write).
enum class OptionStored { Failed, ProfileOnly, SendToKeyboard };

// Stores a switch (1 when on) or a combo entry's data for `profile`.
[[nodiscard]] OptionStored StoreSystemOption(ConfigStore& config, int profile, const SystemOption& option,
                                             int value);

// The keyboard's options as the profile holds them, in the keyboard's units, written over
// `out`. A value that cannot be read leaves its field of `out` as it was, so a caller that
// starts from the keyboard's own values never sends an invented one. A sleep time out of range
// reads as 0 (never sleep). False when a value cannot be read.
bool ProfileKeyboardOptions(ConfigStore& config, int profile, protocol::SystemOptions& out);
// Stores what the keyboard reported in the profile, in the profile's units; values the profile
// already holds are not written again (each write is a disk sync).
void StoreKeyboardOptions(ConfigStore& config, int profile, const protocol::SystemOptions& options);

// Knob code the keyboard picture shows for an encoder mode.
inline int KnobCodeFor(int encoderMode) {
    return encoderMode == 1 ? kKnobCodeOn : kKnobCodeOff;
}

} // namespace kivo
