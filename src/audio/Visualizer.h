#pragma once

#include "audio/AudioConsumers.h"
#include "audio/VisualizerRenderer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kivo {

inline constexpr int kFrameWaveValues = 512;

// One finished picture of the Visualizer and what it was made from.
struct VisualizerFrame {
    Picture image;            // the composite: spectrum bars in the foreground over the background
    Picture background;       // the background picture of the same frame
    SpectrumSlots spectrum{}; // the displayed spectrum the bars were drawn from
    uint64_t number = 0;      // 1 for the first frame rendered; 0 before any
};

// --- the steps of one frame analysis, exposed for tests and benchmarks -----------------------
// Window over the first 256 values, 512-value real transform scaled by 1/512 (bin 0's pair holds
// DC and Nyquist), DC replaced by the real part of bin 1, tilt over the first 256 values.
// `working` holds interleaved (re, im) pairs of bins 0-255 afterwards. One object per thread.
class FrameTransform {
public:
    FrameTransform();
    ~FrameTransform();
    FrameTransform(const FrameTransform&) = delete;
    FrameTransform& operator=(const FrameTransform&) = delete;
    void Run(const std::array<float, kFrameWaveValues>& wave, std::array<float, kFrameWaveValues>& working);

private:
    struct State;
    std::unique_ptr<State> state_;
};
// The peak-hold value of a bin magnitude: 1 + 0.5 log10(mag), from 0 at
// kQuietestShownMagnitude (40 dB below 1) to 1 at a magnitude of 1 and above. The wave's gain
// (the music layer's amplitude) moves the sound levels along this scale.
inline constexpr float kQuietestShownMagnitude = 0.01f;
float PeakLevel(float magnitude);
// Moving average of half-width 8 over the 256 slots, in place (left neighbours already smoothed).
void SmoothSlots(SpectrumSlots& slots);

// The music picture renderer. While enabled it renders a frame on every capture pass (about
// every 16 ms); when no capture drives it, its own thread renders one every 15 ms instead.
// Disabled, the thread sleeps without a timer until enabled or stopped. A frame is a peak-hold spectrum of
// the latest wave, a background and a foreground style picture, and their composite. Finished frames are
// published through a triple buffer: the renderer never waits for a reader, and a reader always sees a whole
// frame.
//
// Threads: FeedWave, CapturePassed, the setters, RenderFrame, ReadLatestFrame and FramesRendered
// from any thread (frames are rendered one at a time); AnalyseFrame and the picture/spectrum
// getters only on one thread while nothing else renders (tests, benchmarks).
class Visualizer : public WaveConsumer {
public:
    static constexpr int kFrameMs = 15;
    // How long the render thread waits after the last capture pass before it renders by itself.
    static constexpr int kDrivenGraceMs = 250;
    static constexpr float kHueStep = 500.0f; // hue advances kHueStep / 100 degrees per frame

    Visualizer();
    ~Visualizer() override; // stops the thread
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;

    // Starts the render thread; false when it could not be started. A call while it runs does
    // nothing and returns true. Start and Stop must not race each other.
    bool Start();
    // Stops and joins the render thread; safe when not running.
    void Stop();
    bool IsRunning() const { return running_.load(); }
    // True while the render thread sleeps with nothing to do (disabled): only SetEnabled or
    // Stop wake it.
    bool IsSleeping() const { return sleeping_.load(); }

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_.load(); }

    // The music layer's styles and brightnesses (0-100).
    void SetBackMode(int style) { backMode_.store(style); }
    void SetBackBrightness(int brightness) { backBrightness_.store(brightness); }
    void SetForeMode(int style) { foreMode_.store(style); }
    void SetForeBrightness(int brightness) { foreBrightness_.store(brightness); }
    int BackMode() const { return backMode_.load(); }
    int BackBrightness() const { return backBrightness_.load(); }
    int ForeMode() const { return foreMode_.load(); }
    int ForeBrightness() const { return foreBrightness_.load(); }

    // Copies min(count, 512) values and zeroes the rest; no values or count <= 0 clears the
    // input (frames then analyse silence).
    void FeedWave(const float* values, int count) override;
    void ClearInput() { FeedWave(nullptr, 0); }
    // Renders a frame now when enabled, and keeps the render thread from rendering its own for
    // kDrivenGraceMs.
    void CapturePassed() override;

    // Calls `reader` with the newest finished frame (a black frame numbered 0 before any). The
    // renderer goes on into other buffers meanwhile; readers are serialised among themselves.
    void ReadLatestFrame(const std::function<void(const VisualizerFrame&)>& reader);
    uint64_t FramesRendered() const { return framesRendered_.load(); }

    // One frame analysis: decay, transform of the input, peak hold, smoothing, blend.
    void AnalyseFrame();
    // One whole frame: analysis, both style pictures, composite, publish, hue step.
    void RenderFrame();
    uint64_t FramesDriven() const { return framesDriven_.load(); }

    const std::array<float, kSpectrumSlots>& BandPeaks() const { return bandPeaks_; }
    const SpectrumSlots& DisplayedSpectrum() const { return displayed_; }
    float Hue() const { return hue_; }
    const Picture& ForegroundImage() const { return work_->foreground; }
    const Picture& BackgroundImage() const { return work_->background; }

private:
    void RenderLoop();

    struct WorkPictures {
        Picture background, foreground;
    };
    static constexpr int kSlotMask = 3;
    static constexpr int kFresh = 4;

    std::atomic<bool> running_{false};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> sleeping_{false};
    std::thread thread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;

    std::atomic<int> backMode_{0}, backBrightness_{100}, foreMode_{4}, foreBrightness_{100};

    std::mutex inputLock_; // only for the 512-value copy in and out
    std::array<float, kFrameWaveValues> inputWave_{};
    bool inputActive_ = false;

    // When the last capture pass came, in steady-clock ticks (0: never).
    std::atomic<std::chrono::steady_clock::rep> lastDriven_{0};
    std::atomic<uint64_t> framesDriven_{0};

    // Render state: one frame at a time, under renderLock_.
    std::mutex renderLock_;
    FrameTransform transform_;
    std::array<float, kFrameWaveValues> working_{};
    std::array<float, kSpectrumSlots> bandPeaks_{};
    SpectrumSlots displayed_{};
    float hue_ = 0.0f;
    float ripplePhase_ = 0.0f;
    std::unique_ptr<WorkPictures> work_;
    uint64_t frameNumber_ = 0;

    // Triple buffer of finished frames: the renderer owns backSlot_, readers frontSlot_, and
    // middle_ holds the newest finished one (with kFresh until a reader takes it).
    std::unique_ptr<std::array<VisualizerFrame, 3>> slots_;
    int backSlot_ = 0;
    std::mutex readLock_;
    int frontSlot_ = 1;
    std::atomic<int> middle_{2};
    std::atomic<uint64_t> framesRendered_{0};
};

} // namespace kivo
