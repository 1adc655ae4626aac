#pragma once

// Small drawing helpers the matrix presets share: colours, places on the 7 x 7 screen and a
// repeatable random sequence.

#include "matrix/MatrixPicture.h"

#include <cstdint>
#include <numbers>

namespace kivo::matrix {

inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// 0..1 parts to 0x00BBGGRR.
uint32_t Rgb(float red, float green, float blue);
// Hue 0..1 (wraps), full saturation, value 0..1.
uint32_t Hue(float hue, float value = 1.0f);
// `colour` at `factor` (0..1) of its brightness.
uint32_t Scale(uint32_t colour, float factor);
// The next value 0..1 of a xorshift32 sequence: the same every run, which keeps the presets
// testable.
float Random(uint32_t& seed);

inline int At(int row, int column) {
    return row * kSide + column;
}
// Distance of a place from the middle LED.
float Distance(int row, int column);
// Steps of a stepped animation crossed between two times at `rate` steps per second.
int StepsBetween(double before, double after, double rate);

// The colour an LED takes at `value`: a rainbow by `hue` when colourful, else the chosen colour.
uint32_t Paint(const MatrixSettings& s, float hue, float value);
// Colour of a bar by its height (green, yellow, red) when colourful.
uint32_t BarColour(const MatrixSettings& s, int row, float value);

} // namespace kivo::matrix
