// Keyboard layout files, and the checks and tables built from a parsed one.
#include "FuzzSupport.h"
#include "catalog/KeyboardLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo::KeyboardLayout layout;
    std::string error;
    if (!kivo::ParseLayout(std::string(kivo::fuzz::AsText(data, size)), layout, &error))
        return 0;
    (void)kivo::CheckLayout(layout);
    (void)kivo::LedTableOf(layout);
    for (const kivo::LayoutKey& key : layout.keys) {
        int row = 0, column = 0;
        (void)kivo::ParseRowCol(key.rowCol, row, column);
    }
    return 0;
}
