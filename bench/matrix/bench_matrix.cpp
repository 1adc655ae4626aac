// The music stream and the matrix-screen stream together, window hidden: a real 300 Hz tone
// played into the private null sink, captured, analysed, rendered by the Visualizer, the effect
// engine and the matrix presets (a music preset), and streamed by the worker to a virtual
// model-102 keyboard at 1 ms per report. Reports:
//   delivered     whole music frames delivered / the 62.5 fps ceiling
//   matrix_ratio  matrix frames delivered / music frames delivered (1: one of each per period)
//   r2E_per_frame, r3C_per_frame  reports of each command per music frame (4 and 2 expected)
//   matrix_after  share of periods whose 3C reports all follow that period's 2E reports
//   cpu_pct       CPU time of this process (all its threads) / wall time, % of one core
//
// Needs the private PulseAudio server of `./kivo bench`; KIVO_MATRIX_SECONDS changes the 20 s.
#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "bench/music/MusicBenchTools.h"
#include "bench/music/StreamBenchDoubles.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "core/AppContext.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "core/MatrixRules.h"
#include "core/MusicStream.h"
#include "device/DeviceManager.h"
#include "matrix/MatrixEngine.h"
#include "platform/Paths.h"
#include "sim/VirtualHid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace bench;

// The commands of the reports written, in order, while counting.
class CommandCounter {
public:
    void Note(uint8_t command) {
        std::lock_guard guard(lock_);
        if (counting_)
            commands_.push_back(command);
    }
    void Start() {
        std::lock_guard guard(lock_);
        commands_.clear();
        counting_ = true;
    }
    std::vector<uint8_t> Stop() {
        std::lock_guard guard(lock_);
        counting_ = false;
        return commands_;
    }

private:
    std::mutex lock_;
    bool counting_ = false;
    std::vector<uint8_t> commands_;
};

class NoDataView : public DeviceDataView {
public:
    void SetFirmwareRow(const FirmwareRow&) override {}
    void SetMatrixTabVisible(bool) override {}
    void SetLightZoneTabs(bool, bool) override {}
    void SetBattery(int, int, int, int) override {}
    void PostNotice(int, int) override {}
};

class NoPicture : public MatrixView {
public:
    protocol::MatrixColours Items() const override { return {}; }
    void SetItems(const protocol::MatrixColours&) override {}
};

void BM_MusicAndMatrixStreams(benchmark::State& state) {
    SetProgramFolder(KIVO_DATA_DIR);
    auto keyboards = std::make_shared<sim::VirtualHidBackend>();
    keyboards->SetDefaultLatency(std::chrono::microseconds(1000));
    keyboards->SetWireLimit(1000);
    (void)keyboards->Plug(keyboards->AddKeyboard(102), sim::kSimCable);
    auto counting = std::make_shared<CommandCounter>();
    DeviceManager devices(std::make_shared<WriteWatchingBackend>(
        keyboards, [counting](uint8_t command) { counting->Note(command); }));
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    devices.RegisterCatalogue(catalogue);
    devices.RebuildDeviceList();
    devices.SetCurrentModel(102);
    KeyboardLayout layout;
    (void)LoadLayout(LayoutFilePath("kivo_k80m"), layout, &error);

    Visualizer visualizer;
    visualizer.SetForeMode(VisualizerStyle::kHueWheel);
    NimbusEngine nimbus(&visualizer);
    nimbus.SetLayout(NimbusLayoutOf(layout));
    nimbus.SetNimbusMode(nimbus::kMusic);
    MatrixEngine presets;
    presets.SetPresetMode(22); // spectrum bars
    KeyboardAudio audio;
    audio.SetVisualizer(&visualizer);
    audio.SetNimbusEffect(&nimbus);
    audio.SetMatrixScreen(&presets);

    AppContext context;
    HiddenWindow window;
    NoDataView dataView;
    NoPicture picture;
    WorkerHost host;
    DeviceWorker worker(context, devices, host);
    DeviceData data(context, devices, dataView);
    MusicStream music(context, devices, catalogue, window, nimbus);
    MatrixRules matrix(context, devices, data, catalogue, window, picture, presets);
    music.Register(worker);
    matrix.Register(worker);
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    context.currentModel = 102;
    context.currentLink = 0;
    context.streamBeginNeeded = true;

    const int seconds = Seconds("KIVO_MATRIX_SECONDS");
    const std::string tone = (std::filesystem::temp_directory_path() / "kivo-bench-matrix-tone.wav").string();
    WriteTone(tone, 300, seconds + 4);
    (void)visualizer.Start();
    visualizer.SetEnabled(true);
    audio.SetWanted(true);
    (void)audio.StartCapture();
    const pid_t player = Play(tone);
    (void)worker.Start();
    context.musicStream = true;
    context.matrixStream = true;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // capture and streams settle

    for (auto _ : state) {
        const uint64_t musicBefore = music.FramesSent(), matrixBefore = matrix.FramesSent();
        const double cpuBefore = CpuSeconds();
        counting->Start();
        const Clock::time_point began = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const std::vector<uint8_t> commands = counting->Stop();
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        const double cpu = CpuSeconds() - cpuBefore;
        const double musicFrames = static_cast<double>(music.FramesSent() - musicBefore);
        const double matrixFrames = static_cast<double>(matrix.FramesSent() - matrixBefore);
        double r2E = 0, r3C = 0, periods = 0, ordered = 0;
        // A period: a run of 2E reports and the 3C reports up to the next 2E.
        bool in3C = false, seen2E = false, after = true;
        for (uint8_t command : commands) {
            if (command == 0x2E) {
                ++r2E;
                if (in3C || !seen2E) {
                    periods += seen2E ? 1 : 0;
                    ordered += seen2E && after ? 1 : 0;
                    in3C = false;
                    after = true;
                }
                seen2E = true;
            } else if (command == 0x3C) {
                ++r3C;
                in3C = true;
                after = after && seen2E;
            }
        }
        state.counters["delivered"] = musicFrames / (wall * 62.5);
        state.counters["fps"] = musicFrames / wall;
        state.counters["matrix_ratio"] = musicFrames > 0 ? matrixFrames / musicFrames : 0;
        state.counters["r2E_per_frame"] = musicFrames > 0 ? r2E / musicFrames : 0;
        state.counters["r3C_per_frame"] = musicFrames > 0 ? r3C / musicFrames : 0;
        state.counters["matrix_after"] = periods > 0 ? ordered / periods : 0;
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
    }
    context.musicStream = false;
    context.matrixStream = false;
    (void)worker.Stop();
    audio.StopCapture();
    audio.SetMatrixScreen(nullptr);
    visualizer.Stop();
    StopPlaying(player);
    std::filesystem::remove(tone);
}
BENCHMARK(BM_MusicAndMatrixStreams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace kivo
