// Language files (INI, one text per line) as the program reads them: by file, section and id.
#include "FuzzSupport.h"
#include "storage/LanguageText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path =
        kivo::fuzz::WriteScratchFile("1033.lan", kivo::fuzz::AsText(data, size)).string();
    for (int id : {1, 2, 56, 500, 1300})
        (void)kivo::LanguageTextFromFile(path, "KB.DIALOG", id);
    (void)kivo::LanguageTextFromFile(path, "CAPTION", 2);
    return 0;
}
