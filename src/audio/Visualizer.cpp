/*
 * Turns the latest fed wave into a smoothed spectrum and draws it as a picture. Frames come from
 * two sides, capture passes and a thread that steps in when those pause, and renderLock_ lets one
 * through at a time. Each frame copies the input, transforms it, updates the held peaks, draws two
 * style pictures, composites them and swaps the result into a triple buffer. The wake lock and
 * condition variable only steer the thread's sleep.
 */
#include "audio/Visualizer.h"

#include "platform/DebugOutput.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include <kiss_fftr.h>

namespace kivo {

namespace {

constexpr int kHalf = kFrameWaveValues / 2;
// 64 bins times four slots fill the 256 spectrum slots exactly; change one and the other must
// follow.
constexpr int kShownBins = 64; // only the lowest bins are shown, four slots each
constexpr int kSmoothHalfWidth = 8;
constexpr float kDecayPercent = 80.0f;
constexpr float kBlend = 1.0f;

} // namespace

// ---------------------------------------------------------------------------------------------
struct FrameTransform::State {
    kiss_fftr_cfg cfg = nullptr;
    std::array<float, kHalf> window{};
    std::array<float, kHalf> tilt{};
    std::array<kiss_fft_cpx, kHalf + 1> output{};

    // The window rises from 0 at i = 0 to 1 at i = 128 and falls again. The tilt is indexed by
    // position in the interleaved output, not by bin: bin 63's real part sits at 126 and gets 0.04
    // + 0.246, about 0.286.
    State() {
        cfg = kiss_fftr_alloc(kFrameWaveValues, 0, nullptr, nullptr);
        for (int i = 0; i < kHalf; ++i) {
            window[i] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * i / kHalf));
            tilt[i] = 0.04f + 0.5f * static_cast<float>(i) / kHalf;
        }
    }
    ~State() { kiss_fftr_free(cfg); }
};

FrameTransform::FrameTransform() : state_(std::make_unique<State>()) {}

// Defined here because the unique_ptr needs the complete State to delete it.
FrameTransform::~FrameTransform() = default;

void FrameTransform::Run(const std::array<float, kFrameWaveValues>& wave,
                         std::array<float, kFrameWaveValues>& working) {
    working = wave;
    if (!state_->cfg) {
        working.fill(0.0f);
        return;
    }
    // Only the older half of the wave is windowed.
    for (int i = 0; i < kHalf; ++i)
        working[i] *= state_->window[i];
    kiss_fftr(state_->cfg, working.data(), state_->output.data());

    // The forward transform is unscaled, so its bins grow with the 512 values. DC and Nyquist have
    // no imaginary part, which lets them share the first pair.
    const float scale = 1.0f / kFrameWaveValues;
    working[0] = state_->output[0].r * scale;
    working[1] = state_->output[kHalf].r * scale;
    for (int k = 1; k < kHalf; ++k) {
        working[2 * k] = state_->output[k].r * scale;
        working[2 * k + 1] = state_->output[k].i * scale;
    }
    // Must precede the tilt, so that bin 1's value is copied untilted.
    working[0] = working[2]; // a DC offset must not light the first bars
    for (int i = 0; i < kHalf; ++i)
        working[i] *= state_->tilt[i];
}

float PeakLevel(float magnitude) {
    // Logarithmic over the 40 dB below a magnitude of 1, so a bar's height says how loud its
    // band is. A curve that only spans the top 10 dB makes each bin all or nothing; the
    // smoothing then averages lit and dark bins, and even loud music stops short of the top
    // rows of the key grid.
    if (!(magnitude > kQuietestShownMagnitude))
        return 0.0f;
    // A magnitude of 0.1 gives 1 + 0.5 * -1 = 0.5; 10 would give 1.5 and is cut to 1. NaN fails
    // the comparison above and has already returned 0.
    return std::min(1.0f, 1.0f + 0.5f * std::log10(magnitude));
}

void SmoothSlots(SpectrumSlots& s) {
    constexpr int h = kSmoothHalfWidth;
    constexpr int last = kSpectrumSlots - 1;
    // The ends average what fits: slot 0 takes 9 values, slot 7 takes 16, and the right end
    // mirrors this. They go first because they read up to slot 15 from each end, which the middle
    // pass overwrites.
    for (int j = 0; j < h; ++j) {
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i <= j + h; ++i) {
            left += s[i];
            right += s[last - i];
        }
        s[j] = left / static_cast<float>(j + h + 1);
        s[last - j] = right / static_cast<float>(j + h + 1);
    }
    for (int j = h; j < kSpectrumSlots - h; ++j) {
        float sum = s[j];
        for (int k = 1; k <= h; ++k)
            sum += s[j - k] + s[j + k];
        s[j] = sum / static_cast<float>(2 * h + 1);
    }
}

// ---------------------------------------------------------------------------------------------
Visualizer::Visualizer()
    : work_(std::make_unique<WorkPictures>()), slots_(std::make_unique<std::array<VisualizerFrame, 3>>()) {}

// Destroying a std::thread that is still joinable would terminate the program.
Visualizer::~Visualizer() {
    Stop();
}

bool Visualizer::Start() {
    if (running_.exchange(true))
        return true;
    if (thread_.joinable())
        thread_.join();
    try {
        thread_ = std::thread(&Visualizer::RenderLoop, this);
    } catch (const std::system_error& e) {
        // Taken back so that IsRunning tells the truth and a later Start can try again.
        running_.store(false);
        DebugTrace("Visualizer: cannot start the render thread (%s)\n", e.what());
        return false;
    }
    return true;
}

void Visualizer::Stop() {
    {
        // Changing the flag under the lock keeps it from slipping in between the thread's check
        // and its untimed wait, where the notification would be lost and the join would hang.
        std::lock_guard guard(wakeLock_);
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Visualizer::SetEnabled(bool enabled) {
    {
        std::lock_guard guard(wakeLock_);
        enabled_.store(enabled);
    }
    wake_.notify_all();
}

void Visualizer::FeedWave(const float* values, int count) {
    std::lock_guard guard(inputLock_);
    if (!values || count <= 0) {
        inputWave_.fill(0.0f);
        inputActive_ = false;
        return;
    }
    const int n = std::min(count, kFrameWaveValues);
    std::copy_n(values, n, inputWave_.begin());
    std::fill(inputWave_.begin() + n, inputWave_.end(), 0.0f);
    // The wave is not used up: frames keep analysing it until the next feed or clear.
    inputActive_ = true;
}

void Visualizer::AnalyseFrame() {
    for (float& peak : bandPeaks_)
        peak = peak * kDecayPercent / 100.0f;

    std::array<float, kFrameWaveValues> wave;
    {
        std::lock_guard guard(inputLock_);
        if (inputActive_)
            wave = inputWave_;
        else
            wave.fill(0.0f);
    }
    transform_.Run(wave, working_);

    for (int k = 0; k < kShownBins; ++k) {
        const float re = working_[2 * k], im = working_[2 * k + 1];
        const float level = PeakLevel(std::sqrt(re * re + im * im));
        // The first of the four slots carries the peak. Held at 0.9 it decays to 0.72; a new level
        // of 0.6 leaves that, 0.8 replaces it.
        float& slot = bandPeaks_[4 * k];
        if (level > slot)
            slot = level;
        if (slot < 0.0f)
            slot = 0.0f;
        bandPeaks_[4 * k + 1] = bandPeaks_[4 * k + 2] = bandPeaks_[4 * k + 3] = slot;
    }
    // Smoothing overwrites the held peaks themselves, so the next frame decays from the smoothed
    // values.
    SmoothSlots(bandPeaks_);
    for (int i = 0; i < kSpectrumSlots; ++i)
        displayed_[i] = displayed_[i] + (bandPeaks_[i] - displayed_[i]) * kBlend;
}

void Visualizer::CapturePassed() {
    if (!enabled_.load())
        return;
    // Stamped before rendering, so the render thread already holds back while this frame is being
    // made.
    lastDriven_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    RenderFrame();
    framesDriven_.fetch_add(1, std::memory_order_relaxed);
}

void Visualizer::RenderFrame() {
    std::lock_guard renderGuard(renderLock_);
    AnalyseFrame();
    // At 5 degrees a frame the hue reaches 360 after 72 frames and restarts at 0.
    if (hue_ >= 360.0f)
        hue_ = 0.0f;
    else if (hue_ < 0.0f)
        hue_ = 360.0f;

    // These pictures persist between frames, which a style that draws nothing relies on.
    WorkPictures& w = *work_;
    RenderStyle(w.background, backMode_.load(), backBrightness_.load(), hue_, displayed_, ripplePhase_);
    RenderStyle(w.foreground, foreMode_.load(), foreBrightness_.load(), hue_, displayed_, ripplePhase_);

    // No reader can see this slot until the exchange below. At first back is 0, front 1 and middle
    // 2: publishing stores 0 | 4 and returns slot 2 for the next frame. If no reader comes, the
    // second publish gets slot 0 back and its unread frame is dropped.
    VisualizerFrame& frame = (*slots_)[backSlot_];
    Composite(frame.image, w.foreground, w.background, displayed_);
    frame.background = w.background;
    frame.spectrum = displayed_;
    frame.number = ++frameNumber_;
    // Publish: the finished slot becomes the newest, and we continue in whichever slot was there.
    backSlot_ = middle_.exchange(backSlot_ | kFresh, std::memory_order_acq_rel) & kSlotMask;
    framesRendered_.fetch_add(1, std::memory_order_relaxed);

    hue_ += kHueStep / 100.0f;
}

void Visualizer::ReadLatestFrame(const std::function<void(const VisualizerFrame&)>& reader) {
    // Held while the reader runs, so a reader must not call this method again, nor keep the
    // reference afterwards. Without a fresh frame it gets the same slot again; swapping regardless
    // would bring back an older one.
    std::lock_guard guard(readLock_);
    if (middle_.load(std::memory_order_acquire) & kFresh)
        frontSlot_ = middle_.exchange(frontSlot_, std::memory_order_acq_rel) & kSlotMask;
    reader((*slots_)[frontSlot_]);
}

void Visualizer::RenderLoop() {
    using Clock = std::chrono::steady_clock;
    NameCurrentThread("visualizer");
    // A frame rendered a little late goes unnoticed; a keyboard frame sent late does not.
    (void)LowerThreadPriority();
    const auto stopping = [this] {
        return !running_.load();
    };
    // Held except while waiting or rendering.
    std::unique_lock guard(wakeLock_);
    while (running_.load()) {
        if (!enabled_.load()) {
            // Nothing to render until SetEnabled or Stop, which both notify: no timer at rest.
            sleeping_.store(true);
            wake_.wait(guard, [this] { return !running_.load() || enabled_.load(); });
            sleeping_.store(false);
            continue;
        }
        // While capture passes render the frames, only look again when they might have stopped.
        const Clock::time_point drivenUntil = Clock::time_point(Clock::duration(lastDriven_.load())) +
                                              std::chrono::milliseconds(kDrivenGraceMs);
        if (Clock::now() < drivenUntil) {
            // Capture passes do not notify; they move lastDriven_, which is read again on waking.
            // Disabling does not end this wait either, since the predicate only tests for
            // stopping.
            wake_.wait_until(guard, drivenUntil, stopping);
            continue;
        }
        // Released so that SetEnabled and Stop need not wait for a whole frame.
        guard.unlock();
        RenderFrame();
        guard.lock();
        // Counted from the end of the frame, so the period is 15 ms plus the render time. A Stop
        // that came during rendering is seen before the wait begins.
        wake_.wait_for(guard, std::chrono::milliseconds(kFrameMs), stopping);
    }
}

} // namespace kivo
