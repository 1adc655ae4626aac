// The main of the benchmarks that draw with Qt: a QApplication on Qt's offscreen platform
// unless the caller chose one, so the windows paint as on a desktop, into memory. Built with
// KIVO_BENCH_ON_DISPLAY, it uses the X display when there is one, so a figure for a shown
// window includes handing each repaint to the display server.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv) {
#ifdef KIVO_BENCH_ON_DISPLAY
    const char* display = std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", display != nullptr && *display != '\0' ? "xcb" : "offscreen", 0);
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
