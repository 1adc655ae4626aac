// The whole program's CPU while the music lights a keyboard: the main window over a virtual
// model-102 keyboard at 1 ms per report, a real 300 Hz tone played into the private null sink,
// the music page's spectrum mode streaming, Qt's event loop running as in the program.
//   BM_MusicWindowHidden  the window hidden (the tray case): capture, analysis, engine, stream
//   BM_MusicPageShown     the music page shown and painting its effect picture
// Reports cpu_pct (CPU time of the process / wall time, % of one core) and fps (whole frames
// delivered per second). The window is on the X display `./kivo bench` starts (offscreen only
// where there is none), so the shown page's figure includes handing each repaint to the server.
//
// Needs the private PulseAudio server of `./kivo bench`; KIVO_MUSIC_SECONDS changes the 20 s.
#include "MusicBenchTools.h"
#include "app/KeyboardDlg.h"
#include "catalog/Catalogue.h"
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "core/MusicStream.h"
#include "device/DeviceManager.h"
#include "pages/music/MusicPage.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sim/VirtualHid.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/Controls.h"

#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace bench;

// The window with its click handler reachable and its questions declined.
class BenchWindow : public KeyboardDlg {
public:
    using KeyboardDlg::KeyboardDlg;
    using KeyboardDlg::OnMessage;
    int AskUser(int, int, int) override { return kIdCancel; }
    int AskUserText(const std::string&, int, int) override { return kIdCancel; }
};

// Runs Qt's event loop for `ms`.
void RunEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs Qt's event loop until `done` holds or about 15 s passed.
bool RunEventsUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i)
        RunEvents(50);
    return done();
}

void RunMusic(benchmark::State& state, bool pageShown) {
    // Settings and databases of its own, never the user's.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "kivo-bench-music-app";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    SetProgramFolder(KIVO_DATA_DIR);
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    (void)PrepareDataFolder(nullptr);
    SetCurrentLanguage(1033);

    auto keyboards = std::make_shared<sim::VirtualHidBackend>();
    keyboards->SetDefaultLatency(std::chrono::microseconds(1000));
    keyboards->SetWireLimit(1000);
    (void)keyboards->Plug(keyboards->AddKeyboard(102), kLinkCable);
    DeviceManager devices(keyboards);
    devices.RegisterCatalogue(catalogue);

    auto window = std::make_unique<BenchWindow>(catalogue, devices);
    window->Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [] {});
    if (!window->Create(nullptr, "KIVO HUB", 0x96020000u, 0, {0, 0, 1400, 788})) {
        state.SkipWithError("the window could not be created");
        return;
    }
    window->ShowWindow(kShowNormal);
    if (!RunEventsUntil(
            [&] { return window->View().IsConnectedView() && window->Context().queue.Empty(); })) {
        state.SkipWithError("the virtual keyboard did not connect");
        window->DestroyWindow();
        return;
    }
    auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
    (void)tabs->SelectTab(frame::kTabMusic);
    window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabMusic, 0);
    MusicStream& stream = window->FindPage<MusicPage>()->Stream();
    if (!RunEventsUntil([&] { return stream.FramesSent() > 10; })) {
        state.SkipWithError("the music stream did not start");
        window->DestroyWindow();
        return;
    }
    if (!pageShown)
        window->Hide();

    const int seconds = Seconds();
    const std::string tone = (std::filesystem::temp_directory_path() / "kivo-bench-app-tone.wav").string();
    WriteTone(tone, 300, seconds + 4);
    const pid_t player = Play(tone);
    RunEvents(2000); // capture and stream settle

    for (auto _ : state) {
        const uint64_t framesBefore = stream.FramesSent();
        const double cpuBefore = CpuSeconds();
        const Clock::time_point began = Clock::now();
        RunEvents(seconds * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        state.counters["cpu_pct"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
        state.counters["fps"] = static_cast<double>(stream.FramesSent() - framesBefore) / wall;
    }
    StopPlaying(player);
    std::filesystem::remove(tone);
    window->DestroyWindow();
    (void)KeyboardDB::Instance().Close();
    std::filesystem::remove_all(home);
}

void BM_MusicWindowHidden(benchmark::State& state) {
    RunMusic(state, false);
}
void BM_MusicPageShown(benchmark::State& state) {
    RunMusic(state, true);
}
BENCHMARK(BM_MusicWindowHidden)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MusicPageShown)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace kivo
