#include "core/SystemOptions.h"

#include "storage/ConfigStore.h"

namespace kivo {

const SystemOption* FindSystemOption(int controlId) {
    for (const SystemOption& option : kSystemOptions)
        if (option.controlId == controlId)
            return &option;
    return nullptr;
}

bool StoreSystemOption(ConfigStore& config, int profile, const SystemOption& option, int value) {
    const int stored = option.control == OptionControl::Switch ? (value != 0 ? 1 : 0) : value;
    // The profile is written first: command 17 takes the values from there.
    (void)config.SetInt(profile, option.key, stored);
    return option.keyboardOption;
}

} // namespace kivo
