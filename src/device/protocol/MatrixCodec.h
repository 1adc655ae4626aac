#pragma once

// The matrix screen's data on the wire: the 147-byte colour table the keyboard keeps (read
// 0x3A, written 0x3B; 49 entries of red, green, blue by matrix index) and the 98-byte live
// frame of 0x3C (49 little-endian RGB565 entries). Plain values in and out, no I/O. Any thread.

#include "device/protocol/LightCodec.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::protocol {

inline constexpr int kMatrixLeds = 49; // 7 x 7, index = row * 7 + column
inline constexpr size_t kMatrixTableBytes = 147;
inline constexpr size_t kMatrixFrameBytes = 98;
inline constexpr uint8_t kCommandMatrixRead = 0x3A;
inline constexpr uint8_t kCommandMatrixWrite = 0x3B;
inline constexpr uint8_t kCommandMatrixFrame = 0x3C;
// Announces a matrix-settings write; the request carries only the length byte 56.
inline constexpr uint8_t kCommandMatrixAnnounce = 0x3D;
inline constexpr uint8_t kMatrixAnnounceLength = 56;

using MatrixColours = std::array<Colour, kMatrixLeds>;
using MatrixTable = std::array<uint8_t, kMatrixTableBytes>;

// Red, green, blue of each colour at 3 x index.
MatrixTable EncodeMatrixTable(const MatrixColours& colours);
// The colours of a table (0x00BBGGRR).
MatrixColours DecodeMatrixTable(const MatrixTable& table);
// The live frame: RGB565 of each colour at 2 x index, low byte first.
std::vector<uint8_t> MatrixFrame(const MatrixColours& colours);

} // namespace kivo::protocol
