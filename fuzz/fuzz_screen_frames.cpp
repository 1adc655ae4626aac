// The frame files of the screen's animation library, read back from disk when an animation is
// sent to the keyboard (ScreenPixels) or shown in the editor (PictureSize). They are our own
// PNG files, but anything may have replaced them since.
#include "FuzzSupport.h"
#include "pages/screen/ScreenPictures.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto frame = kivo::fuzz::WriteScratchFile("0.png", kivo::fuzz::AsText(data, size));
    kivo::screen::DecodeLimits limits;
    limits.maxSide = 512;
    limits.maxPixels = 256 * 256;
    (void)kivo::screen::PictureSize(frame);
    const std::vector<uint8_t> pixels = kivo::screen::ScreenPixels(frame, {24, 12}, limits);
    // The screen takes exactly width × height RGB565 pixels or nothing.
    if (!pixels.empty() && pixels.size() != 24u * 12u * 2u)
        __builtin_trap();
    return 0;
}
