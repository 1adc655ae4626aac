#pragma once

// The matrix screen's presets: animations and music pictures for the 7 x 7 LED screen, drawn
// without any window so the worker can stream them and tests can check them. Index of an LED:
// row * 7 + column, row 0 at the top.

#include "audio/AudioConsumers.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace kivo {

namespace matrix {
inline constexpr int kSide = 7;
inline constexpr int kLeds = kSide * kSide;
inline constexpr int kBands = 7;
inline constexpr int kWavePoints = 32;
// Preset values of 22 and above react to the music; the rest are animations.
inline constexpr int kFirstMusicPreset = 22;
// Previews of the keyboard's own effects: kKeyboardEffect + the zone's mode (0-6).
inline constexpr int kKeyboardEffect = 100;
inline constexpr int kSpeedMax = 6;
} // namespace matrix

using MatrixPicture = std::array<uint32_t, matrix::kLeds>; // 0x00BBGGRR by index

struct MatrixSettings {
    int preset = 0;
    float brightness = 1.0f; // 0..1
    int speed = 3;           // 0..6, faster upwards
    uint32_t colour = 0x0000FF;
    bool colourful = true; // rainbow colours instead of `colour`
    int amplitude = 50;    // 0..100: how strongly the music presets answer the sound
};

// What the capture last handed over: the seven bands (0..1), the master volume and the wave
// reduced to kWavePoints values (-1..1).
struct MatrixAudio {
    std::array<float, matrix::kBands> bands{};
    float volume = 1.0f;
    std::array<float, matrix::kWavePoints> wave{};
};

// What moves from frame to frame.
struct MatrixMotion {
    double seconds = 0;                       // animation time, scaled by the speed
    std::array<float, matrix::kLeds> glow{};  // per-LED state of rain, sparkles, rings
    std::array<float, matrix::kBands> held{}; // falling peaks of the spectrum presets
    std::array<float, matrix::kLeds> hues{};  // per-LED colour of stacked blocks
    float level = 0;                          // smoothed loudness
    float lastLevel = 0;
    float burstRow = 0, burstColumn = 0, burstRadius = 0, burstHue = 0; // fireworks, flashes
    int blockRow = -1, blockColumn = 0;                                 // the falling block
    float blockHue = 0;
    int generation = 0, stale = 0; // game of life
    uint32_t seed = 0x2545F491u;
};

// One frame, pure: `elapsedMs` since the previous frame.
void RenderMatrix(const MatrixSettings& settings, const MatrixAudio& audio, int elapsedMs,
                  MatrixMotion& motion, MatrixPicture& out);

// The preset engine: settings from the UI thread, the sound from the capture thread (as the
// matrix audio consumer), frames rendered by whoever asks for one first (the worker's stream or
// the page's picture) and read whole by both.
//
// Threads: every call from any thread.
class MatrixEngine : public MatrixAudioConsumer {
public:
    // Frames come at most this often however many readers ask.
    static constexpr int kFrameMs = 15;

    void SetPresetMode(int preset);
    int PresetMode() const;
    // 0..1; values outside are clamped.
    void SetBrightness(float brightness);
    void SetAnimationSpeed(int speed);
    void SetMatrixScreenColorful(bool colourful);
    void SetMatrixScreenColor(uint32_t colour);
    void SetAudioAmplitude(int amplitude);
    MatrixSettings Settings() const;

    // MatrixAudioConsumer (capture thread).
    void SetAudioData(const float* bands, int count) override;
    void SetMasterVolume(float volume) override;
    void SetInputWave(const float* wave, int count) override;

    // Renders one frame `elapsedMs` after the last.
    void Tick(int elapsedMs);
    // Renders a frame when the last is kFrameMs or more older than `now`.
    void Advance(std::chrono::steady_clock::time_point now);
    // The newest frame; returns its number (0 before any).
    uint64_t ReadLatest(MatrixPicture& out) const;

private:
    mutable std::mutex lock_;
    MatrixSettings settings_;
    MatrixAudio audio_;
    MatrixMotion motion_;
    MatrixPicture latest_{};
    uint64_t frames_ = 0;
    std::chrono::steady_clock::time_point lastFrame_{};
};

} // namespace kivo
