#pragma once

// Pictures for the keyboard's screen: decoding the user's GIF, PNG and JPEG files into frames
// of the screen's size, written as PNG files. Built on Qt Gui's image classes only (no
// widgets), so any thread may call it, the device worker included; nothing here throws.
//
// Decoding is bounded: a picture whose stored size exceeds the limits is refused before any
// pixel is decoded, and an animation stops at the frame limit.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::screen {

struct ScreenSize {
    int width = 240;
    int height = 135;
};

struct DecodeLimits {
    int maxFrames = 256;                 // frames kept from an animation (the slot's capacity)
    int maxSide = 8192;                  // widest / tallest picture accepted
    long long maxPixels = 4096LL * 4096; // width × height accepted
};

enum class PictureStatus {
    Ok,
    Unreadable,  // missing, not a picture, or damaged before its first frame
    TooLarge,    // beyond DecodeLimits
    WriteFailed, // a frame file could not be written
};

// Frames without a delay of their own (or with 0) are shown this long.
inline constexpr int kDefaultFrameDelay = 100;

struct DecodedFrames {
    PictureStatus status = PictureStatus::Unreadable;
    std::vector<int> delays; // one per frame written, in ms
    int Count() const { return static_cast<int>(delays.size()); }
};

// Decodes every frame of `source` (a still picture gives one), fits each to `size` and writes
// them as `folder`/0.png, 1.png, ... `folder` must exist. A damaged animation keeps the frames
// decoded before the damage; one that yields no frame is Unreadable. On a failure other than
// Ok the frame files written so far are removed again.
DecodedFrames DecodeFrames(const std::filesystem::path& source, const std::filesystem::path& folder,
                           ScreenSize size, const DecodeLimits& limits = {});

// The first frame of `source`, fitted to `size`, written as a PNG file `target` (replaced if
// it exists; written under a temporary name first, so a failure leaves no partial file).
PictureStatus FitPicture(const std::filesystem::path& source, const std::filesystem::path& target,
                         ScreenSize size, const DecodeLimits& limits = {});

// The first frame of `picture` fitted to `size` as the screen takes it: RGB565 pixels, each
// stored little endian, row by row (width × height × 2 bytes). Empty when the picture cannot
// be read or is beyond `limits`.
std::vector<uint8_t> ScreenPixels(const std::filesystem::path& picture, ScreenSize size,
                                  const DecodeLimits& limits = {});

// Width and height of the picture stored in `file` (read from its header); {0, 0} when it
// cannot be read.
ScreenSize PictureSize(const std::filesystem::path& file);

// Frames in `file` as its reader counts them (1 for a still picture), without decoding the
// pictures; 0 when it cannot be read or is beyond `limits`. Any thread.
int FrameCount(const std::filesystem::path& file, const DecodeLimits& limits = {});

} // namespace kivo::screen
