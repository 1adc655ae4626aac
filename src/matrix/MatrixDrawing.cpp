/*
 * Turns hues, brightness and time into what the presets draw with. Paint and BarColour choose
 * between a rainbow and the chosen colour, and both end in Hue or Scale, which keep each channel
 * within a byte.
 */
#include "matrix/MatrixDrawing.h"

#include <algorithm>
#include <cmath>

namespace kivo::matrix {

uint32_t Rgb(float red, float green, float blue) {
    const auto byte = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    // Red is the lowest byte: (1, 0.08, 0.2) gives 0x3314FF.
    return byte(red) | (byte(green) << 8) | (byte(blue) << 16);
}

uint32_t Hue(float hue, float value) {
    // Keeps only the fraction, also below zero: -0.25 becomes 0.75.
    hue -= std::floor(hue);
    const float h = hue * 6.0f;
    // The channel that rises or falls within the current sixth of the circle.
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    float r = 0, g = 0, b = 0;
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

uint32_t Scale(uint32_t colour, float factor) {
    factor = std::clamp(factor, 0.0f, 1.0f);
    const auto part = [&](int shift) {
        return static_cast<uint32_t>(std::lround(((colour >> shift) & 0xFF) * factor)) << shift;
    };
    return part(0) | part(8) | part(16);
}

float Random(uint32_t& seed) {
    // A seed of 0 stays 0 for good, so it must start as something else.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // 24 bits fit a float exactly, so the result stays below 1.
    return static_cast<float>(seed & 0xFFFFFF) / static_cast<float>(0x1000000);
}

float Distance(int row, int column) {
    const float dy = static_cast<float>(row) - 3.0f, dx = static_cast<float>(column) - 3.0f;
    return std::sqrt(dx * dx + dy * dy);
}

int StepsBetween(double before, double after, double rate) {
    // From 0.3 to 0.7 s at rate 3: floor(2.1) - floor(0.9) = 2 steps.
    return static_cast<int>(std::floor(after * rate) - std::floor(before * rate));
}

uint32_t Paint(const MatrixSettings& s, float hue, float value) {
    return s.colourful ? Hue(hue, std::clamp(value, 0.0f, 1.0f)) : Scale(s.colour, value);
}

uint32_t BarColour(const MatrixSettings& s, int row, float value) {
    if (!s.colourful)
        return Scale(s.colour, value);
    const float up = static_cast<float>(kSide - 1 - row) / (kSide - 1); // 0 bottom, 1 top
    return Hue(0.33f - 0.33f * up, value);
}

} // namespace kivo::matrix
