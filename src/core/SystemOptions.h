#pragma once

// The keyboard's system options as the system page edits them: which control stores which
// configuration key, the drop-down entries, and storing a change. No Qt; any thread.

#include <array>
#include <string>

namespace kivo {

class ConfigStore;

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

enum class OptionControl { Switch, Combo };

struct SystemOption {
    int controlId;
    int rowId; // the row's area; label rowId + 1
    int labelText;
    const char* key;
    OptionControl control;
    bool keyboardOption; // written to the keyboard with command 17
};

inline constexpr std::array<SystemOption, 7> kSystemOptions = {{
    {338, 336, 561, "mac_mode", OptionControl::Switch, true},
    {341, 339, 562, "game_mode", OptionControl::Switch, true},
    {344, 342, 563, "lock_win", OptionControl::Switch, true},
    {347, 345, 564, "wasd_mode", OptionControl::Switch, true},
    {350, 348, 565, "sleep_time", OptionControl::Combo, true},
    {353, 351, 569, "key_keyresponse", OptionControl::Combo, true},
    {356, 354, 570, "encoder_mode", OptionControl::Switch, false},
}};

// The option behind control `controlId`, or nullptr.
const SystemOption* FindSystemOption(int controlId);

// Stores a switch (1 when on) or a combo entry's data for `profile`. Returns true when the
// keyboard must get the new value (queue command 17); encoder mode only stays in the profile.
bool StoreSystemOption(ConfigStore& config, int profile, const SystemOption& option, int value);

// Knob code the keyboard picture shows for an encoder mode.
inline int KnobCodeFor(int encoderMode) {
    return encoderMode == 1 ? kKnobCodeOn : kKnobCodeOff;
}

} // namespace kivo
