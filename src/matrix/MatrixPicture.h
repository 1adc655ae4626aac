#pragma once

// The matrix screen's picture and what a preset draws it from. Index of an LED: row * 7 +
// column, row 0 at the top. Plain values, no Qt.

#include <array>
#include <cstdint>

namespace kivo {

namespace matrix {
inline constexpr int kSide = 7;
inline constexpr int kLeds = kSide * kSide;
inline constexpr int kBands = 7;
inline constexpr int kWavePoints = 32;
inline constexpr int kSpeedMax = 6;
inline constexpr int kNoPreset = -1;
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
    // Measured from the wave (dBFS), used instead of `bands` while `measured` is set.
    bool measured = false;
    std::array<float, matrix::kBands> bandsDb{};
    float levelDb = -60.0f;
};

// What moves from frame to frame. It belongs to one preset: a frame of another preset starts
// it again from nothing (see RenderMatrix), so no preset sees another one's leftovers.
struct MatrixMotion {
    int preset = matrix::kNoPreset;           // the preset this state belongs to
    double seconds = 0;                       // animation time, scaled by the speed
    std::array<float, matrix::kLeds> glow{};  // per-LED state of rain, sparkles, blocks, life
    std::array<float, matrix::kBands> held{}; // falling peaks of the spectrum, beat rings
    std::array<float, matrix::kLeds> hues{};  // per-LED colour of stacked blocks
    float level = 0;                          // smoothed loudness
    float lastLevel = 0;
    float burstRow = 0, burstColumn = 0, burstRadius = 0, burstHue = 0; // fireworks, flashes
    int blockRow = -1, blockColumn = 0;                                 // the falling block
    float blockHue = 0;
    int generation = 0, stale = 0; // game of life
    uint32_t seed = 0x2545F491u;
};

} // namespace kivo
