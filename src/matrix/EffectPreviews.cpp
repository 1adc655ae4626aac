#include "matrix/PresetRenders.h"

#include "matrix/MatrixDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

// Previews of the keyboard's own effects on the matrix screen, as the page shows them while
// the keyboard runs one.

namespace kivo::matrix {

// Breathing.
void Breathing(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    out.fill(Paint(f.s, f.t * 0.05f, 0.5f - 0.5f * std::cos(f.t * 2.0f)));
}

// A wave across.
void WaveAcross(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            out[At(r, c)] = Paint(f.s, c / 7.0f + f.t * 0.2f, 0.5f + 0.5f * std::sin(c * 0.9f - f.t * 4.0f));
}

// Ripples from the middle.
void Ripples(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            const float d = Distance(r, c);
            out[At(r, c)] = Paint(f.s, d / 8.0f - f.t * 0.2f,
                                  std::pow(0.5f + 0.5f * std::cos(d * 1.8f - f.t * 5.0f), 2.0f));
        }
}

// One steady colour.
void Steady(const PresetFrame& f, MatrixMotion&, MatrixPicture& out) {
    out.fill(Paint(f.s, 0.0f, 1.0f));
}

} // namespace kivo::matrix
