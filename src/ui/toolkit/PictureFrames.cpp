/*
 * Decodes a still picture or an animation into plain colour rows of one common size. The chunk
 * check and the size check come first, then the reader is told the reduced size, and the loop
 * converts one frame at a time. The result is built in a local object and moved out at the end, so
 * a failure leaves the caller's object untouched.
 */
#include "ui/toolkit/PictureFrames.h"

#include "ui/toolkit/PictureFile.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>

namespace kivo {

bool DecodePictureFrames(const std::string& path, PictureFrames& out, int maxWidth, int maxHeight,
                         int maxFrames) {
    if (!PngChunksFit(path))
        return false;
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return false;
    // Scale while decoding: the full-size picture is never held.
    const QSize target = size.width() <= maxWidth && size.height() <= maxHeight
                             ? size
                             : size.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A 1024 x 256 picture with the limits 256 x 128 becomes 256 x 64. For a 10000 x 1 picture the
    // height would round to 0, so it is raised to 1.
    reader.setScaledSize(target);
    PictureFrames frames;
    frames.width = target.width();
    frames.height = target.height();
    while (static_cast<int>(frames.frames.size()) < maxFrames) {
        QImage image;
        // A damaged later frame ends the loop, and the frames before it are kept.
        if (!reader.read(&image))
            break;
        // Gives each pixel the 32-bit layout that the QRgb cast below relies on.
        image = image.convertToFormat(QImage::Format_RGB32);
        // For format handlers that do not deliver the requested size.
        if (image.size() != target)
            image = image.scaled(target);
        std::vector<Color> pixels;
        pixels.reserve(static_cast<size_t>(target.width()) * static_cast<size_t>(target.height()));
        for (int y = 0; y < target.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Swaps red and blue: the QRgb value 0x112233 is stored as 0x332211.
            for (int x = 0; x < target.width(); ++x)
                pixels.push_back(static_cast<Color>(qRed(line[x])) |
                                 static_cast<Color>(qGreen(line[x])) << 8 |
                                 static_cast<Color>(qBlue(line[x])) << 16);
        }
        frames.frames.push_back(std::move(pixels));
        frames.delaysMs.push_back(std::max(reader.nextImageDelay(), 0));
        // A still picture ends after one frame. An image count of 0 means unknown, so reading goes
        // on until it fails or the limit is reached.
        if (!reader.supportsAnimation() || reader.imageCount() == 1)
            break;
    }
    if (frames.frames.empty())
        return false;
    out = std::move(frames);
    return true;
}

} // namespace kivo
