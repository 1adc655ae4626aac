// Threading of the capture and the Visualizer; also run under ThreadSanitizer.
#include "audio/KeyboardAudio.h"
#include "audio/Visualizer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using namespace std::chrono_literals;

template <typename Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Every frame a reader gets must be whole: its bars, level bar and background all agree with
// the spectrum published with it, while the renderer keeps drawing and the wave keeps changing.
TEST(VisualizerThreads, ReadersNeverSeeAHalfMadeFrame) {
    auto visualizer = std::make_unique<Visualizer>();
    visualizer->SetBackMode(VisualizerStyle::kCyclingColour); // a new colour every frame
    visualizer->SetForeMode(VisualizerStyle::kWhite);
    ASSERT_TRUE(visualizer->Start());
    visualizer->SetEnabled(true);

    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-300.0f, 300.0f);
        std::vector<float> wave(kFrameWaveValues);
        while (!stop.load()) {
            for (float& v : wave)
                v = sample(random);
            visualizer->FeedWave(wave.data(), kFrameWaveValues);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::thread settings([&] {
        for (int i = 0; !stop.load(); ++i) {
            visualizer->SetBackBrightness(40 + i % 60);
            std::this_thread::sleep_for(3ms);
        }
    });

    uint64_t lastNumber = 0;
    int distinctFrames = 0;
    const bool enough = WaitUntil([&] {
        visualizer->ReadLatestFrame([&](const VisualizerFrame& f) {
            if (f.number == 0)
                return;
            ASSERT_GE(f.number, lastNumber);
            if (f.number == lastNumber)
                return;
            lastNumber = f.number;
            ++distinctFrames;
            const uint32_t back = f.background.pixels[0];
            for (int y = 0; y < kPictureHeight; ++y)
                for (int x = 0; x < kPictureWidth; ++x) {
                    ASSERT_EQ(f.background.At(y, x), back);
                    const float reach = x >= 128 ? (x - 128) / 128.0f : (127 - x) / 128.0f;
                    const bool lit = y == 0 ? f.spectrum[5] - 0.05f > reach
                                            : f.spectrum[x] > static_cast<float>(64 - y) / 64.0f;
                    ASSERT_EQ(f.image.At(y, x), lit ? 0xFDFDFDu : back) << "frame " << f.number;
                }
        });
        return distinctFrames >= 40 || testing::Test::HasFatalFailure();
    });
    stop.store(true);
    feeder.join();
    settings.join();
    visualizer->Stop();
    EXPECT_TRUE(enough) << "only " << distinctFrames << " frames were read";
    EXPECT_FALSE(visualizer->IsRunning());
}

TEST(VisualizerThreads, DisabledRendererRendersNothing) {
    auto visualizer = std::make_unique<Visualizer>();
    ASSERT_TRUE(visualizer->Start());
    visualizer->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return visualizer->FramesRendered() >= 3; }));
    const uint64_t atDisable = visualizer->FramesRendered();
    visualizer->SetEnabled(false);
    // Disabled, the thread sleeps without a timer: only SetEnabled or Stop wake it.
    ASSERT_TRUE(WaitUntil([&] { return visualizer->IsSleeping(); })) << "a disabled renderer keeps waking";
    const uint64_t asleep = visualizer->FramesRendered();
    EXPECT_LE(asleep, atDisable + 1); // at most the frame in progress
    visualizer->SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return visualizer->FramesRendered() > asleep; }));
    visualizer->Stop();
    visualizer->Stop(); // twice is harmless
    ASSERT_TRUE(visualizer->Start());
    visualizer->Stop();
}

// Capture passes render the frames while they come; the render thread stands back meanwhile and
// takes over again when they stop. Disabled, a pass renders nothing.
TEST(VisualizerThreads, CapturePassesPaceTheFramesWhileTheyCome) {
    auto visualizer = std::make_unique<Visualizer>();
    ASSERT_TRUE(visualizer->Start());
    visualizer->CapturePassed();
    EXPECT_EQ(visualizer->FramesRendered(), 0u);

    visualizer->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return visualizer->FramesRendered() >= 2; }));
    const uint64_t before = visualizer->FramesRendered();
    constexpr int kPasses = 40;
    for (int i = 0; i < kPasses; ++i) {
        visualizer->CapturePassed();
        std::this_thread::sleep_for(10ms);
    }
    const uint64_t ownDuringPasses = visualizer->FramesRendered() - before - visualizer->FramesDriven();
    EXPECT_EQ(visualizer->FramesDriven(), static_cast<uint64_t>(kPasses));
    EXPECT_LE(ownDuringPasses, 1u) << "the render thread kept its own pace during the passes";

    const uint64_t atLastPass = visualizer->FramesRendered();
    EXPECT_TRUE(WaitUntil([&] { return visualizer->FramesRendered() >= atLastPass + 5; }))
        << "the render thread did not take over when the passes stopped";
    visualizer->Stop();
}

// Consumers that only count, guarded by their own lock like a toolkit control.
struct CountingConsumers : MatrixAudioConsumer, NimbusAudioConsumer, WaveConsumer {
    std::mutex lock;
    int calls = 0;
    void Count() {
        std::lock_guard guard(lock);
        ++calls;
    }
    void SetAudioData(const float*, int) override { Count(); }
    void SetMasterVolume(float) override { Count(); }
    void SetInputWave(const float*, int) override { Count(); }
    void SetExternalAudioData(float, float, float, int, float) override { Count(); }
    void SetFFTSpectrum(const std::array<float, 32>&, const std::array<float, 64>&) override { Count(); }
    void SetBeatData(bool, float, float, float, float, float) override { Count(); }
    void FeedWave(const float*, int) override { Count(); }
};

// Start and stop the capture while other threads swap consumers, change the gain and read the
// status. With a sound server the passes really call the consumers; without one the thread
// still runs its passes.
TEST(CaptureThreads, StartStopWhileConsumersChange) {
    auto audio = std::make_unique<KeyboardAudio>();
    auto consumers = std::make_unique<CountingConsumers>();
    auto visualizer = std::make_unique<Visualizer>();
    ASSERT_TRUE(visualizer->Start());
    visualizer->SetEnabled(true);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); ++i) {
            const bool on = i % 2 == 0;
            audio->SetMatrixScreen(on ? consumers.get() : nullptr);
            audio->SetNimbusEffect(on ? consumers.get() : nullptr);
            audio->SetVisualizer(on ? static_cast<WaveConsumer*>(visualizer.get()) : consumers.get());
            audio->SetGain(200 + i % 100);
            const KeyboardAudio::Status status = audio->GetStatus();
            EXPECT_GE(status.level, 0.0f);
            std::this_thread::sleep_for(1ms);
        }
    });

    for (int round = 0; round < 4; ++round) {
        audio->SetWanted(true);
        ASSERT_TRUE(audio->StartCapture());
        ASSERT_TRUE(audio->StartCapture()); // a second start while running does nothing
        const uint64_t before = audio->GetStatus().passes;
        EXPECT_TRUE(WaitUntil([&] { return audio->GetStatus().passes >= before + 5; }));
        audio->StopCapture();
        const KeyboardAudio::Status stopped = audio->GetStatus();
        EXPECT_FALSE(stopped.running);
        EXPECT_FALSE(stopped.capturing);
        EXPECT_EQ(stopped.level, 0.0f);
        EXPECT_EQ(stopped.peak, 0.0f);
    }
    stop.store(true);
    swapper.join();
    // Once cleared, a consumer may go away: no pass may call it afterwards.
    audio->SetMatrixScreen(nullptr);
    audio->SetNimbusEffect(nullptr);
    audio->SetVisualizer(nullptr);
    visualizer->Stop();
    audio->StopCapture(); // stopping twice is harmless
}

// Features come and go from several threads while the capture runs: whatever the order, once
// the last one lets go the capture closes and its thread sleeps without a timer.
TEST(CaptureThreads, DemandFlipsFromManyThreads) {
    KeyboardAudio audio;
    ASSERT_TRUE(audio.StartCapture());
    std::vector<std::thread> features;
    for (int t = 0; t < 3; ++t)
        features.emplace_back([&audio, t] {
            for (int i = 0; i < 200; ++i) {
                audio.SetWanted((i + t) % 3 != 0);
                (void)audio.GetStatus();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    for (std::thread& feature : features)
        feature.join();
    audio.SetWanted(false);
    EXPECT_TRUE(WaitUntil([&] { return audio.GetStatus().asleep; }));
    const KeyboardAudio::Status status = audio.GetStatus();
    EXPECT_FALSE(status.capturing);
    EXPECT_FALSE(status.serverConnected);
    audio.StopCapture();
    EXPECT_FALSE(audio.GetStatus().asleep);
}

} // namespace
} // namespace kivo
