// Cost of the audio side: block analysis, frame analysis, the renderer, and the CPU share of the
// capture and Visualizer threads while music plays into the sound server.
#include "audio/BlockAnalysis.h"
#include "audio/CaptureMeter.h"
#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Synthesises one repeatable, music-like signal and times the audio classes on it in two ways. The
// small benchmarks prepare their input before the timed loop and call a stage directly on the
// benchmark thread, so they start no capture and no player. The last one writes the signal to a
// WAV file, lets paplay play it while the audio objects run, and turns counter differences over
// ten seconds into rates; without a sound server it skips itself.
extern char** environ;

namespace kivo {
namespace {

// Something like music: filtered noise, a bass drum at 120 BPM and two tones.
std::vector<float> MusicLikeSignal(int rate, double seconds) {
    const auto count = static_cast<size_t>(rate * seconds);
    std::vector<float> out(count);
    // The fixed seed makes the noise the same on each call, so repeated runs work on the same
    // samples.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    float low = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / rate;
        // One-pole low-pass: each output keeps 97 % of the last one, which at 48 kHz puts the
        // cut-off near 230 Hz.
        low = 0.97f * low + 0.03f * white(random);
        // Seconds since the last drum hit: t = 1.2 gives 0.2, where the decay below has fallen to
        // exp(-4), about 0.02.
        const float beat = std::fmod(t, 0.5f);
        const float drum =
            std::exp(-beat / 0.05f) * std::sin(2.0f * std::numbers::pi_v<float> * 55.0f * beat);
        // The weights add up to 0.75, so the sum stays inside -1..1 and WriteWav never has to clip
        // it.
        out[i] = 0.25f * low + 0.35f * drum + 0.1f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * t) +
                 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 2637.0f * t);
    }
    return out;
}

void BM_AnalyseBlock(benchmark::State& state) {
    const std::vector<float> signal = MusicLikeSignal(48000, 1.0);
    BlockAnalysis analysis;
    uint32_t now = 1000;
    size_t at = 0;
    for (auto _ : state) {
        analysis.AnalyseBlock(signal.data() + at, now += 43);
        // The modulus keeps at + kBlockSize below the signal's length, so the next call cannot
        // read past the end.
        at = (at + kBlockSize) % (signal.size() - kBlockSize);
        benchmark::DoNotOptimize(analysis.Bands32().data());
    }
}
BENCHMARK(BM_AnalyseBlock);

// One 16 ms capture pass worth of frames (768 at 48 kHz) through the meter, analysis included
// whenever a block fills.
void BM_CapturePassArithmetic(benchmark::State& state) {
    const std::vector<float> signal = MusicLikeSignal(48000, 1.0);
    CaptureMeter meter;
    size_t at = 0;
    for (auto _ : state) {
        meter.BeginPass();
        meter.AddPacket(signal.data() + at, 768, 1, kDefaultCaptureGain, 1000);
        // 0.016 s is the length of the 768 frames just added. ComputeLevel runs first, as its
        // result is the argument here.
        meter.UpdateBands7(meter.ComputeLevel(), 0.016f);
        meter.UpdateHistory();
        // Wraps at 47232, which is no multiple of 768: after 62 passes the offset is 47616 - 47232
        // = 384, so the second lap cuts the signal at other places.
        at = (at + 768) % (signal.size() - 768);
        benchmark::DoNotOptimize(meter.Level());
    }
}
BENCHMARK(BM_CapturePassArithmetic);

// Builds a Visualizer input by taking every fourth sample and scaling it by 540. The signal must
// hold more than 4 * (kFrameWaveValues - 1) samples, as the length is not checked here.
std::vector<float> WaveOf(const std::vector<float>& signal) {
    std::vector<float> wave(kFrameWaveValues);
    for (int i = 0; i < kFrameWaveValues; ++i)
        wave[i] = 540.0f * signal[4 * i];
    return wave;
}

void BM_AnalyseFrame(benchmark::State& state) {
    auto visualizer = std::make_unique<Visualizer>();
    const std::vector<float> wave = WaveOf(MusicLikeSignal(48000, 0.1));
    // Fed once, outside the loop: the timing covers the analysis and not the hand-over of the
    // wave.
    visualizer->FeedWave(wave.data(), kFrameWaveValues);
    for (auto _ : state) {
        visualizer->AnalyseFrame();
        benchmark::DoNotOptimize(visualizer->DisplayedSpectrum().data());
    }
}
BENCHMARK(BM_AnalyseFrame);

// One picture of each style family.
void BM_RenderStyle(benchmark::State& state) {
    const int style = static_cast<int>(state.range(0));
    Picture picture;
    SpectrumSlots spectrum;
    // A flat spectrum gives each style the same input, so their figures can be compared.
    spectrum.fill(0.4f);
    float phase = 0.0f;
    float hue = 0.0f;
    for (auto _ : state) {
        RenderStyle(picture, style, 80, hue, spectrum, phase);
        hue = std::fmod(hue + 5.0f, 360.0f);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(BM_RenderStyle)
    ->ArgName("style")
    ->Arg(VisualizerStyle::kGreenYellowRed) // gradient
    ->Arg(VisualizerStyle::kHueWheel)
    ->Arg(VisualizerStyle::kCyclingColour)
    ->Arg(VisualizerStyle::kWhite) // single colour
    ->Arg(VisualizerStyle::kSineRainbow)
    ->Arg(VisualizerStyle::kHueSweep)
    ->Arg(VisualizerStyle::kRipple);

void BM_Composite(benchmark::State& state) {
    auto pictures = std::make_unique<std::array<Picture, 3>>();
    SpectrumSlots spectrum;
    for (int i = 0; i < kSpectrumSlots; ++i)
        spectrum[i] = static_cast<float>(i % 64) / 64.0f;
    for (auto _ : state) {
        Composite((*pictures)[0], (*pictures)[1], (*pictures)[2], spectrum);
        benchmark::DoNotOptimize((*pictures)[0].pixels.data());
    }
}
BENCHMARK(BM_Composite);

// A whole Visualizer frame: analysis, background and foreground styles, composite, publish.
void BM_RenderFrame(benchmark::State& state) {
    auto visualizer = std::make_unique<Visualizer>();
    // The two arguments of a run arrive in the order of ArgNames below: background first, then
    // foreground.
    visualizer->SetBackMode(static_cast<int>(state.range(0)));
    visualizer->SetForeMode(static_cast<int>(state.range(1)));
    const std::vector<float> wave = WaveOf(MusicLikeSignal(48000, 0.1));
    visualizer->FeedWave(wave.data(), kFrameWaveValues);
    for (auto _ : state)
        visualizer->RenderFrame();
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"back", "fore"})
    ->Args({VisualizerStyle::kBlack, VisualizerStyle::kHueWheel}) // a new profile's layer
    ->Args({VisualizerStyle::kHueWheel, VisualizerStyle::kHueWheel})
    ->Args({VisualizerStyle::kRipple, VisualizerStyle::kSineRainbow});

// --- where the spectrum of music lands ----------------------------------------------------------

// Pink noise at `dbfs` RMS, 48 kHz: music's rough spread of energy over the octaves.
std::vector<float> PinkNoise(float dbfs, double seconds) {
    const auto count = static_cast<size_t>(48000 * seconds);
    std::vector<float> out(count);
    std::mt19937 random(3);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::array<float, 7> b{};
    double sumSq = 0;
    for (float& s : out) {
        const float w = white(random);
        b[0] = 0.99886f * b[0] + w * 0.0555179f;
        b[1] = 0.99332f * b[1] + w * 0.0750759f;
        b[2] = 0.96900f * b[2] + w * 0.1538520f;
        b[3] = 0.86650f * b[3] + w * 0.3104856f;
        b[4] = 0.55000f * b[4] + w * 0.5329522f;
        b[5] = -0.7616f * b[5] - w * 0.0168980f;
        s = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f;
        b[6] = w * 0.115926f;
        sumSq += static_cast<double>(s) * s;
    }
    const auto scale = static_cast<float>(std::pow(10.0, dbfs / 20.0) / std::sqrt(sumSq / count));
    for (float& s : out)
        s *= scale;
    return out;
}

// How the block analysis spreads music over its bands when it is fed one averaged value per
// `frames_per_value` captured frames (4: 12,000 values a second, as the capture does; 1: every
// frame, 48,000). Counters: the highest frequency the analysis sees, bands that carry a
// tenth of the loudest band's level on average (of 32 and 64), the share of the 32 bands'
// sum in the lowest and highest eight, and how evenly the 32 bands share it (1: all alike,
// 0: one band only).
void BM_SpectrumSpread(benchmark::State& state) {
    const int framesPerValue = static_cast<int>(state.range(0));
    const std::vector<float> signal =
        state.range(1) == 0 ? MusicLikeSignal(48000, 12.0) : PinkNoise(-14.0f, 12.0);
    for (auto _ : state) {
        BlockAnalysis analysis;
        analysis.Loudness().Rebuild(48000.0f / static_cast<float>(framesPerValue));
        std::array<double, 32> sum32{};
        std::array<double, 64> sum64{};
        std::vector<float> block;
        block.reserve(kBlockSize);
        int blocks = 0;
        uint32_t now = 1000;
        for (size_t at = 0; at + framesPerValue <= signal.size(); at += static_cast<size_t>(framesPerValue)) {
            float value = 0.0f;
            for (int k = 0; k < framesPerValue; ++k)
                value += signal[at + static_cast<size_t>(k)];
            block.push_back(value / static_cast<float>(framesPerValue));
            if (block.size() < static_cast<size_t>(kBlockSize))
                continue;
            now += static_cast<uint32_t>(1000.0 * kBlockSize * framesPerValue / 48000.0);
            analysis.AnalyseBlock(block.data(), now);
            block.clear();
            if (++blocks <= 3) // the loudness gain settles first
                continue;
            for (int i = 0; i < 32; ++i)
                sum32[i] += analysis.Bands32()[i];
            for (int i = 0; i < 64; ++i)
                sum64[i] += analysis.Bands64()[i];
        }
        const auto used = [](const auto& sums) {
            const double top = *std::max_element(sums.begin(), sums.end());
            return static_cast<double>(
                std::count_if(sums.begin(), sums.end(), [&](double v) { return top > 0 && v >= 0.1 * top; }));
        };
        const double total = std::accumulate(sum32.begin(), sum32.end(), 0.0);
        double entropy = 0;
        for (double v : sum32)
            if (v > 0 && total > 0)
                entropy -= v / total * std::log(v / total);
        state.counters["top_hz"] = 48000.0 / framesPerValue / 2.0;
        state.counters["bands32_used"] = used(sum32);
        state.counters["bands64_used"] = used(sum64);
        state.counters["lowest8_share"] =
            total > 0 ? std::accumulate(sum32.begin(), sum32.begin() + 8, 0.0) / total : 0;
        state.counters["highest8_share"] =
            total > 0 ? std::accumulate(sum32.end() - 8, sum32.end(), 0.0) / total : 0;
        state.counters["evenness"] = entropy / std::log(32.0);
    }
}
BENCHMARK(BM_SpectrumSpread)
    ->ArgNames({"frames_per_value", "pink"})
    ->Args({4, 0})
    ->Args({1, 0})
    ->Args({4, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The music picture's bars on a six-row, eighteen-column key grid (the K87's) for pink noise at
// `dbfs` RMS and the default amplitude: the share of each row's keys lit per frame, top row
// (the function row) first.
void BM_MusicBarsByRow(benchmark::State& state) {
    const auto dbfs = static_cast<float>(state.range(0));
    const std::vector<float> signal = PinkNoise(dbfs, 4.0);
    constexpr int kRows = 6, kColumns = 18, kPacket = 768; // a 16 ms capture pass
    for (auto _ : state) {
        CaptureMeter meter;
        auto visualizer = std::make_unique<Visualizer>();
        std::array<double, kRows> lit{};
        int frames = 0;
        for (size_t at = 0; at + kPacket <= signal.size(); at += kPacket) {
            meter.BeginPass();
            meter.AddPacket(signal.data() + at, kPacket, 1, 300, 0);
            visualizer->FeedWave(meter.Wave().data(), kWaveValues);
            visualizer->AnalyseFrame();
            if (at < 48000)
                continue;
            ++frames;
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kColumns; ++c)
                    lit[r] += visualizer->DisplayedSpectrum()[GridColX(c, kColumns)] >
                              static_cast<float>(64 - GridRowY(r, kRows)) / 64.0f;
        }
        for (int r = 0; r < kRows; ++r)
            state.counters["row" + std::to_string(r)] = lit[r] / (frames * kColumns);
    }
}
BENCHMARK(BM_MusicBarsByRow)->ArgName("dbfs")->Arg(-12)->Arg(-20)->Arg(-30)->Arg(-45)->Iterations(1);

// --- the whole audio side against the sound server ------------------------------------------
void WriteWav(const std::string& path, const std::vector<float>& mono, int rate) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    // Two channels of two bytes each make 4 bytes per mono sample: 504000 samples for 10.5 s give
    // 2016000 bytes.
    const auto bytes = static_cast<uint32_t>(mono.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * 4));
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : mono) {
        // Clamping comes first because converting an out-of-range float to int16_t is undefined.
        // -0.5 becomes -16383, stored as 0xC001.
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        u16(v);
        u16(v);
    }
}

// Starts a program found through PATH with its output discarded, so it cannot mix with the
// benchmark report. Returns -1 on failure; otherwise the caller has to reap the child with
// WaitFor. argv points into args, which therefore has to outlive the spawn call.
pid_t SpawnQuiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends. A child killed by a signal yields -1, distinct from any exit code.
int WaitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User plus system time of all threads of this process. RUSAGE_SELF leaves out child processes, so
// paplay's own work is not counted.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the capture thread, and of the capture and Visualizer threads together (the
// process, whose main thread only waits), over 10 s of music played into the default sink, as a
// share of one core. The window opens once the first music has been analysed: an idle null sink
// delivers its first data a second or two late, and counting that quiet start would understate
// the figure.
void BM_AudioSideCpu(benchmark::State& state) {
    const pid_t probe = SpawnQuiet({"pactl", "info"});
    if (probe < 0 || WaitFor(probe) != 0) {
        state.SkipWithError("no sound server reachable (start one as test-services.md shows)");
        return;
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kivo-bench-music-" + std::to_string(getpid()) + ".wav"))
            .string();
    constexpr int kMeasureSeconds = 10;
    constexpr int kFirstSoundLimitSeconds = 5;
    WriteWav(path, MusicLikeSignal(48000, kMeasureSeconds + kFirstSoundLimitSeconds + 1.5), 48000);

    for (auto _ : state) {
        auto audio = std::make_unique<KeyboardAudio>();
        auto visualizer = std::make_unique<Visualizer>();
        if (state.range(0) != 0) {
            audio->SetVisualizer(visualizer.get());
            visualizer->SetForeMode(VisualizerStyle::kHueWheel); // a new profile's layer
            visualizer->Start();
            visualizer->SetEnabled(true);
        }
        audio->SetWanted(true);
        audio->StartCapture();
        // Wait until the stream delivers before measuring.
        for (int i = 0; i < 500 && !audio->GetStatus().capturing; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const pid_t player = SpawnQuiet({"paplay", path});
        const auto firstSoundBy =
            std::chrono::steady_clock::now() + std::chrono::seconds(kFirstSoundLimitSeconds);
        while (audio->GetStatus().blocks == 0 && std::chrono::steady_clock::now() < firstSoundBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (audio->GetStatus().blocks == 0) {
            if (player > 0) {
                kill(player, SIGTERM);
                WaitFor(player);
            }
            state.SkipWithError("no music was captured");
            break;
        }

        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        const uint64_t blocksBefore = audio->GetStatus().blocks;
        const uint64_t framesBefore = visualizer->FramesRendered();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const KeyboardAudio::Status status = audio->GetStatus();

        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["blocks_per_s"] = static_cast<double>(status.blocks - blocksBefore) / wall;
        state.counters["frames_per_s"] =
            static_cast<double>(visualizer->FramesRendered() - framesBefore) / wall;
        state.counters["level_at_end"] = status.level;

        audio->StopCapture();
        visualizer->Stop();
        if (player > 0) {
            kill(player, SIGTERM);
            WaitFor(player);
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_AudioSideCpu)
    ->ArgName("with_visualizer")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// How soon the capture is back when a feature starts to listen again after the stream was
// closed (no consumer, thread asleep): from SetWanted(true) to an open, delivering monitor
// stream, and from SetWanted(false) to a closed stream and a sleeping thread.
void BM_CaptureOnDemand(benchmark::State& state) {
    const pid_t probe = SpawnQuiet({"pactl", "info"});
    if (probe < 0 || WaitFor(probe) != 0) {
        state.SkipWithError("no sound server reachable (start one as test-services.md shows)");
        return;
    }
    using Clock = std::chrono::steady_clock;
    KeyboardAudio audio;
    audio.StartCapture();
    const auto until = [&audio](auto done) {
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (!done(audio.GetStatus()) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return done(audio.GetStatus());
    };
    double openMs = 0, worstOpenMs = 0, closeMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        if (!until([](const KeyboardAudio::Status& s) { return s.asleep; })) {
            state.SkipWithError("the capture did not go to sleep");
            break;
        }
        const auto wanted = Clock::now();
        audio.SetWanted(true);
        if (!until([](const KeyboardAudio::Status& s) { return s.capturing; })) {
            state.SkipWithError("the capture did not come back");
            break;
        }
        const double open = std::chrono::duration<double, std::milli>(Clock::now() - wanted).count();
        const auto released = Clock::now();
        audio.SetWanted(false);
        (void)until([](const KeyboardAudio::Status& s) { return s.asleep; });
        closeMs += std::chrono::duration<double, std::milli>(Clock::now() - released).count();
        openMs += open;
        worstOpenMs = std::max(worstOpenMs, open);
        ++rounds;
    }
    audio.StopCapture();
    if (rounds > 0) {
        state.counters["open_ms"] = openMs / rounds;
        state.counters["open_worst_ms"] = worstOpenMs;
        state.counters["close_ms"] = closeMs / rounds;
    }
}
BENCHMARK(BM_CaptureOnDemand)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kivo
