#pragma once

// The matrix screen's presets as a table: a stored preset value, a name and one small render
// function each. The values are what the profile stores and the preset list offers.

#include "matrix/MatrixPicture.h"

#include <span>

namespace kivo {

namespace matrix {
// Preset values of the program-driven mode; 22 and above react to the music.
namespace preset {
inline constexpr int kSnake = 2;
inline constexpr int kSwirl = 4; // also what an unknown value shows
inline constexpr int kRain = 6;
inline constexpr int kHeart = 7;
inline constexpr int kSmiley = 8;
inline constexpr int kFireworks = 9;
inline constexpr int kStarrySky = 10;
inline constexpr int kArrows = 12;
inline constexpr int kSpinner = 13;
inline constexpr int kFallingBlocks = 14;
inline constexpr int kLife = 16;
inline constexpr int kPlasma = 21;
inline constexpr int kSpectrumBars = 22;
inline constexpr int kWaveLine = 23;
inline constexpr int kPulse = 24;
inline constexpr int kBeatRings = 25;
inline constexpr int kBeatFlash = 26;
inline constexpr int kFountain = 27;
} // namespace preset
inline constexpr int kFirstMusicPreset = preset::kSpectrumBars;
// Previews of the keyboard's own effects: kKeyboardEffect + the zone's mode (0-6).
inline constexpr int kKeyboardEffect = 100;
// Whether `preset` draws from the sound (and so needs the capture running).
constexpr bool IsMusicPreset(int preset) {
    return preset >= kFirstMusicPreset && preset < kKeyboardEffect;
}
} // namespace matrix

// One frame's input, the same for every preset: the settings, the sound and the time.
struct PresetFrame {
    const MatrixSettings& s;
    const MatrixAudio& audio;
    double dt = 0;     // seconds since the last frame
    double before = 0; // the animation time at the last frame
    float t = 0;       // the animation time now (MatrixMotion::seconds)
    int steps = 0;     // steps of 1/8 s crossed since the last frame
    float gain = 0;    // the amplitude as a factor, 0..2
    float level = 0;   // this frame's loudness, 0..1
    // Band `i` at this frame's volume and gain, 0..1.
    float Band(int i) const;
};

using PresetRender = void (*)(const PresetFrame& frame, MatrixMotion& motion, MatrixPicture& out);

struct MatrixPreset {
    int value;
    const char* name;
    PresetRender render;
};

// Every preset with a render of its own, in no particular order.
std::span<const MatrixPreset> MatrixPresetTable();
// The preset stored as `value`; the swirl for a value the table does not know.
const MatrixPreset& FindMatrixPreset(int value);

// One frame, pure: `elapsedMs` since the previous frame. A `motion` of another preset is
// started again from nothing first.
void RenderMatrix(const MatrixSettings& settings, const MatrixAudio& audio, int elapsedMs,
                  MatrixMotion& motion, MatrixPicture& out);

} // namespace kivo
