/*
 * Decides whether a file is a usable PNG, JPEG or GIF by letting Qt detect the format from the
 * content and then decoding the first image.
 */
#include "ui/toolkit/PictureFile.h"

#include <QImageReader>

#include <filesystem>
#include <system_error>

namespace kivo {

PictureKind ReadPictureKind(const std::string& path) {
    std::error_code ec;
    // With `ec` passed, a path that cannot be examined counts as no file instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return PictureKind::None;
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const PictureKind kind = format == "png"    ? PictureKind::Png
                             : format == "jpeg" ? PictureKind::Jpeg
                             : format == "gif"  ? PictureKind::Gif
                                                : PictureKind::None;
    if (kind == PictureKind::None || reader.read().isNull())
        return PictureKind::None;
    return kind;
}

} // namespace kivo
