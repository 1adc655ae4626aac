/*
 * Gives file-based fuzz targets one scratch folder per process. The first call to ScratchFolder
 * creates it through a function-local static, whose destructor removes it at exit; the other
 * helpers go through that call, so no setup is needed.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace kivo::fuzz {

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() {
        std::error_code ec;
        // The process id keeps fuzzers running in parallel apart.
        path = fs::temp_directory_path(ec) / ("kivo-fuzz-" + std::to_string(getpid()));
        fs::remove_all(path, ec);
        fs::create_directories(path, ec);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

} // namespace

const fs::path& ScratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

fs::path WriteScratchFile(const std::string& name, std::string_view bytes) {
    const fs::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

fs::path FreshScratchFolder(const std::string& name) {
    const fs::path path = ScratchFolder() / name;
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(path, ec);
    return path;
}

} // namespace kivo::fuzz
