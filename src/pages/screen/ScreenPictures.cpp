#include "pages/screen/ScreenPictures.h"

#include "ui/toolkit/PictureFile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kivo::screen {

namespace {

QString QtPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray(path.c_str()));
}

bool WithinLimits(const QSize& stored, const DecodeLimits& limits) {
    if (stored.width() > limits.maxSide || stored.height() > limits.maxSide)
        return false;
    return static_cast<long long>(stored.width()) * stored.height() <= limits.maxPixels;
}

// The picture scaled to fit the screen, keeping its proportions, centred on black.
QImage Fitted(const QImage& image, ScreenSize size) {
    QImage out(size.width, size.height, QImage::Format_RGB32);
    out.fill(Qt::black);
    const QImage scaled =
        image.scaled(size.width, size.height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.drawImage((size.width - scaled.width()) / 2, (size.height - scaled.height()) / 2, scaled);
    return out;
}

bool WritePng(const QImage& image, const std::filesystem::path& target) {
    QSaveFile file(QtPath(target));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}

// The canvas ("logical screen") size a GIF file's header gives.
QSize GifCanvas(const std::filesystem::path& source) {
    std::ifstream file(source, std::ios::binary);
    unsigned char header[10] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return {};
    return {header[6] | (header[7] << 8), header[8] | (header[9] << 8)};
}

// A reader that decides the format from the content (a text file named ".gif" is no GIF),
// with the stored size checked before anything is decoded.
PictureStatus OpenReader(QImageReader& reader, const std::filesystem::path& source,
                         const DecodeLimits& limits) {
    if (!PngChunksFit(source.string()))
        return PictureStatus::Unreadable; // damaged: never handed to the decoder
    reader.setFileName(QtPath(source));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return PictureStatus::Unreadable;
    // A GIF's frames are drawn on its whole canvas, which the reader does not report.
    const QSize stored = reader.format() == "gif" ? GifCanvas(source) : reader.size();
    if (!stored.isValid() || !WithinLimits(stored, limits))
        return stored.isValid() ? PictureStatus::TooLarge : PictureStatus::Unreadable;
    return PictureStatus::Ok;
}

// A GIF ends with its trailer byte; without it the file was cut off, and the last frame the
// reader returned was filled up from nothing. (`format` as read before decoding: the reader
// forgets it once it fails.)
bool CutOffGif(const QByteArray& format, const std::filesystem::path& source) {
    if (format != "gif")
        return false;
    std::ifstream file(source, std::ios::binary | std::ios::ate);
    if (!file || file.tellg() <= 0)
        return true;
    file.seekg(-1, std::ios::end);
    return file.get() != 0x3B;
}

} // namespace

DecodedFrames DecodeFrames(const std::filesystem::path& source, const std::filesystem::path& folder,
                           ScreenSize size, const DecodeLimits& limits) {
    DecodedFrames result;
    QImageReader reader;
    result.status = OpenReader(reader, source, limits);
    if (result.status != PictureStatus::Ok)
        return result;
    const auto removeWritten = [&] {
        std::error_code ignored;
        for (int i = 0; i < result.Count(); ++i)
            std::filesystem::remove(folder / (std::to_string(i) + ".png"), ignored);
        result.delays.clear();
    };
    const QByteArray format = reader.format();
    while (result.Count() < limits.maxFrames) {
        QImage frame;
        if (!reader.read(&frame) || frame.isNull())
            break; // the end, or damage: what came before is kept
        // Every frame of an animation has the size checked at the start; a damaged file
        // may still claim more for a later one.
        if (!WithinLimits(frame.size(), limits))
            break;
        const int delay = reader.nextImageDelay();
        if (!WritePng(Fitted(frame, size), folder / (std::to_string(result.Count()) + ".png"))) {
            removeWritten();
            result.status = PictureStatus::WriteFailed;
            return result;
        }
        result.delays.push_back(delay > 0 ? delay : kDefaultFrameDelay);
        if (!reader.supportsAnimation() && reader.imageCount() <= 1)
            break;
    }
    if (!result.delays.empty() && CutOffGif(format, source)) {
        std::error_code ignored;
        std::filesystem::remove(folder / (std::to_string(result.Count() - 1) + ".png"), ignored);
        result.delays.pop_back();
    }
    if (result.delays.empty())
        result.status = PictureStatus::Unreadable;
    return result;
}

PictureStatus FitPicture(const std::filesystem::path& source, const std::filesystem::path& target,
                         ScreenSize size, const DecodeLimits& limits) {
    QImageReader reader;
    const PictureStatus opened = OpenReader(reader, source, limits);
    if (opened != PictureStatus::Ok)
        return opened;
    const QByteArray format = reader.format();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return PictureStatus::Unreadable;
    // Of a cut-off GIF only a first frame followed by more data is whole.
    if (CutOffGif(format, source) && !reader.canRead())
        return PictureStatus::Unreadable;
    return WritePng(Fitted(image, size), target) ? PictureStatus::Ok : PictureStatus::WriteFailed;
}

std::vector<uint8_t> ScreenPixels(const std::filesystem::path& picture, ScreenSize size,
                                  const DecodeLimits& limits) {
    QImageReader reader;
    if (OpenReader(reader, picture, limits) != PictureStatus::Ok)
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    if (image.width() != size.width || image.height() != size.height)
        image = Fitted(image, size);
    image = image.convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 2);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = row[x];
            const auto value = static_cast<uint16_t>(((qRed(rgb) >> 3) << 11) | ((qGreen(rgb) >> 2) << 5) |
                                                     (qBlue(rgb) >> 3));
            pixels.push_back(static_cast<uint8_t>(value & 0xFF));
            pixels.push_back(static_cast<uint8_t>(value >> 8));
        }
    }
    return pixels;
}

ScreenSize PictureSize(const std::filesystem::path& file) {
    // Even the header read goes through the chunks before the pixels.
    if (!PngChunksFit(file.string()))
        return {0, 0};
    QImageReader reader(QtPath(file));
    const QSize stored = reader.size();
    if (!stored.isValid())
        return {0, 0};
    return {stored.width(), stored.height()};
}

int FrameCount(const std::filesystem::path& file, const DecodeLimits& limits) {
    QImageReader reader;
    if (OpenReader(reader, file, limits) != PictureStatus::Ok)
        return 0;
    return std::max(reader.imageCount(), 1);
}

} // namespace kivo::screen
