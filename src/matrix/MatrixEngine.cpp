/*
 * Holds the matrix screen's settings, sound and last picture behind one lock, so setters, renderer
 * and readers may run on different threads. The setters bring their input into range before
 * storing it. Advance paces the frames and calls Tick, which renders settings_ and audio_ with the
 * running motion_ into latest_; ReadLatest copies that out.
 */
#include "matrix/MatrixEngine.h"

#include "audio/CaptureMeter.h"
#include "matrix/WaveSpectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivo {

namespace {

// A full-scale sample in the capture's wave: v = 2 * s * gain.
constexpr float kWaveFullScale = 2.0f * kDefaultCaptureGain;

} // namespace

void MatrixEngine::SetPresetMode(int preset) {
    // The next frame starts the new preset from a clean screen (RenderMatrix).
    std::lock_guard guard(lock_);
    settings_.preset = preset;
}

int MatrixEngine::PresetMode() const {
    std::lock_guard guard(lock_);
    return settings_.preset;
}

void MatrixEngine::SetBrightness(float brightness) {
    std::lock_guard guard(lock_);
    // std::clamp would let NaN through, so a value that is not finite becomes full brightness.
    settings_.brightness = std::isfinite(brightness) ? std::clamp(brightness, 0.0f, 1.0f) : 1.0f;
}

void MatrixEngine::SetAnimationSpeed(int speed) {
    std::lock_guard guard(lock_);
    settings_.speed = std::clamp(speed, 0, matrix::kSpeedMax);
}

void MatrixEngine::SetMatrixScreenColorful(bool colourful) {
    std::lock_guard guard(lock_);
    settings_.colourful = colourful;
}

void MatrixEngine::SetMatrixScreenColor(uint32_t colour) {
    std::lock_guard guard(lock_);
    settings_.colour = colour & 0xFFFFFFu;
}

void MatrixEngine::SetAudioAmplitude(int amplitude) {
    std::lock_guard guard(lock_);
    settings_.amplitude = std::clamp(amplitude, 0, 100);
}

MatrixSettings MatrixEngine::Settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void MatrixEngine::SetAudioData(const float* bands, int count) {
    std::lock_guard guard(lock_);
    // Cleared first: bands beyond count, or all of them when bands is null, read as silence.
    audio_.bands.fill(0.0f);
    for (int i = 0; bands && i < std::min(count, matrix::kBands); ++i)
        audio_.bands[static_cast<size_t>(i)] = std::isfinite(bands[i]) ? bands[i] : 0.0f;
}

void MatrixEngine::SetMasterVolume(float volume) {
    std::lock_guard guard(lock_);
    audio_.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

void MatrixEngine::SetInputWave(const float* wave, int count) {
    // (x, y) pairs in the capture's own scale: the sound is measured from every y, and every
    // n-th y, scaled to the loudest, is the line the wave presets draw.
    std::array<float, matrix::kWavePoints> points{};
    const int pairs = wave ? count / 2 : 0;
    std::vector<float> ys(static_cast<size_t>(pairs));
    for (int p = 0; p < pairs; ++p)
        ys[static_cast<size_t>(p)] = wave[2 * p + 1];
    const matrix::WaveSound sound = matrix::MeasureWave(ys.data(), pairs, kWaveFullScale);
    float loudest = 0;
    for (int p = 0; p < matrix::kWavePoints && pairs > 0; ++p) {
        // Points are spread evenly over the pairs, and with fewer pairs than points some repeat.
        // The 64-bit product cannot overflow.
        const float y = wave[2 * (static_cast<int64_t>(p) * pairs / matrix::kWavePoints) + 1];
        points[static_cast<size_t>(p)] = std::isfinite(y) ? y : 0.0f;
        loudest = std::max(loudest, std::fabs(points[static_cast<size_t>(p)]));
    }
    // Silence stays a flat line instead of being divided by zero.
    if (loudest > 0)
        for (float& y : points)
            y /= loudest;
    // Locked only now, so the measuring above does not hold up a frame. All the sound fields
    // change together.
    std::lock_guard guard(lock_);
    audio_.wave = points;
    audio_.measured = pairs > 0;
    audio_.bandsDb = sound.bandsDb;
    audio_.levelDb = sound.levelDb;
}

// Renders at once, whatever the pace, and leaves lastFrame_ alone.
void MatrixEngine::Tick(int elapsedMs) {
    std::lock_guard guard(lock_);
    RenderMatrix(settings_, audio_, elapsedMs, motion_, latest_);
    ++frames_;
}

void MatrixEngine::Advance(std::chrono::steady_clock::time_point now) {
    int elapsed = 0;
    {
        std::lock_guard guard(lock_);
        // Before the first frame lastFrame_ means nothing, so that frame is always due and counts
        // as kFrameMs.
        if (frames_ != 0 && now - lastFrame_ < std::chrono::milliseconds(kFrameMs))
            return;
        // A longer pause counts as one second, so the animation does not leap ahead.
        elapsed =
            frames_ == 0
                ? kFrameMs
                : static_cast<int>(std::min<int64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - lastFrame_).count(), 1000));
        lastFrame_ = now;
    }
    // Tick takes lock_ itself, so the block above has to release it first.
    Tick(elapsed);
}

uint64_t MatrixEngine::ReadLatest(MatrixPicture& out) const {
    std::lock_guard guard(lock_);
    out = latest_;
    // Read under the same lock as the picture, so an unchanged number means an unchanged picture.
    return frames_;
}

} // namespace kivo
