// Pictures the program loads from files it does not make itself: the music page's picture
// effect (DecodePictureFrames), the content check of a chosen picture (ReadPictureKind), the
// still and animated pictures the toolkit shows (QImageReader, QMovie), all on Qt Gui's image
// readers.
#include "FuzzSupport.h"
#include "ui/toolkit/PictureFile.h"
#include "ui/toolkit/PictureFrames.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMovie>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every damaged picture makes the image readers warn; that is expected here, not news.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kivo::fuzz::WriteScratchFile("picture", kivo::fuzz::AsText(data, size)).string();
    // Small limits keep each run short; the checks that apply them are what is exercised.
    kivo::PictureFrames frames;
    (void)kivo::DecodePictureFrames(path, frames, 32, 16, 4);
    (void)kivo::ReadPictureKind(path);

    // As the picture controls read a user's picture: refused when damaged (PngChunksFit), else
    // size first, then one frame scaled to the control.
    if (!kivo::PngChunksFit(path))
        return 0;
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize stored = reader.size();
    if (stored.isValid() && stored.width() <= 4096 && stored.height() <= 4096) {
        reader.setScaledSize(QSize(16, 16));
        (void)reader.read();
    }
    // As an animated picture plays: a few frames, stepped by hand instead of by a timer.
    QMovie movie(QString::fromStdString(path));
    if (movie.isValid()) {
        const QSize frame = movie.frameRect().size();
        if (frame.width() <= 4096 && frame.height() <= 4096) {
            movie.setScaledSize(QSize(16, 16));
            for (int i = 0; i < 4 && movie.jumpToNextFrame(); ++i)
                (void)movie.currentImage();
        }
    }
    return 0;
}
