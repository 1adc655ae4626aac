/*
 * Builds small GIF and PNG files as byte vectors and writes them to disk for tests that need
 * exact, odd or damaged pictures. The helpers append numbers in each format's byte order, and
 * PutChunk frames a PNG chunk with its length and checksum. MakeGif lays down the header, palette
 * and loop block once, then a block per frame and the end mark. Nothing is checked on the way, so
 * a caller may claim sizes the data doesn't hold; WriteBytes alone touches the disk.
 */
#include "pages/screen/TestPictures.h"

#include <algorithm>
#include <fstream>

namespace kivo::test {

namespace {

// GIF numbers go low byte first: 300 is written as 2C 01.
void Put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// PNG numbers go high byte first, the reverse of Put16.
void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The CRC-32 that PNG uses, bit by bit. `0u - (crc & 1u)` is all ones when the low bit is set and
// zero otherwise, so the polynomial is mixed in only for a set bit.
std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data; that is why both are
// joined in `typed` first. The type must have at least four characters.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, Crc32(typed.data(), typed.size()));
}

} // namespace

std::vector<std::uint8_t> MakeGif(int width, int height, const std::vector<GifFrame>& frames, int frameWidth,
                                  int frameHeight) {
    // Zero or less means the frame fills the screen.
    const int fw = frameWidth > 0 ? frameWidth : width;
    const int fh = frameHeight > 0 ? frameHeight : height;
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, width);
    Put16(out, height);
    out.insert(out.end(), {0xF6, 0, 0}); // global table of 128 colours
    for (int i = 0; i < 128; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(255 - i * 2),
                               static_cast<std::uint8_t>(i)});
    const char loop[] = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    out.insert(out.end(), loop, loop + 11);
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    for (const GifFrame& frame : frames) {
        if (frame.delayCs) {
            out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00});
            Put16(out, *frame.delayCs);
            out.insert(out.end(), {0x00, 0x00});
        }
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, fw);
        Put16(out, fh);
        out.push_back(0x00);
        out.push_back(0x07); // minimum code size 7: codes are 8 bits, clear 128, end 129
        std::vector<std::uint8_t> codes;
        const int pixels = fw * fh;
        for (int i = 0; i < pixels; ++i) {
            // After a clear, 100 pixels add 99 table entries, 130 to 228. That stays below 256,
            // where codes would grow to nine bits.
            if (i % 100 == 0)
                codes.push_back(128);
            // The mask keeps a shade inside the palette and away from the codes 128 and 129.
            codes.push_back(frame.shade & 0x7F);
        }
        codes.push_back(129);
        // GIF data travels in blocks of at most 255 bytes, each led by its length; the zero after
        // the loop ends them.
        for (size_t at = 0; at < codes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, codes.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), codes.begin() + static_cast<long>(at),
                       codes.begin() + static_cast<long>(at + n));
        }
        out.push_back(0x00);
    }
    out.push_back(0x3B);
    return out;
}

std::vector<std::uint8_t> MakePngHeader(int width, int height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", {});
    PutChunk(out, "IEND", {});
    return out;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace kivo::test
