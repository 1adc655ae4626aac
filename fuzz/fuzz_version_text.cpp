// The version file the update server sends: trimmed, checked, compared with ours.
#include "FuzzSupport.h"
#include "update/Version.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = kivo::fuzz::AsText(data, size);
    // The first line is the offered version; what follows stands for the installed one.
    const size_t split = input.find('\n');
    const std::string offered = kivo::update::TrimVersionText(input.substr(0, split));
    const std::string installed =
        split == std::string_view::npos ? "1.0.3.0" : kivo::update::TrimVersionText(input.substr(split + 1));
    const bool valid = kivo::update::IsVersionText(offered);
    const int order = kivo::update::CompareVersions(installed, offered);
    if (order < -1 || order > 1)
        __builtin_trap();
    // Comparing is antisymmetric, and a valid text equals itself.
    if (kivo::update::CompareVersions(offered, installed) != -order)
        __builtin_trap();
    if (valid && kivo::update::CompareVersions(offered, offered) != 0)
        __builtin_trap();
    // A text accepted as a version is safe in a file name and a URL.
    if (valid && offered.find_first_not_of("0123456789.") != std::string::npos)
        __builtin_trap();
    return 0;
}
