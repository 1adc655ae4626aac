#pragma once

// Picture files for the screen tests, written byte by byte so each case is exactly the file it
// names: GIFs with chosen frames and delays, and a PNG header that claims any size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::test {

struct GifFrame {
    std::optional<int> delayCs; // delay in 1/100 s; nullopt: no graphic control block at all
    std::uint8_t shade = 0;     // palette index (0-127) every pixel of the frame takes
};

// A GIF of `width` × `height` (the logical screen; every frame fills it unless frameWidth /
// frameHeight are given). The LZW data never grows its code size: a clear code every 100
// pixels keeps every code one byte wide.
std::vector<std::uint8_t> MakeGif(int width, int height, const std::vector<GifFrame>& frames,
                                  int frameWidth = 0, int frameHeight = 0);

// A PNG signature and header chunk claiming `width` × `height`, an empty data chunk and the
// end chunk: enough for a reader to learn the size, no pixels.
std::vector<std::uint8_t> MakePngHeader(int width, int height);

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace kivo::test
