// Update archives (ZIP): unpacked into a fresh folder under small limits, all or nothing.
#include "FuzzSupport.h"
#include "update/SafeUnzip.h"

#include <cstdlib>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = kivo::fuzz::WriteScratchFile("update.zip", kivo::fuzz::AsText(data, size));
    const fs::path folder = kivo::fuzz::FreshScratchFolder("unpacked");
    kivo::update::UnpackLimits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 1 << 20;
    const kivo::update::UnpackResult result = kivo::update::UnpackArchive(archive, folder, limits);
    // A refused archive leaves nothing behind, and nothing is ever written outside the folder.
    if (result.error != kivo::update::UnpackError::None && !fs::is_empty(folder))
        std::abort();
    for (const auto& entry : fs::directory_iterator(kivo::fuzz::ScratchFolder()))
        if (entry.path() != archive && entry.path() != folder)
            std::abort();
    return 0;
}
