// settings.ini: whatever the file holds, parsing never fails, and what was parsed survives
// being written and read back (names and values with line breaks, backslashes, '=' ...).
#include "FuzzSupport.h"
#include "platform/SettingsStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto values = kivo::ParseSettings(std::string(kivo::fuzz::AsText(data, size)));
    for (const auto& [name, value] : values)
        (void)kivo::ParseLeadingInt(value);
    if (kivo::ParseSettings(kivo::FormatSettings(values)) != values)
        std::abort();
    return 0;
}
