/*
 * Draws animations and music pictures for a 7 by 7 LED matrix. RenderMatrix turns the settings,
 * the latest audio and the elapsed time into one picture, and keeps what must survive between
 * frames (scaled time, glow, falling blocks, smoothed loudness) in a MatrixMotion. MatrixEngine
 * owns one set of that state behind lock_: its setters store values and draw nothing, so a change
 * shows with the next Tick. Advance decides whether a frame is due and calls Tick, which renders
 * into latest_; ReadLatest copies that picture out with the frame count.
 */
#include "audio/MatrixPresets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

namespace {

using matrix::kBands;
using matrix::kLeds;
using matrix::kSide;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Packs red into the lowest byte, then green, then blue, so Rgb(1, 0, 0) is 0x0000FF. Channels are
// clamped before rounding; without that, a value above 1 would spill into the next channel.
uint32_t Rgb(float red, float green, float blue) {
    const auto byte = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return byte(red) | (byte(green) << 8) | (byte(blue) << 16);
}

// Hue 0..1 (wraps), full saturation, value 0..1.
uint32_t Hue(float hue, float value = 1.0f) {
    // Subtracting the floor also wraps negative hues, which the moving presets produce: -0.25
    // becomes 0.75.
    hue -= std::floor(hue);
    const float h = hue * 6.0f;
    // x is the channel that ramps up or down inside a sixth of the circle. Hue 0.25 gives h = 1.5
    // and x = 0.5, so case 1 yields half red with full green.
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
    // A tiny negative hue can round to exactly 1.0 when wrapped, making h = 6; the remainder
    // brings it back to red.
    switch (static_cast<int>(h) % 6) {
    case 0:
        r = 1, g = x;
        break;
    case 1:
        r = x, g = 1;
        break;
    case 2:
        g = 1, b = x;
        break;
    case 3:
        g = x, b = 1;
        break;
    case 4:
        r = x, b = 1;
        break;
    default:
        r = 1, b = x;
        break;
    }
    return Rgb(r * value, g * value, b * value);
}

// Dims the three channels separately so that rounding in one never carries into another. The top
// byte of the colour is dropped, and factors outside 0..1 are clamped, so callers may pass raw
// brightness sums.
uint32_t Scale(uint32_t colour, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    const auto part = [&](int shift) {
        return static_cast<uint32_t>(std::lround(((colour >> shift) & 0xFF) * factor)) << shift;
    };
    return part(0) | part(8) | part(16);
}

float Random(uint32_t& seed) {
    // xorshift32: the same sequence every run, which keeps the presets testable.
    seed ^= seed << 13;
    // The seed must not be zero: shifts and xors of zero stay zero, and every draw would then
    // return 0. The result uses the low 24 bits, which a float holds exactly, so it lies in 0..1
    // with 1 excluded.
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed & 0xFFFFFF) / static_cast<float>(0x1000000);
}

// Row 0 is the top and LEDs run row by row: At(2, 3) is 17. Nothing is range-checked here, so
// callers must keep both arguments within 0..6.
int At(int row, int column) {
    return row * kSide + column;
}

// The colour an LED takes at `value`: a rainbow by `hue` when colourful, else the chosen colour.
uint32_t Paint(const MatrixSettings& s, float hue, float value) {
    return s.colourful ? Hue(hue, std::clamp(value, 0.0f, 1.0f)) : Scale(s.colour, value);
}

// Colour of a bar by its height (green, yellow, red) when colourful.
uint32_t BarColour(const MatrixSettings& s, int row, float value) {
    if (!s.colourful)
        return Scale(s.colour, value);
    const float up = static_cast<float>(kSide - 1 - row) / (kSide - 1); // 0 bottom, 1 top
    return Hue(0.33f - 0.33f * up, value);
}

// Measured in LEDs from the middle one at (3, 3). A corner is about 4.24 away, which is what the
// radius limits in the presets are sized against.
float Distance(int row, int column) {
    const float dy = static_cast<float>(row) - 3.0f, dx = static_cast<float>(column) - 3.0f;
    return std::sqrt(dx * dx + dy * dy);
}

// Steps of a stepped animation crossed between two times at `rate` steps per second.
int StepsBetween(double before, double after, double rate) {
    // Comparing absolute times keeps the fractions between frames: from 0.10 s to 0.15 s at rate 8
    // is 0.8 to 1.2, so one step, although the frame alone covers less than half a step.
    return static_cast<int>(std::floor(after * rate) - std::floor(before * rate));
}

// Rain and code rain: drops fall one row per step, leaving a fading trail.
void Fall(MatrixMotion& m, int steps, float spawn, float trail) {
    // Seven steps carry any drop off the screen, so a long frame needs no more than that.
    for (int n = 0; n < std::min(steps, kSide); ++n) {
        // Rows go from the bottom up, and the top row comes last, because each reads the row above
        // as it was before this step. The other way round, a drop would reach the bottom in a
        // single step.
        for (int row = kSide - 1; row > 0; --row)
            for (int column = 0; column < kSide; ++column) {
                // A value of 0.99 or more marks a drop, anything lower is trail. Only drops move;
                // the LED they leave fades by `trail`, for instance 1.0, 0.55, 0.30, and is never
                // taken for a drop again.
                const float above = m.glow[At(row - 1, column)];
                m.glow[At(row, column)] = above >= 0.99f ? 1.0f : m.glow[At(row, column)] * trail;
            }
        for (int column = 0; column < kSide; ++column)
            m.glow[At(0, column)] = Random(m.seed) < spawn ? 1.0f : m.glow[At(0, column)] * trail;
    }
}

// The 49 places in a spiral from the outer ring inwards (the snake's path).
std::array<int, kLeds> Spiral() {
    // The bounds close in after each side is walked, giving rings of 24, 16, 8 and finally 1 LED,
    // so the path ends in the middle. The n < kLeds tests stop the writes once all places are
    // filled.
    std::array<int, kLeds> path{};
    int top = 0, bottom = kSide - 1, left = 0, right = kSide - 1, n = 0;
    while (n < kLeds) {
        for (int c = left; c <= right && n < kLeds; ++c)
            path[n++] = At(top, c);
        ++top;
        for (int r = top; r <= bottom && n < kLeds; ++r)
            path[n++] = At(r, right);
        --right;
        for (int c = right; c >= left && n < kLeds; --c)
            path[n++] = At(bottom, c);
        --bottom;
        for (int r = bottom; r >= top && n < kLeds; --r)
            path[n++] = At(r, left);
        ++left;
    }
    return path;
}

bool InHeart(float x, float y) {
    // The classic implicit heart, y up.
    const float a = x * x + y * y - 1.0f;
    // The y cubed term makes the shape wide above and narrow below: (1, 1) gives 1 - 1 = 0 and is
    // inside, while (1, -1) gives 1 + 1 = 2 and is outside.
    return a * a * a - x * x * y * y * y <= 0.0f;
}

} // namespace

// Overwrites the whole of `out` and advances `m`, so calling it twice for one frame moves the
// animation twice. It takes no lock; Tick calls it with the engine's lock held. Settings are
// clamped again here, so it does not depend on the setters having done so.
void RenderMatrix(const MatrixSettings& s, const MatrixAudio& audio, int elapsedMs, MatrixMotion& m,
                  MatrixPicture& out) {
    // Time never runs backwards, and a pause of more than a second counts as one second, which
    // bounds the catch-up work of the stepped presets.
    const double dt = std::clamp(elapsedMs, 0, 1000) / 1000.0;
    // Speed 0 still runs at 0.35 of real time and each notch adds 0.3, so no setting freezes an
    // animation.
    const double speed = 0.35 + 0.3 * std::clamp(s.speed, 0, matrix::kSpeedMax);
    const double before = m.seconds;
    // Scaled time is accumulated rather than computed from the clock, so a speed change alters the
    // pace from here on without making the picture jump.
    m.seconds += dt * speed;
    const float t = static_cast<float>(m.seconds);
    const int steps = StepsBetween(before, m.seconds, 8.0);

    // Amplitude 50 is neutral, 100 doubles the sound and 0 mutes it.
    const float gain = std::clamp(s.amplitude, 0, 100) / 50.0f;
    float sum = 0;
    for (float band : audio.bands)
        sum += std::clamp(band, 0.0f, 1.0f);
    // The mean of the bands times volume and gain: a mean of 0.4 at volume 0.5 and amplitude 100
    // gives 0.4 * 0.5 * 2 = 0.4.
    const float level = std::clamp(sum / kBands * std::clamp(audio.volume, 0.0f, 1.0f) * gain, 0.0f, 1.0f);
    // Must be saved before m.level changes, because the beat tests below compare the new sound
    // with the previous smoothed level. That level jumps up at once and decays by frame, not by
    // time: after a full 1.0, silence gives 0.85, then 0.72.
    m.lastLevel = m.level;
    m.level = level > m.level ? level : m.level * 0.85f + level * 0.15f;
    const auto band = [&](int i) {
        return std::clamp(audio.bands[static_cast<size_t>(i)] * audio.volume * gain, 0.0f, 1.0f);
    };

    // Many presets set only the LEDs they light, so the rest must already be dark.
    out.fill(0);
    switch (s.preset) {
    // --- previews of the keyboard's own effects ---
    case matrix::kKeyboardEffect + 1: // breathing
        out.fill(Paint(s, t * 0.05f, 0.5f - 0.5f * std::cos(t * 2.0f)));
        break;
    case matrix::kKeyboardEffect + 2: // a wave across
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                out[At(r, c)] = Paint(s, c / 7.0f + t * 0.2f, 0.5f + 0.5f * std::sin(c * 0.9f - t * 4.0f));
        break;
    case matrix::kKeyboardEffect + 4: // ripples from the middle
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float d = Distance(r, c);
                // Squaring narrows the bright rings: a half-bright 0.5 drops to 0.25 while the
                // crest stays at 1.
                out[At(r, c)] = Paint(s, d / 8.0f - t * 0.2f,
                                      std::pow(0.5f + 0.5f * std::cos(d * 1.8f - t * 5.0f), 2.0f));
            }
        break;
    case matrix::kKeyboardEffect + 6: // one steady colour
        out.fill(Paint(s, 0.0f, 1.0f));
        break;
    case matrix::kKeyboardEffect + 3: // rain
    case 6:
        // At 0.12 per column a step starts 0.84 drops on average over the seven columns.
        Fall(m, steps, 0.12f, 0.55f);
        for (int i = 0; i < kLeds; ++i)
            out[i] = Paint(s, 0.55f + 0.05f * static_cast<float>(i % kSide), m.glow[i]);
        break;

    // --- animations ---
    case 2: { // a snake along the spiral, out and back so it never jumps
        static const std::array<int, kLeds> path = Spiral();
        // One round trip is 98 steps, 49 inwards and 49 back.
        const int head = static_cast<int>(std::floor(m.seconds * 10.0)) % (2 * kLeds);
        // The way back mirrors the way in: step 48 and step 49 both land on path[48], the middle,
        // and step 97 is path[0], where step 0 follows on.
        const auto place = [&](int step) {
            return step < kLeds ? path[step] : path[2 * kLeds - 1 - step];
        };
        for (int k = 0; k < 9; ++k) {
            // Adding a whole round trip keeps the index from going negative when the tail reaches
            // back past step 0.
            const int step = (head - k + 2 * kLeds) % (2 * kLeds);
            out[place(step)] = Paint(s, static_cast<float>(step) / kLeds, 1.0f - k / 9.0f);
        }
        break;
    }
    case 7: { // a beating heart
        // The sixth power turns the smooth sine into short thumps: where the sine is 0.5 the beat
        // is only about 0.016.
        const float beat = std::pow(std::fabs(std::sin(t * 2.2f)), 6.0f);
        const float size = 1.05f + 0.25f * beat;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                // Dividing by size shrinks the coordinates and so enlarges the heart. The 0.4 in y
                // sets its origin slightly below the middle row.
                const float x = (static_cast<float>(c) - 3.0f) / 3.0f * 1.35f / size;
                const float y = (3.0f - static_cast<float>(r) + 0.4f) / 3.0f * 1.35f / size;
                if (InHeart(x, y))
                    out[At(r, c)] =
                        Scale(s.colourful ? Rgb(1.0f, 0.08f, 0.2f) : s.colour, 0.55f + 0.45f * beat);
            }
        break;
    }
    case 8: { // a smiley that winks now and then
        static constexpr const char* kFace[kSide] = {".YYYYY.", "YY.Y.YY", "YYYYYYY", "Y.YYY.Y",
                                                     "YY...YY", "YYYYYYY", ".YYYYY."};
        const bool wink = std::fmod(t, 3.0f) > 2.7f;
        const uint32_t face = s.colourful ? Hue(0.13f + 0.04f * std::sin(t), 1.0f) : s.colour;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                if (kFace[r][c] == 'Y' || (wink && r == 1 && c == 5))
                    out[At(r, c)] = face;
        break;
    }
    case 9: // fireworks: a burst opens somewhere, fades, and the next one follows
        for (int n = 0; n < steps; ++n) {
            // A radius of 0 or less means no burst, hence the start at 0.01. Growing by 0.5 a
            // step, it passes 4.5 after nine steps and the next step picks a new place and hue.
            if (m.burstRadius <= 0.0f || m.burstRadius > 4.5f) {
                m.burstRow = 1.0f + Random(m.seed) * 4.0f;
                m.burstColumn = 1.0f + Random(m.seed) * 4.0f;
                m.burstHue = Random(m.seed);
                m.burstRadius = 0.01f;
            }
            m.burstRadius += 0.5f;
        }
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float dr = r - m.burstRow, dc = c - m.burstColumn;
                // Lights LEDs less than one place from the circle, brightest exactly on it.
                const float ring = 1.0f - std::fabs(std::sqrt(dr * dr + dc * dc) - m.burstRadius);
                out[At(r, c)] =
                    Paint(s, m.burstHue + 0.05f * r, std::max(0.0f, ring) * (1.0f - m.burstRadius / 4.5f));
            }
        break;
    case 10: // a starry sky: stars light up and fade on a faint night
        // Fading comes before lighting, so a new star shows at full strength. It stays above the
        // 0.08 threshold for 11 fades (0.086) and sinks into the night at the twelfth (0.069).
        for (int n = 0; n < steps; ++n) {
            for (float& g : m.glow)
                g *= 0.8f;
            m.glow[static_cast<size_t>(Random(m.seed) * kLeds) % kLeds] = 1.0f;
        }
        for (int i = 0; i < kLeds; ++i)
            out[i] = m.glow[i] > 0.08f ? (s.colourful ? Rgb(m.glow[i], m.glow[i], m.glow[i] * 0.8f + 0.2f)
                                                      : Scale(s.colour, m.glow[i]))
                                       : Rgb(0.0f, 0.0f, 0.06f);
        break;
    case 12: // arrows running to the right
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float phase = std::fmod(c - std::fabs(r - 3.0f) - t * 4.0f + 70.0f, 4.0f);
                out[At(r, c)] = Paint(s, c / 10.0f + t * 0.1f, phase < 1.2f ? 1.0f - phase / 1.2f : 0.0f);
            }
        break;
    case 13: { // a spinner: a hand sweeping round with a fading trail
        const float hand = std::fmod(t * 1.5f, kTwoPi);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                // The middle has no direction to measure, so it is always lit, in the hue of the
                // hand.
                if (r == 3 && c == 3) {
                    out[At(r, c)] = Paint(s, hand / kTwoPi, 1.0f);
                    continue;
                }
                // With the arguments in this order the angle starts at straight up and grows
                // clockwise.
                const float angle = std::atan2(static_cast<float>(c) - 3.0f, 3.0f - static_cast<float>(r));
                // How far the hand has already moved past this LED; the two added turns keep it
                // positive. The trail ends 2.2 radians behind, and squaring the value fades it
                // faster: 1.1 behind gives 0.5, shown as 0.25.
                const float behind = std::fmod(hand - angle + 2.0f * kTwoPi, kTwoPi);
                const float value = std::max(0.0f, 1.0f - behind / 2.2f);
                out[At(r, c)] = Paint(s, angle / kTwoPi, value * value);
            }
        break;
    }
    case 14: // falling blocks that stack up; a full screen empties
        for (int n = 0; n < steps; ++n) {
            // A step does one of three things: start a block (blockRow is negative), move it down,
            // or settle it and set blockRow back to -1.
            if (m.blockRow < 0) {
                m.blockColumn = static_cast<int>(Random(m.seed) * kSide) % kSide;
                m.blockRow = 0;
                m.blockHue = Random(m.seed);
                // The screen empties as soon as the drawn column is filled to the top, even if
                // others still have room.
                if (m.glow[At(0, m.blockColumn)] > 0) {
                    m.glow.fill(0.0f);
                    m.hues.fill(0.0f);
                }
            } else if (m.blockRow + 1 < kSide && m.glow[At(m.blockRow + 1, m.blockColumn)] == 0) {
                ++m.blockRow;
            } else {
                m.glow[At(m.blockRow, m.blockColumn)] = 1.0f;
                m.hues[At(m.blockRow, m.blockColumn)] = m.blockHue;
                m.blockRow = -1;
            }
        }
        for (int i = 0; i < kLeds; ++i)
            if (m.glow[i] > 0)
                out[i] = Paint(s, m.hues[i], 0.85f);
        if (m.blockRow >= 0)
            out[At(m.blockRow, m.blockColumn)] = Paint(s, m.blockHue, 1.0f);
        break;
    case 16: { // the game of life on a small torus, seeded again when it settles
        // Generation 0 marks fresh motion with nothing sown yet. Otherwise sowing waits for the
        // seventh unchanged generation in a row.
        if (m.generation == 0 || m.stale > 6) {
            for (int i = 0; i < kLeds; ++i)
                m.glow[i] = Random(m.seed) < 0.38f ? 1.0f : 0.0f;
            m.stale = 0;
            m.generation = 1;
        }
        for (int n = 0; n < StepsBetween(before, m.seconds, 3.0); ++n) {
            // The next generation is built apart, since neighbours must all be counted on the old
            // one.
            std::array<float, kLeds> next{};
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c) {
                    int around = 0;
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc)
                            if ((dr || dc) &&
                                m.glow[At((r + dr + kSide) % kSide, (c + dc + kSide) % kSide)] > 0)
                                ++around;
                    const bool alive = m.glow[At(r, c)] > 0;
                    next[At(r, c)] = (around == 3 || (alive && around == 2)) ? 1.0f : 0.0f;
                }
            // Compare before glow is replaced. Exact float equality works because cells hold just
            // 0 or 1. An empty board can't recover, so 99 forces sowing at the next call.
            m.stale = next == m.glow ? m.stale + 1 : 0;
            if (std::all_of(next.begin(), next.end(), [](float v) { return v == 0; }))
                m.stale = 99;
            m.glow = next;
            ++m.generation;
        }
        for (int i = 0; i < kLeds; ++i)
            if (m.glow[i] > 0)
                out[i] = Paint(s, static_cast<float>(m.generation) * 0.03f + (i % kSide) * 0.04f, 1.0f);
        break;
    }
    case 21: // plasma
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float v = std::sin(c * 0.8f + t) + std::sin(r * 0.7f - t * 1.3f) +
                                std::sin((r + c) * 0.5f + t * 0.7f) + std::sin(Distance(r, c) - t * 1.5f);
                out[At(r, c)] = Paint(s, v * 0.125f + t * 0.05f, 0.55f + 0.45f * std::sin(v * 1.5f));
            }
        break;

    // --- music ---
    case 22: // spectrum bars with falling peaks
        for (int c = 0; c < kSide; ++c) {
            const float value = band(c);
            // Peaks fall by 0.8 per real second, untouched by the speed setting, so one from full
            // height needs 1.25 s to reach the bottom.
            m.held[c] = std::max(value, m.held[c] - static_cast<float>(dt) * 0.8f);
            const int height = static_cast<int>(std::lround(value * kSide));
            for (int k = 0; k < height; ++k)
                out[At(kSide - 1 - k, c)] = BarColour(s, kSide - 1 - k, 1.0f);
            const int peak = static_cast<int>(std::lround(m.held[c] * kSide));
            // The peak is drawn only above the bar, so it never recolours the bar's own top.
            if (peak > 0 && peak > height)
                out[At(kSide - peak, c)] = Paint(s, 0.6f, 0.8f);
        }
        break;
    case 23: { // the wave as a line, brighter when louder
        // The stored wave is scaled to its own loudest point and says nothing of loudness, so
        // brightness carries that, reaching full at a level of one third.
        const float light = std::min(1.0f, level * 3.0f);
        for (int c = 0; c < kSide; ++c) {
            const size_t from = static_cast<size_t>(c) * matrix::kWavePoints / kSide;
            const float y = std::clamp(audio.wave[from] * gain, -1.0f, 1.0f);
            // Maps 1 to row 0, 0 to the middle row and -1 to row 6.
            const int row = std::clamp(static_cast<int>(std::lround(3.0f - y * 3.0f)), 0, kSide - 1);
            out[At(row, c)] = Paint(s, c / 7.0f + t * 0.1f, light);
            // A faint stem back to the middle makes the wave read as a wave on 7 rows.
            for (int r = std::min(row, 3) + 1; r < std::max(row, 3); ++r)
                out[At(r, c)] = Paint(s, c / 7.0f + t * 0.1f, light * 0.3f);
        }
        break;
    }
    case 24: { // a pulse from the middle, as wide as the sound is loud
        // At full level 4.6 reaches past the corners. The edge is soft: level 0.5 gives radius
        // 2.3, and an LED at distance 2 gets 0.3.
        const float radius = m.level * 4.6f;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float over = radius - Distance(r, c);
                if (over > 0)
                    out[At(r, c)] = Paint(s, Distance(r, c) / 6.0f + t * 0.1f, std::min(1.0f, over));
            }
        break;
    }
    case 25: { // rings thrown out on every beat
        // A beat must clear a fixed floor and stand out from the last smoothed level: after 0.4 it
        // takes more than 0.53. It claims the first free slot in held, where 0 means free; with
        // all slots busy it throws no ring.
        if (level > 0.12f && level > m.lastLevel * 1.25f + 0.03f)
            for (float& ring : m.held)
                if (ring <= 0.0f) {
                    ring = 0.01f;
                    break;
                }
        // Rings grow 6 LEDs per real second and free their slot past 6, well beyond the corners
        // and faded out by then.
        for (float& ring : m.held)
            if (ring > 0.0f && (ring += static_cast<float>(dt) * 6.0f) > 6.0f)
                ring = 0.0f;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                float value = 0;
                for (float ring : m.held)
                    if (ring > 0.0f)
                        value =
                            std::max(value, (1.0f - std::fabs(Distance(r, c) - ring)) * (1.0f - ring / 6.0f));
                out[At(r, c)] = Paint(s, Distance(r, c) / 5.0f + t * 0.15f, value);
            }
        break;
    }
    case 26: { // the whole screen flashes with the beat, a new colour each time
        if (level > 0.12f && level > m.lastLevel * 1.25f + 0.03f)
            m.burstHue = std::fmod(m.burstHue + 0.17f, 1.0f);
        const float flash = std::pow(m.level, 1.5f);
        for (int i = 0; i < kLeds; ++i)
            out[i] = Paint(s, m.burstHue + Distance(i / kSide, i % kSide) * 0.02f,
                           flash * (1.0f - Distance(i / kSide, i % kSide) * 0.08f));
        break;
    }
    case 27: { // a fountain: jets from the bottom, the middle highest, spray at the tops
        for (int c = 0; c < kSide; ++c) {
            // Columns mirror around the middle, which takes band 0, while the two edges share band
            // 3 weakened by 36 percent.
            const int from = std::abs(c - 3);
            const float value = std::clamp(band(from) * (1.0f - from * 0.12f), 0.0f, 1.0f);
            const int height = static_cast<int>(std::lround(value * kSide));
            for (int k = 0; k < height; ++k)
                out[At(kSide - 1 - k, c)] = Paint(s, 0.5f + k * 0.05f + t * 0.05f, 0.4f + 0.6f * k / kSide);
            // The louder the band, the more often a drop flickers above the jet. A jet of full
            // height has no row left for it, hence the upper test.
            if (height > 0 && height < kSide && Random(m.seed) < value)
                out[At(kSide - 1 - height, c)] = Rgb(0.8f, 0.9f, 1.0f);
        }
        break;
    }
    default: // 4, the keyboard's default effect and anything unknown: a rainbow swirl
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                const float angle = std::atan2(static_cast<float>(r) - 3.0f, static_cast<float>(c) - 3.0f);
                // Used in single-colour mode; the colourful swirl stays at full value and moves by
                // hue alone.
                const float value = 0.55f + 0.45f * std::sin(Distance(r, c) * 0.9f - t * 3.0f);
                out[At(r, c)] = s.colourful ? Hue(angle / kTwoPi + Distance(r, c) / 9.0f - t * 0.3f)
                                            : Scale(s.colour, value);
            }
        break;
    }

    // Applied last so that fixed colours, such as the night sky and the fountain's spray, dim as
    // well.
    const float brightness = std::clamp(s.brightness, 0.0f, 1.0f);
    if (brightness < 1.0f)
        for (uint32_t& colour : out)
            colour = Scale(colour, brightness);
}

// --- the engine ---

void MatrixEngine::SetPresetMode(int preset) {
    std::lock_guard guard(lock_);
    // Presets share fields with different meanings, such as glow, held and burstHue, so a switch
    // has to drop them. Setting the current preset again keeps its animation running.
    if (settings_.preset != preset)
        motion_ = MatrixMotion{}; // every preset starts from a clean screen
    settings_.preset = preset;
}

int MatrixEngine::PresetMode() const {
    std::lock_guard guard(lock_);
    return settings_.preset;
}

void MatrixEngine::SetBrightness(float brightness) {
    std::lock_guard guard(lock_);
    // Finiteness is tested first because clamp would let a NaN through. Here a bad value means
    // full brightness, whereas a bad volume means silence.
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

// Bands beyond `count` become 0, and null clears them all. Finite values are stored as they come;
// RenderMatrix clamps them.
void MatrixEngine::SetAudioData(const float* bands, int count) {
    std::lock_guard guard(lock_);
    audio_.bands.fill(0.0f);
    for (int i = 0; bands && i < std::min(count, matrix::kBands); ++i)
        audio_.bands[static_cast<size_t>(i)] = std::isfinite(bands[i]) ? bands[i] : 0.0f;
}

void MatrixEngine::SetMasterVolume(float volume) {
    std::lock_guard guard(lock_);
    audio_.volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

void MatrixEngine::SetInputWave(const float* wave, int count) {
    // (x, y) pairs in the capture's own scale: keep every n-th y, scaled to the loudest.
    std::array<float, matrix::kWavePoints> points{};
    const int pairs = wave ? count / 2 : 0;
    float loudest = 0;
    for (int p = 0; p < matrix::kWavePoints && pairs > 0; ++p) {
        // The 64-bit product can't overflow on large buffers. With fewer pairs than kWavePoints,
        // some are used more than once.
        const float y = wave[2 * (static_cast<int64_t>(p) * pairs / matrix::kWavePoints) + 1];
        points[static_cast<size_t>(p)] = std::isfinite(y) ? y : 0.0f;
        loudest = std::max(loudest, std::fabs(points[static_cast<size_t>(p)]));
    }
    // Silence stays all zero instead of dividing by zero. With a loudest of 0.2, a sample of -0.1
    // becomes -0.5.
    if (loudest > 0)
        for (float& y : points)
            y /= loudest;
    std::lock_guard guard(lock_);
    audio_.wave = points;
}

// Holds the lock through the whole render, so no setter can change values halfway through a
// picture; setters and readers wait meanwhile.
void MatrixEngine::Tick(int elapsedMs) {
    std::lock_guard guard(lock_);
    RenderMatrix(settings_, audio_, elapsedMs, motion_, latest_);
    ++frames_;
}

void MatrixEngine::Advance(std::chrono::steady_clock::time_point now) {
    int elapsed = 0;
    {
        // This scope ends before Tick, which takes the same lock itself.
        std::lock_guard guard(lock_);
        if (frames_ != 0 && now - lastFrame_ < std::chrono::milliseconds(kFrameMs))
            return;
        // The first frame has no earlier time to measure from and counts as one kFrameMs. Later
        // gaps are capped at 1000 before the cast, so a very long pause can't overflow int.
        elapsed =
            frames_ == 0
                ? kFrameMs
                : static_cast<int>(std::min<int64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(now - lastFrame_).count(), 1000));
        lastFrame_ = now;
    }
    Tick(elapsed);
}

// Picture and count are read under one lock and belong together, so a caller can compare counts to
// see whether a new frame exists. A count of 0 means nothing has been rendered yet.
uint64_t MatrixEngine::ReadLatest(MatrixPicture& out) const {
    std::lock_guard guard(lock_);
    out = latest_;
    return frames_;
}

} // namespace kivo
