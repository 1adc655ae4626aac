/*
 * Converts the matrix colours to and from the three-byte table the keyboard stores, and to the
 * two-byte live frame through the shared RGB565 code.
 */
#include "device/protocol/MatrixCodec.h"

namespace kivo::protocol {

MatrixTable EncodeMatrixTable(const MatrixColours& colours) {
    MatrixTable table{};
    for (size_t i = 0; i < colours.size(); ++i) {
        // Colour 0x00332211 is stored as 11 22 33. Bits above 23 are dropped, so decoding gives
        // them back as zero.
        table[3 * i] = static_cast<uint8_t>(colours[i] & 0xFF);
        table[3 * i + 1] = static_cast<uint8_t>((colours[i] >> 8) & 0xFF);
        table[3 * i + 2] = static_cast<uint8_t>((colours[i] >> 16) & 0xFF);
    }
    return table;
}

MatrixColours DecodeMatrixTable(const MatrixTable& table) {
    MatrixColours colours{};
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = table[3 * i] | (table[3 * i + 1] << 8) | (table[3 * i + 2] << 16);
    return colours;
}

std::vector<uint8_t> MatrixFrame(const MatrixColours& colours) {
    return Rgb565Frame(colours);
}

} // namespace kivo::protocol
