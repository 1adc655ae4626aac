#include "matrix/PresetRenders.h"

#include "matrix/MatrixDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

// The music presets: pictures of the bands, the wave and the loudness the capture hands over.

namespace kivo::matrix {

// Spectrum bars with falling peaks.
void SpectrumBars(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    for (int c = 0; c < kSide; ++c) {
        const float value = f.Band(c);
        m.held[c] = std::max(value, m.held[c] - static_cast<float>(f.dt) * 0.8f);
        const int height = static_cast<int>(std::lround(value * kSide));
        for (int k = 0; k < height; ++k)
            out[At(kSide - 1 - k, c)] = BarColour(f.s, kSide - 1 - k, 1.0f);
        const int peak = static_cast<int>(std::lround(m.held[c] * kSide));
        if (peak > 0 && peak > height)
            out[At(kSide - peak, c)] = Paint(f.s, 0.6f, 0.8f);
    }
}

// The wave as a line, brighter when louder.
void WaveLine(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    const float light = std::min(1.0f, f.level * 3.0f);
    for (int c = 0; c < kSide; ++c) {
        const size_t from = static_cast<size_t>(c) * matrix::kWavePoints / kSide;
        const float y = std::clamp(f.audio.wave[from] * f.gain, -1.0f, 1.0f);
        const int row = std::clamp(static_cast<int>(std::lround(3.0f - y * 3.0f)), 0, kSide - 1);
        out[At(row, c)] = Paint(f.s, c / 7.0f + f.t * 0.1f, light);
        // A faint stem back to the middle makes the wave read as a wave on 7 rows.
        for (int r = std::min(row, 3) + 1; r < std::max(row, 3); ++r)
            out[At(r, c)] = Paint(f.s, c / 7.0f + f.t * 0.1f, light * 0.3f);
    }
}

// A pulse from the middle, as wide as the sound is loud.
void Pulse(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    const float radius = m.level * 4.6f;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const float over = radius - Distance(r, c);
            if (over > 0)
                out[At(r, c)] = Paint(f.s, Distance(r, c) / 6.0f + f.t * 0.1f, std::min(1.0f, over));
        }
}

// Rings thrown out on every beat.
void BeatRings(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    if (f.level > 0.12f && f.level > m.lastLevel * 1.25f + 0.03f)
        for (float& ring : m.held)
            if (ring <= 0.0f) {
                ring = 0.01f;
                break;
            }
    for (float& ring : m.held)
        if (ring > 0.0f && (ring += static_cast<float>(f.dt) * 6.0f) > 6.0f)
            ring = 0.0f;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            float value = 0;
            for (float ring : m.held)
                if (ring > 0.0f)
                    value = std::max(value, (1.0f - std::fabs(Distance(r, c) - ring)) * (1.0f - ring / 6.0f));
            out[At(r, c)] = Paint(f.s, Distance(r, c) / 5.0f + f.t * 0.15f, value);
        }
}

// The whole screen flashes with the beat, a new colour each time.
void BeatFlash(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    if (f.level > 0.12f && f.level > m.lastLevel * 1.25f + 0.03f)
        m.burstHue = std::fmod(m.burstHue + 0.17f, 1.0f);
    const float flash = std::pow(m.level, 1.5f);
    for (int i = 0; i < kLeds; ++i)
        out[i] = Paint(f.s, m.burstHue + Distance(i / kSide, i % kSide) * 0.02f,
                       flash * (1.0f - Distance(i / kSide, i % kSide) * 0.08f));
}

// A fountain: jets from the bottom, the middle highest, spray at the tops.
void Fountain(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    for (int c = 0; c < kSide; ++c) {
        const int from = std::abs(c - 3);
        const float value = std::clamp(f.Band(from) * (1.0f - from * 0.12f), 0.0f, 1.0f);
        const int height = static_cast<int>(std::lround(value * kSide));
        for (int k = 0; k < height; ++k)
            out[At(kSide - 1 - k, c)] = Paint(f.s, 0.5f + k * 0.05f + f.t * 0.05f, 0.4f + 0.6f * k / kSide);
        if (height > 0 && height < kSide && Random(m.seed) < value)
            out[At(kSide - 1 - height, c)] = Rgb(0.8f, 0.9f, 1.0f);
    }
}

} // namespace kivo::matrix
