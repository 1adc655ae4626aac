/*
 * Each function draws one frame of a preset into the 49 LEDs of out. Most work out every LED
 * afresh from the time in f.t; the stepped ones first advance state kept in MatrixMotion (glow,
 * hues, burst, block, seed) and then paint it, so they depend on the frame before. Several presets
 * share glow with different meanings, so it has to start clean when the preset changes. Snake,
 * Heart, Smiley, FallingBlocks and Life write only their lit LEDs, and whatever out held before
 * shows through elsewhere.
 */
#include "matrix/PresetRenders.h"

#include "matrix/MatrixDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

// The animations among the matrix presets: they move by the clock and the speed alone.

namespace kivo::matrix {

namespace {

// Drops fall one row per step, leaving a fading trail.
void Fall(MatrixMotion& m, int steps, float spawn, float trail) {
    // After kSide steps every drop has crossed the whole screen, so a long gap between frames
    // costs no more than that.
    for (int n = 0; n < std::min(steps, kSide); ++n) {
        // Bottom row first: each row must read the row above before that one changes, or a drop
        // would fall through the whole screen in one step.
        for (int row = kSide - 1; row > 0; --row)
            for (int column = 0; column < kSide; ++column) {
                const float above = m.glow[At(row - 1, column)];
                // Only a drop's head has glow 1; with Rain's trail of 0.55 the place it leaves
                // goes 0.55, 0.30, 0.17 and is never taken for a head.
                m.glow[At(row, column)] = above >= 0.99f ? 1.0f : m.glow[At(row, column)] * trail;
            }
        // The top row comes last, once row 1 has taken over its heads.
        for (int column = 0; column < kSide; ++column)
            m.glow[At(0, column)] = Random(m.seed) < spawn ? 1.0f : m.glow[At(0, column)] * trail;
    }
}

// The 49 places in a spiral from the outer ring inwards (the snake's path).
std::array<int, kLeds> Spiral() {
    std::array<int, kLeds> path{};
    int top = 0, bottom = kSide - 1, left = 0, right = kSide - 1, n = 0;
    // One round takes the top row, right column, bottom row and left column, then moves the bounds
    // inwards. The first ring gives indices 0 to 6, 13 to 48, 47 to 42 and 35 up to 7, 24 places
    // in all.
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
    // Zero or less is inside. The y cubed term makes the shape wide above and narrow below: (1, 1)
    // gives 0 and is inside, (1, -1) gives 2 and is outside.
    return a * a * a - x * x * y * y * y <= 0.0f;
}

} // namespace

// Rain.
void Rain(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    Fall(m, f.steps, 0.12f, 0.55f);
    // The column shifts the hue from 0.55 at the left to 0.85 at the right.
    for (int i = 0; i < kLeds; ++i)
        out[i] = Paint(f.s, 0.55f + 0.05f * static_cast<float>(i % kSide), m.glow[i]);
}

// A snake along the spiral, out and back so it never jumps.
void Snake(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    static const std::array<int, kLeds> path = Spiral();
    // Ten places a second over a cycle of 98 steps: 49 inwards, 49 back.
    const int head = static_cast<int>(std::floor(m.seconds * 10.0)) % (2 * kLeds);
    const auto place = [&](int step) {
        // The way back mirrors the way in: steps 48 and 49 are both the last place, and step 97 is
        // the first again.
        return step < kLeds ? path[step] : path[2 * kLeds - 1 - step];
    };
    for (int k = 0; k < 9; ++k) {
        // Adding a full cycle keeps the remainder from going negative: head 3 with k 8 gives step
        // 93, which is place 4 on the way back.
        const int step = (head - k + 2 * kLeds) % (2 * kLeds);
        out[place(step)] = Paint(f.s, static_cast<float>(step) / kLeds, 1.0f - k / 9.0f);
    }
}

// A beating heart.
void Heart(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    // The sixth power flattens the sine into short beats with a rest between them.
    const float beat = std::pow(std::fabs(std::sin(f.t * 2.2f)), 6.0f);
    const float size = 1.05f + 0.25f * beat;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            // Dividing by size makes the heart grow: column 0 lies at x = -1.29 at rest, outside
            // the shape, and at -1.04 at the peak, where some rows fall inside.
            const float x = (static_cast<float>(c) - 3.0f) / 3.0f * 1.35f / size;
            const float y = (3.0f - static_cast<float>(r) + 0.4f) / 3.0f * 1.35f / size;
            if (InHeart(x, y))
                out[At(r, c)] =
                    Scale(f.s.colourful ? Rgb(1.0f, 0.08f, 0.2f) : f.s.colour, 0.55f + 0.45f * beat);
        }
}

// A smiley that winks now and then.
void Smiley(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    static constexpr const char* kFace[kSide] = {".YYYYY.", "YY.Y.YY", "YYYYYYY", "Y.YYY.Y",
                                                 "YY...YY", "YYYYYYY", ".YYYYY."};
    const bool wink = std::fmod(f.t, 3.0f) > 2.7f;
    const uint32_t face = f.s.colourful ? Hue(0.13f + 0.04f * std::sin(f.t), 1.0f) : f.s.colour;
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            if (kFace[r][c] == 'Y' || (wink && r == 1 && c == 5))
                out[At(r, c)] = face;
}

// Fireworks: a burst opens somewhere, fades, and the next one follows.
void Fireworks(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    for (int n = 0; n < f.steps; ++n) {
        // A radius of 0 or less means no burst yet. One starts at 0.01 and grows by 0.5 a step, so
        // it passes 4.5 after nine steps and the next step opens another.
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
            // Brightest where the distance equals the radius, black one LED or more to either
            // side.
            const float ring = 1.0f - std::fabs(std::sqrt(dr * dr + dc * dc) - m.burstRadius);
            out[At(r, c)] =
                Paint(f.s, m.burstHue + 0.05f * r, std::max(0.0f, ring) * (1.0f - m.burstRadius / 4.5f));
        }
}

// A starry sky: stars light up and fade on a faint night.
void StarrySky(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    for (int n = 0; n < f.steps; ++n) {
        for (float& g : m.glow)
            g *= 0.8f;
        // One star is lit per step, after the fading, so it starts at full glow. It stays above
        // the 0.08 limit below for eleven more steps (0.8 to the 11th is 0.086).
        m.glow[static_cast<size_t>(Random(m.seed) * kLeds) % kLeds] = 1.0f;
    }
    for (int i = 0; i < kLeds; ++i)
        out[i] = m.glow[i] > 0.08f ? (f.s.colourful ? Rgb(m.glow[i], m.glow[i], m.glow[i] * 0.8f + 0.2f)
                                                    : Scale(f.s.colour, m.glow[i]))
                                   : Rgb(0.0f, 0.0f, 0.06f);
}

// Arrows running to the right.
void Arrows(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const float phase = std::fmod(c - std::fabs(r - 3.0f) - f.t * 4.0f + 70.0f, 4.0f);
            // Phase 0.6 gives half brightness; from 1.2 up to the period of 4 the LED is black.
            out[At(r, c)] = Paint(f.s, c / 10.0f + f.t * 0.1f, phase < 1.2f ? 1.0f - phase / 1.2f : 0.0f);
        }
}

// A spinner: a hand sweeping round with a fading trail.
void Spinner(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    const float hand = std::fmod(f.t * 1.5f, kTwoPi);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            // The middle LED has no direction of its own, so it stays lit in the hand's hue.
            if (r == 3 && c == 3) {
                out[At(r, c)] = Paint(f.s, hand / kTwoPi, 1.0f);
                continue;
            }
            // Column first and row negated: the angle is 0 straight up and grows clockwise.
            const float angle = std::atan2(static_cast<float>(c) - 3.0f, 3.0f - static_cast<float>(r));
            // How far the hand is past this LED, 0 to one turn. The angle can exceed the hand by
            // up to half a turn, and the added turns keep fmod's argument positive.
            const float behind = std::fmod(hand - angle + 2.0f * kTwoPi, kTwoPi);
            // The trail ends 2.2 radians behind the hand; squared, an LED 1.1 behind gets a
            // quarter of full brightness.
            const float value = std::max(0.0f, 1.0f - behind / 2.2f);
            out[At(r, c)] = Paint(f.s, angle / kTwoPi, value * value);
        }
}

// Falling blocks that stack up; a full screen empties.
void FallingBlocks(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    for (int n = 0; n < f.steps; ++n) {
        // A blockRow below 0 means no block is falling. Each step does one thing: start a block,
        // move it down a row, or settle it.
        if (m.blockRow < 0) {
            m.blockColumn = static_cast<int>(Random(m.seed) * kSide) % kSide;
            m.blockRow = 0;
            m.blockHue = Random(m.seed);
            // The new block's column is filled to the top, so the whole stack is cleared and the
            // block falls on an empty screen.
            if (m.glow[At(0, m.blockColumn)] > 0) {
                m.glow.fill(0.0f);
                m.hues.fill(0.0f);
            }
        } else if (m.blockRow + 1 < kSide && m.glow[At(m.blockRow + 1, m.blockColumn)] == 0) {
            ++m.blockRow;
        } else {
            // On the floor or on another block: it joins the stack with its own hue, and the next
            // step starts a new one.
            m.glow[At(m.blockRow, m.blockColumn)] = 1.0f;
            m.hues[At(m.blockRow, m.blockColumn)] = m.blockHue;
            m.blockRow = -1;
        }
    }
    for (int i = 0; i < kLeds; ++i)
        if (m.glow[i] > 0)
            out[i] = Paint(f.s, m.hues[i], 0.85f);
    // The falling block is not in glow until it settles, so it is drawn on its own.
    if (m.blockRow >= 0)
        out[At(m.blockRow, m.blockColumn)] = Paint(f.s, m.blockHue, 1.0f);
}

// The game of life on a small torus, seeded again when it settles.
void Life(const PresetFrame& f, MatrixMotion& m, MatrixPicture& out) {
    // Generation 0 means never seeded. Seven unchanged generations in a row also bring a new seed.
    if (m.generation == 0 || m.stale > 6) {
        for (int i = 0; i < kLeds; ++i)
            m.glow[i] = Random(m.seed) < 0.38f ? 1.0f : 0.0f;
        m.stale = 0;
        m.generation = 1;
    }
    for (int n = 0; n < StepsBetween(f.before, m.seconds, 3.0); ++n) {
        std::array<float, kLeds> next{};
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                int around = 0;
                // Adding kSide before the remainder joins opposite edges: row -1 becomes row 6.
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if ((dr || dc) && m.glow[At((r + dr + kSide) % kSide, (c + dc + kSide) % kSide)] > 0)
                            ++around;
                const bool alive = m.glow[At(r, c)] > 0;
                next[At(r, c)] = (around == 3 || (alive && around == 2)) ? 1.0f : 0.0f;
            }
        // Compared before glow is replaced. A pattern that alternates differs each time, so it
        // never counts as stale.
        m.stale = next == m.glow ? m.stale + 1 : 0;
        // An empty screen skips the wait: 99 is over the limit, so the next call seeds again.
        if (std::all_of(next.begin(), next.end(), [](float v) { return v == 0; }))
            m.stale = 99;
        m.glow = next;
        ++m.generation;
    }
    for (int i = 0; i < kLeds; ++i)
        if (m.glow[i] > 0)
            out[i] = Paint(f.s, static_cast<float>(m.generation) * 0.03f + (i % kSide) * 0.04f, 1.0f);
}

// Plasma.
void Plasma(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            // The four sines sum to between -4 and 4, so v * 0.125 shifts the hue by at most half
            // a circle either way.
            const float v = std::sin(c * 0.8f + f.t) + std::sin(r * 0.7f - f.t * 1.3f) +
                            std::sin((r + c) * 0.5f + f.t * 0.7f) + std::sin(Distance(r, c) - f.t * 1.5f);
            out[At(r, c)] = Paint(f.s, v * 0.125f + f.t * 0.05f, 0.55f + 0.45f * std::sin(v * 1.5f));
        }
}

// A rainbow swirl.
void Swirl(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            // The hue runs once round the circle with the angle, and adding the distance bends it
            // into a spiral. The pulsing value is used only with a single chosen colour.
            const float angle = std::atan2(static_cast<float>(r) - 3.0f, static_cast<float>(c) - 3.0f);
            const float value = 0.55f + 0.45f * std::sin(Distance(r, c) * 0.9f - f.t * 3.0f);
            out[At(r, c)] = f.s.colourful ? Hue(angle / kTwoPi + Distance(r, c) / 9.0f - f.t * 0.3f)
                                          : Scale(f.s.colour, value);
        }
}

} // namespace kivo::matrix
