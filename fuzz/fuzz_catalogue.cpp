// The catalogue (config.xml), and what the program derives from each keyboard's light bars.
#include "FuzzSupport.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"

// Writes the input to a scratch file, because the loader takes a path, and stops if it is refused.
// An accepted catalogue has each keyboard looked up by its own model id and its light bars turned
// into codes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        kivo::fuzz::WriteScratchFile("config.xml", kivo::fuzz::AsText(data, size)).string();
    kivo::Catalogue catalogue;
    std::string error;
    if (!kivo::LoadCatalogue(path, kivo::fuzz::ScratchFolder().string(), catalogue, &error))
        return 0;
    for (const kivo::KeyboardRecord& keyboard : catalogue.keyboards) {
        (void)catalogue.FindKeyboard(keyboard.modelId);
        (void)kivo::PseudoLedCodes(keyboard.lightBars);
    }
    return 0;
}
