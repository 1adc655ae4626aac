#pragma once

// The frames of a picture or GIF as plain colours, for effects that sample them. Decoding is
// bounded: the picture is scaled down to fit the given size before it is decoded, and at most
// `maxFrames` frames are read, so a huge or endless file cannot exhaust memory.

#include "ui/toolkit/Types.h"

#include <string>
#include <vector>

namespace kivo {

struct PictureFrames {
    int width = 0, height = 0;
    std::vector<std::vector<Color>> frames; // width x height colours 0x00BBGGRR each, row by row
    std::vector<int> delaysMs;              // per frame
};

inline constexpr int kPictureFramesMaxWidth = 256;
inline constexpr int kPictureFramesMaxHeight = 128;
inline constexpr int kPictureFramesMaxFrames = 120;

// Decodes `path` (PNG, JPEG, BMP or GIF by content). False when the file is missing or does not
// decode; `out` is then left as it was. Any thread.
[[nodiscard]] bool DecodePictureFrames(const std::string& path, PictureFrames& out,
                                       int maxWidth = kPictureFramesMaxWidth,
                                       int maxHeight = kPictureFramesMaxHeight,
                                       int maxFrames = kPictureFramesMaxFrames);

} // namespace kivo
