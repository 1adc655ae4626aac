/*
 * Moves option values between a profile's configuration and the keyboard's settings block, driven
 * by kSystemOptions. StoreSystemOption saves one edited value and tells the caller whether the
 * keyboard needs it; the other two convert the whole block, one in each direction.
 */
#include "core/SystemOptions.h"

namespace kivo {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMaxSleepSeconds = 0xFFFFFF; // 24 bits on the keyboard

} // namespace

const SystemOption* FindSystemOption(int controlId) {
    for (const SystemOption& option : kSystemOptions)
        if (option.controlId == controlId)
            return &option;
    return nullptr;
}

OptionStored StoreSystemOption(ConfigStore& config, int profile, const SystemOption& option, int value) {
    // Any nonzero switch value is stored as 1; a combo's value goes in unchanged.
    const int stored = option.control == OptionControl::Switch ? (value != 0 ? 1 : 0) : value;
    // The profile is written first: the settings write takes the values from there, so a value
    // the profile did not take must not reach the keyboard either.
    if (!config.SetInt(profile, option.key, stored))
        return OptionStored::Failed;
    return option.place == OptionPlace::Keyboard ? OptionStored::SendToKeyboard : OptionStored::ProfileOnly;
}

bool ProfileKeyboardOptions(ConfigStore& config, int profile, protocol::SystemOptions& out) {
    bool all = true;
    for (const SystemOption& option : kSystemOptions) {
        // Profile-only options have a null `field`, so they must be skipped before it is used.
        if (option.place != OptionPlace::Keyboard)
            continue;
        int value = 0;
        if (!config.GetInt(profile, option.key, value)) {
            all = false;
            continue;
        }
        // 0xFFFFFF / 60 allows up to 279620 minutes, so the product fits 24 bits: 5 becomes 300,
        // 279621 becomes 0.
        if (option.unit == OptionUnit::MinutesOnSeconds)
            value =
                value > 0 && value <= kMaxSleepSeconds / kSecondsPerMinute ? value * kSecondsPerMinute : 0;
        out.*option.field = value;
    }
    return all;
}

void StoreKeyboardOptions(ConfigStore& config, int profile, const protocol::SystemOptions& options) {
    for (const SystemOption& option : kSystemOptions) {
        if (option.place != OptionPlace::Keyboard)
            continue;
        int value = options.*option.field;
        if (option.unit == OptionUnit::MinutesOnSeconds)
            value /= kSecondsPerMinute;
        std::string stored;
        // A value that cannot be read is written as well.
        if (!config.GetConfigValue(profile, option.key, stored) || stored != ConfigValueFromInt(value))
            (void)config.SetInt(profile, option.key, value);
    }
}

} // namespace kivo
