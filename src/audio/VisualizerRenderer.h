#pragma once

#include <array>
#include <cstdint>

namespace kivo {

inline constexpr int kPictureWidth = 256;
inline constexpr int kPictureHeight = 64;
inline constexpr int kSpectrumSlots = 256; // one displayed value per picture column

// A 256 x 64 picture of colours 0x00BBGGRR, row 0 at the top, stored row by row.
struct Picture {
    std::array<uint32_t, kPictureWidth * kPictureHeight> pixels{};

    uint32_t& At(int row, int col) { return pixels[row * kPictureWidth + col]; }
    uint32_t At(int row, int col) const { return pixels[row * kPictureWidth + col]; }
    void Fill(uint32_t colour) { pixels.fill(colour); }
    bool operator==(const Picture&) const = default;
};

using SpectrumSlots = std::array<float, kSpectrumSlots>;

// Style numbers of the music layer's foreground and background.
namespace VisualizerStyle {
inline constexpr int kBlack = 0;
inline constexpr int kGreenYellowRed = 1;
inline constexpr int kRainbow = 2;
inline constexpr int kReverseRainbow = 3;
inline constexpr int kHueWheel = 4;
inline constexpr int kCyclingColour = 5;
inline constexpr int kWhite = 6;
inline constexpr int kRed = 7;
inline constexpr int kOrange = 8;
inline constexpr int kYellow = 9;
inline constexpr int kGreen = 10;
inline constexpr int kBlue = 11;
inline constexpr int kCyan = 12;
inline constexpr int kViolet = 13;
inline constexpr int kGreenWhiteRed = 14;
inline constexpr int kBlueCyanWhite = 15;
inline constexpr int kRedWhiteBlue = 16;
inline constexpr int kSineRainbow = 17;
inline constexpr int kHueSweep = 18;
inline constexpr int kLowHueWheel = 19;
inline constexpr int kSineColour = 20;
inline constexpr int kRipple = 21;
inline constexpr int kKeep = 22; // draws nothing: the picture keeps what it had
} // namespace VisualizerStyle

inline constexpr uint32_t MakeColour(int red, int green, int blue) {
    return static_cast<uint32_t>(red & 0xFF) | static_cast<uint32_t>(green & 0xFF) << 8 |
           static_cast<uint32_t>(blue & 0xFF) << 16;
}

// HSV with h in degrees (any integer, taken modulo 360) and s, v in 0-255, integer arithmetic.
uint32_t HSV(int h, int s, int v);

// Brightness 0-100 to the colour factor k (0-254) the styles scale with.
int BrightnessFactor(int brightness);

// Each of red, green, blue multiplied by k and divided by 256.
uint32_t ScaleColour(uint32_t colour, int k);

// Draws `style` at `brightness` (0-100) into `picture`. hue (degrees, 0-360) drives the
// colour-cycling styles; the ripple reads the displayed spectrum and advances ripplePhase. Pure apart from
// those two; any thread.
void RenderStyle(Picture& picture, int style, int brightness, float hue, const SpectrumSlots& spectrum,
                 float& ripplePhase);

// Bars of the displayed spectrum over the background: a pixel (row y, column x) is foreground
// when spectrum[x] > (64 - y) / 64, and row 0 holds the level bar of spectrum[5] growing out from
// the middle.
void Composite(Picture& out, const Picture& foreground, const Picture& background,
               const SpectrumSlots& spectrum);

} // namespace kivo
