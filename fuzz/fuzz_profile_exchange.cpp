// Profile exchange files: a profile's key assignments as XML, from another machine or user.
#include "FuzzSupport.h"
#include "core/ProfileExchange.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::set<int> keyCodes = {0x04, 0x05, 0x06, 0x29, 0x2C, 0xE0, 0xE1, 240, 255};
    const kivo::ProfileImport parsed = kivo::ParseProfileXml(kivo::fuzz::AsText(data, size), keyCodes);
    if (parsed.failure != kivo::ImportFailure::None)
        return 0;
    // An accepted profile is written out the way export does and reads back the same.
    const kivo::ProfileImport again =
        kivo::ParseProfileXml(kivo::ProfileXml(parsed.name, parsed.rows), keyCodes);
    if (again.failure != kivo::ImportFailure::None || again.name != parsed.name ||
        again.rows.size() != parsed.rows.size())
        std::abort();
    return 0;
}
