// The music pipeline end to end, window hidden: a real 300 Hz tone played into the private null
// sink, captured, analysed, rendered by the Visualizer and the effect engine, and streamed by
// the worker to a virtual model-102 keyboard at 1 ms per report. Reports:
//   delivered   whole frames delivered / the 62.5 fps ceiling
//   jitter_p99  99th percentile of |frame-to-frame interval - 16 ms|, ms
//   cpu_pct     CPU time of this process (all its threads) / wall time, % of one core
//   cmd_p50/p99/max  a command queued at a random moment of the stream: ms until its first report
// BM_BeatFloor measures the jitter this machine allows with no work at all (see there);
// BM_BeatFloorUnderTone and ...UnderCapture the same while the tone plays, without and with the
// audio side capturing it.
// BM_MusicStreamCable streams alone; ...WithCommands also queues a key write (three paced
// exchanges, about 13 ms on the link) every 0.3-0.7 s, each of which holds one frame up.
// BM_MusicStreamLink/<µs per report>/<budget>: the trade between frame rate and command latency
// on each link kind (1, 3, 7 and 15 ms per report), with the stream's own slice budget
// (budget 0) and, at 7 ms, the rules it was chosen over: the older 12 ms budget (one page per
// period) and whole frames per period (budget 1000).
//
// Needs the private PulseAudio server of `./kivo bench`; KIVO_MUSIC_SECONDS changes the 20 s.
#include "MusicBenchTools.h"
#include "StreamBenchDoubles.h"
#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "core/AppContext.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "core/MusicStream.h"
#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "platform/HidBackend.h"
#include "platform/Paths.h"
#include "sim/VirtualHid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace bench;

// When each report went out, by command.
class WriteTimes {
public:
    void Note(uint8_t command) {
        std::lock_guard guard(lock_);
        writes_.emplace_back(Clock::now(), command);
    }
    // When the first report other than a stream frame went out after `since`.
    bool FirstCommandAfter(Clock::time_point since, Clock::time_point& at) {
        std::lock_guard guard(lock_);
        for (const auto& [when, command] : writes_)
            if (when >= since && command != 0x2E) {
                at = when;
                return true;
            }
        return false;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        writes_.clear();
    }

private:
    std::mutex lock_;
    std::vector<std::pair<Clock::time_point, uint8_t>> writes_;
};

// With `commands`, a key write is queued at random moments (every 0.3-0.7 s) and timed.
void RunStream(benchmark::State& state, int latencyUs, bool commands, double sliceBudgetMs = 0) {
    SetProgramFolder(KIVO_DATA_DIR);
    auto keyboards = std::make_shared<sim::VirtualHidBackend>();
    keyboards->SetDefaultLatency(std::chrono::microseconds(latencyUs));
    keyboards->SetWireLimit(1000);
    const std::string node = keyboards->Plug(keyboards->AddKeyboard(102), sim::kSimCable);
    auto timed = std::make_shared<WriteTimes>();
    DeviceManager devices(std::make_shared<WriteWatchingBackend>(
        keyboards, [timed](uint8_t command) { timed->Note(command); }));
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
    NimbusEngine engine(&visualizer);
    engine.SetLayout(NimbusLayoutOf(layout));
    engine.SetNimbusMode(nimbus::kMusic);
    KeyboardAudio audio;
    audio.SetVisualizer(&visualizer);
    audio.SetNimbusEffect(&engine);

    AppContext context;
    HiddenWindow window;
    WorkerHost host;
    DeviceWorker worker(context, devices, host);
    MusicStream stream(context, devices, catalogue, window, engine);
    if (sliceBudgetMs > 0)
        stream.SetSliceBudget(sliceBudgetMs);
    std::mutex framesLock;
    std::vector<Clock::time_point> frames;
    stream.SetFrameListener([&](Clock::time_point at) {
        std::lock_guard guard(framesLock);
        frames.push_back(at);
    });
    stream.Register(worker);
    // A key write as the keys page queues it: begin, the entry, end.
    constexpr int kKeyWrite = 9;
    worker.SetOperation(kKeyWrite, DeviceWorker::Gate::Online, [&devices] {
        (void)protocol::BeginTransaction(devices);
        (void)protocol::WriteLayerEntry(devices, 0, 4, {0x10, 0x00, 0x04});
        (void)protocol::EndTransaction(devices);
    });
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    context.currentModel = 102;
    context.currentLink = 0;
    context.streamBeginNeeded = true;

    const int seconds = Seconds();
    const std::string tone = (std::filesystem::temp_directory_path() / "kivo-bench-tone.wav").string();
    WriteTone(tone, 300, seconds + 4);
    (void)visualizer.Start();
    visualizer.SetEnabled(true);
    audio.SetWanted(true);
    (void)audio.StartCapture();
    const pid_t player = Play(tone);
    (void)worker.Start();
    context.musicStream = true;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // capture and stream settle

    std::vector<double> commandMs;
    for (auto _ : state) {
        {
            std::lock_guard guard(framesLock);
            frames.clear();
        }
        const double cpuBefore = CpuSeconds();
        const Clock::time_point began = Clock::now();
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(300, 700);
        while (Clock::now() - began < std::chrono::seconds(seconds)) {
            if (!commands) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            timed->Clear();
            const Clock::time_point queued = Clock::now();
            context.queue.Enqueue(kKeyWrite);
            Clock::time_point first;
            while (!timed->FirstCommandAfter(queued, first) &&
                   Clock::now() - queued < std::chrono::seconds(1))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            commandMs.push_back(std::chrono::duration<double, std::milli>(first - queued).count());
        }
        const double wall = std::chrono::duration<double>(Clock::now() - began).count();
        const double cpu = CpuSeconds() - cpuBefore;
        std::vector<double> jitter;
        size_t delivered = 0;
        {
            std::lock_guard guard(framesLock);
            delivered = frames.size();
            for (size_t i = 1; i < frames.size(); ++i)
                jitter.push_back(std::abs(
                    std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count() - 16.0));
        }
        state.counters["delivered"] = static_cast<double>(delivered) / (wall * 62.5);
        state.counters["fps"] = static_cast<double>(delivered) / wall;
        state.counters["jitter_p99_ms"] = Percentile(jitter, 0.99);
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
        state.counters["report_ms"] = stream.ReportMs();
        state.counters["budget_ms"] = sliceBudgetMs > 0 ? sliceBudgetMs : MusicStream::kSliceBudgetMs;
        if (commands) {
            state.counters["cmd_p50_ms"] = Percentile(commandMs, 0.5);
            state.counters["cmd_p99_ms"] = Percentile(commandMs, 0.99);
            state.counters["cmd_max_ms"] =
                commandMs.empty() ? 0 : *std::max_element(commandMs.begin(), commandMs.end());
        }
    }
    context.musicStream = false;
    (void)worker.Stop();
    audio.StopCapture();
    visualizer.Stop();
    StopPlaying(player);
    std::filesystem::remove(tone);
}

void BM_MusicStreamCable(benchmark::State& state) {
    RunStream(state, 1000, false);
}
void BM_MusicStreamCableWithCommands(benchmark::State& state) {
    RunStream(state, 1000, true);
}
void BM_MusicStreamLink(benchmark::State& state) {
    RunStream(state, static_cast<int>(state.range(0)), true, static_cast<double>(state.range(1)));
}
// What this machine's timers allow any program: the same 16 ms beat and four 1 ms waits (the
// replies of one frame) with no work at all, measured like the stream. The stream's jitter
// cannot be read without it: on a virtual machine whose CPU is now and then taken away for a
// few milliseconds, that floor alone can exceed 2 ms at the 99th percentile.
void MeasureBeatFloor(benchmark::State& state) {
    (void)UsePreciseTimers();
    const int frames = Seconds() * 1000 / 16;
    for (auto _ : state) {
        std::vector<double> jitter;
        Clock::time_point due = Clock::now();
        Clock::time_point last{};
        for (int i = 0; i < frames; ++i) {
            due += std::chrono::milliseconds(16);
            std::this_thread::sleep_until(due);
            for (int reply = 0; reply < 4; ++reply)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::time_point now = Clock::now();
            if (last != Clock::time_point{})
                jitter.push_back(
                    std::abs(std::chrono::duration<double, std::milli>(now - last).count() - 16.0));
            last = now;
        }
        state.counters["jitter_p99_ms"] = Percentile(jitter, 0.99);
        state.counters["jitter_max_ms"] = *std::max_element(jitter.begin(), jitter.end());
    }
}

void BM_BeatFloor(benchmark::State& state) {
    MeasureBeatFloor(state);
}

// The same floor while the tone plays, with the capture, analysis and Visualizer running as in
// the stream or without them: what the machine allows the worker's beat under the stream's own
// audio load, with no keyboard and no effect engine.
void MeasureBeatFloorWithTone(benchmark::State& state, bool capture) {
    Visualizer visualizer;
    visualizer.SetForeMode(VisualizerStyle::kHueWheel);
    KeyboardAudio audio;
    audio.SetVisualizer(&visualizer);
    const std::string tone = (std::filesystem::temp_directory_path() / "kivo-bench-tone.wav").string();
    WriteTone(tone, 300, Seconds() + 4);
    if (capture) {
        (void)visualizer.Start();
        visualizer.SetEnabled(true);
        audio.SetWanted(true);
        (void)audio.StartCapture();
    }
    const pid_t player = Play(tone);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    MeasureBeatFloor(state);
    audio.StopCapture();
    visualizer.Stop();
    StopPlaying(player);
    std::filesystem::remove(tone);
}

void BM_BeatFloorUnderTone(benchmark::State& state) {
    MeasureBeatFloorWithTone(state, false);
}
void BM_BeatFloorUnderCapture(benchmark::State& state) {
    MeasureBeatFloorWithTone(state, true);
}

BENCHMARK(BM_BeatFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BeatFloorUnderTone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_BeatFloorUnderCapture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MusicStreamCable)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MusicStreamCableWithCommands)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MusicStreamLink)
    ->ArgNames({"us_per_report", "budget"})
    ->Args({1000, 0})
    ->Args({3000, 0})
    ->Args({7000, 0})
    ->Args({7000, 12})
    ->Args({7000, 1000})
    ->Args({15000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace kivo
