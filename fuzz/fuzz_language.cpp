// Language files (INI, one text per line) as the program reads them: by file, section and id.
// One lookup parses the whole file, so one is enough per input.
#include "FuzzSupport.h"
#include "storage/LanguageText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        kivo::fuzz::WriteScratchFile("1033.lan", kivo::fuzz::AsText(data, size)).string();
    (void)kivo::LanguageTextFromFile(path, "KB.DIALOG", 500);
    return 0;
}
