// Pictures the user gives the keyboard's screen (GIF, PNG, JPEG), decoded with Qt Gui.
#include "FuzzSupport.h"
#include "pages/screen/ScreenPictures.h"

#include <QGuiApplication>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every damaged picture makes the image readers warn; that is expected here, not news.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path source = kivo::fuzz::WriteScratchFile("picture", kivo::fuzz::AsText(data, size));
    const fs::path frames = kivo::fuzz::FreshScratchFolder("frames");
    // Small limits keep each run short; the checks that apply them are what is exercised.
    kivo::screen::DecodeLimits limits;
    limits.maxFrames = 4;
    limits.maxSide = 512;
    limits.maxPixels = 256 * 256;
    const kivo::screen::ScreenSize screen{16, 9};
    (void)kivo::screen::PictureSize(source);
    (void)kivo::screen::DecodeFrames(source, frames, screen, limits);
    (void)kivo::screen::FitPicture(source, frames / "fit.png", screen, limits);
    return 0;
}
