/*
 * Turns the settings and the latest sound into one picture of 49 LEDs. RenderMatrix works out the
 * frame's time, gain and loudness, finds the preset's function in a constant table, lets it draw
 * and then dims the result. What lasts between frames lives in the caller's MatrixMotion, so
 * frames sharing one motion must be rendered one after another.
 */
#include "matrix/MatrixPresets.h"
#include "matrix/WaveSpectrum.h"

#include "matrix/MatrixDrawing.h"
#include "matrix/PresetRenders.h"

#include <algorithm>
#include <array>

namespace kivo {

using namespace matrix;

namespace {

// Named apart from the table because FindMatrixPreset also returns a reference to it, which stays
// valid for the whole run.
constexpr MatrixPreset kSwirlPreset{preset::kSwirl, "swirl", Swirl};

constexpr std::array kPresets{
    // Previews of the keyboard's own effects (the zone's modes 1-4 and 6; the rest swirl).
    MatrixPreset{kKeyboardEffect + 1, "breathing", Breathing},
    MatrixPreset{kKeyboardEffect + 2, "wave", WaveAcross},
    MatrixPreset{kKeyboardEffect + 3, "rain", Rain},
    MatrixPreset{kKeyboardEffect + 4, "ripples", Ripples},
    MatrixPreset{kKeyboardEffect + 6, "steady colour", Steady},
    // Animations.
    MatrixPreset{preset::kSnake, "snake", Snake},
    kSwirlPreset,
    MatrixPreset{preset::kRain, "rain", Rain},
    MatrixPreset{preset::kHeart, "heart", Heart},
    MatrixPreset{preset::kSmiley, "smiley", Smiley},
    MatrixPreset{preset::kFireworks, "fireworks", Fireworks},
    MatrixPreset{preset::kStarrySky, "starry sky", StarrySky},
    MatrixPreset{preset::kArrows, "arrows", Arrows},
    MatrixPreset{preset::kSpinner, "spinner", Spinner},
    MatrixPreset{preset::kFallingBlocks, "falling blocks", FallingBlocks},
    MatrixPreset{preset::kLife, "game of life", Life},
    MatrixPreset{preset::kPlasma, "plasma", Plasma},
    // Music.
    MatrixPreset{preset::kSpectrumBars, "spectrum bars", SpectrumBars},
    MatrixPreset{preset::kWaveLine, "wave line", WaveLine},
    MatrixPreset{preset::kPulse, "pulse", Pulse},
    MatrixPreset{preset::kBeatRings, "beat rings", BeatRings},
    MatrixPreset{preset::kBeatFlash, "beat flash", BeatFlash},
    MatrixPreset{preset::kFountain, "fountain", Fountain},
};

} // namespace

// `i` is not checked and must be 0..kBands - 1.
float PresetFrame::Band(int i) const {
    // Gain shifts the decibels, volume scales the result: -30 dB gives 0.5 at gain 1 and about 0.6
    // at gain 2.
    if (audio.measured)
        return Compress(audio.bandsDb[static_cast<size_t>(i)], gain) * std::clamp(audio.volume, 0.0f, 1.0f);
    return std::clamp(audio.bands[static_cast<size_t>(i)] * audio.volume * gain, 0.0f, 1.0f);
}

std::span<const MatrixPreset> MatrixPresetTable() {
    return kPresets;
}

const MatrixPreset& FindMatrixPreset(int value) {
    const auto found = std::find_if(kPresets.begin(), kPresets.end(),
                                    [value](const MatrixPreset& p) { return p.value == value; });
    return found != kPresets.end() ? *found : kSwirlPreset;
}

void RenderMatrix(const MatrixSettings& s, const MatrixAudio& audio, int elapsedMs, MatrixMotion& m,
                  MatrixPicture& out) {
    // The reset restores the seed too; a change of colour or speed alone keeps the motion.
    if (m.preset != s.preset) {
        m = MatrixMotion{};
        m.preset = s.preset;
    }
    PresetFrame frame{s, audio};
    // A stall of 5 s counts as 1 s, and a negative time as 0, so the animation never jumps far or
    // runs backwards.
    frame.dt = std::clamp(elapsedMs, 0, 1000) / 1000.0;
    // Speed 0 still moves at 0.35, 3 gives 1.25 and 6 gives 2.15. `dt` itself stays in real
    // seconds.
    const double speed = 0.35 + 0.3 * std::clamp(s.speed, 0, kSpeedMax);
    frame.before = m.seconds;
    m.seconds += frame.dt * speed;
    frame.t = static_cast<float>(m.seconds);
    frame.steps = StepsBetween(frame.before, m.seconds, 8.0);

    frame.gain = std::clamp(s.amplitude, 0, 100) / 50.0f;
    float sum = 0;
    for (float band : audio.bands)
        sum += std::clamp(band, 0.0f, 1.0f);
    frame.level =
        audio.measured
            ? Compress(audio.levelDb, frame.gain) * std::clamp(audio.volume, 0.0f, 1.0f)
            : std::clamp(sum / kBands * std::clamp(audio.volume, 0.0f, 1.0f) * frame.gain, 0.0f, 1.0f);
    m.lastLevel = m.level;
    // Rises at once but falls by 15% of the gap per frame: from 1 into silence it goes 0.85, 0.72.
    // `lastLevel` is saved first so the beat presets can compare against it.
    m.level = frame.level > m.level ? frame.level : m.level * 0.85f + frame.level * 0.15f;

    // Renders may paint only their lit LEDs, so the old picture must go first.
    out.fill(0);
    FindMatrixPreset(s.preset).render(frame, m, out);

    const float brightness = std::clamp(s.brightness, 0.0f, 1.0f);
    if (brightness < 1.0f)
        for (uint32_t& colour : out)
            colour = Scale(colour, brightness);
}

} // namespace kivo
