/*
 * Identifies a picture file by its bytes. ReadPictureKind first runs the cheap chunk walk of
 * PngChunksFit, then lets Qt detect the format and finally decodes the first image; a failure at
 * any step gives None.
 */
#include "ui/toolkit/PictureFile.h"

#include <QImageReader>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kivo {

bool PngChunksFit(const std::string& path) {
    constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Opened at the end, so tellg gives the file size without a second query.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return true; // nothing to decode: the reader says so itself
    const std::streamoff size = file.tellg();
    file.seekg(0);
    std::array<unsigned char, 8> head{};
    // A file shorter than eight bytes fails the read and counts as not PNG.
    if (!file.read(reinterpret_cast<char*>(head.data()), head.size()) || head != kSignature)
        return true;
    std::streamoff at = 8;
    // Each chunk: 4-byte length (big endian, at most 2^31 - 1), 4-byte type, data, 4-byte CRC.
    while (at + 8 <= size) {
        std::array<unsigned char, 8> chunk{};
        file.seekg(at);
        if (!file.read(reinterpret_cast<char*>(chunk.data()), chunk.size()))
            return false;
        const std::uint32_t length = std::uint32_t{chunk[0]} << 24 | std::uint32_t{chunk[1]} << 16 |
                                     std::uint32_t{chunk[2]} << 8 | std::uint32_t{chunk[3]};
        // The 12 bytes are length, type and CRC. The first chunk starts at 8; with 13 data bytes
        // it needs a file of at least 33 bytes, and the next chunk starts at 33.
        if (length > 0x7FFFFFFFu || at + 12 + static_cast<std::streamoff>(length) > size)
            return false;
        // Bytes after the end chunk are not checked.
        if (chunk[4] == 'I' && chunk[5] == 'E' && chunk[6] == 'N' && chunk[7] == 'D')
            return true;
        at += 12 + static_cast<std::streamoff>(length);
    }
    return true; // no end chunk: the decoder stops at the end of the data it has
}

PictureKind ReadPictureKind(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec) || !PngChunksFit(path))
        return PictureKind::None;
    QImageReader reader(QString::fromStdString(path));
    // Makes Qt go by the content, so a JPEG named .png is still reported as Jpeg.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const PictureKind kind = format == "png"    ? PictureKind::Png
                             : format == "jpeg" ? PictureKind::Jpeg
                             : format == "gif"  ? PictureKind::Gif
                                                : PictureKind::None;
    // A recognised header is not enough: the pixels must decode too.
    if (kind == PictureKind::None || reader.read().isNull())
        return PictureKind::None;
    return kind;
}

} // namespace kivo
