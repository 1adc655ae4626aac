#pragma once

// Shared by the fuzz targets: the libFuzzer entry point and a scratch folder for parsers that
// only take files. The same target sources build two ways: with clang's libFuzzer (KIVO_FUZZ)
// and, in the ordinary test builds, with ReplayMain.cpp, which feeds every committed corpus
// file through the same entry point.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kivo::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A private folder for this process (created on first use, emptied at exit).
const std::filesystem::path& ScratchFolder();

// Writes `bytes` to `name` in the scratch folder, replacing what was there; its path.
std::filesystem::path WriteScratchFile(const std::string& name, std::string_view bytes);

// An empty folder `name` in the scratch folder (emptied when it exists).
std::filesystem::path FreshScratchFolder(const std::string& name);

} // namespace kivo::fuzz
