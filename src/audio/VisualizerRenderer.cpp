/*
 * Turns a style number, a brightness, a hue and a 256-slot spectrum into 256 x 64 pictures, then
 * merges two of them into the visible frame. RenderStyle converts the brightness to a factor k and
 * hands the drawing to a helper or a plain fill. Composite then picks each pixel from the
 * foreground where a spectrum bar covers it and from the background elsewhere. Angle and distance
 * tables are built on first use and only read afterwards. The one value carried from frame to
 * frame is the ripple phase, which the caller owns and passes by reference.
 */
#include "audio/VisualizerRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kivo {

namespace {

// Red sits in the lowest byte, so 0x0000FF is red and 0x00FFFF, red plus green, is yellow.
constexpr uint32_t kGreen = 0x00FF00, kYellow = 0x00FFFF, kRed = 0x0000FF, kCyan = 0xFFFF00;
constexpr uint32_t kBlue = 0xFF0000, kMagenta = 0xFF00FF, kWhite = 0xFFFFFF;
constexpr uint32_t kOrange = 0x0040FF, kViolet = 0xFF0040;

// Serves the ripple's ring angles and phase; pixel directions use std::numbers::pi instead.
constexpr double kPi = 3.14159; // the effect's own degree conversion
constexpr int kCentreCol = 128;

// Points at a colour table without owning it. count must be the table's real length, because
// RenderGradient computes its indices from it.
struct Gradient {
    const uint32_t* colours;
    int count;
};

constexpr uint32_t kGradient1[] = {kGreen, kYellow, kRed};
constexpr uint32_t kGradient2[] = {kRed, kYellow, kGreen, kCyan, kBlue, kMagenta};
constexpr uint32_t kGradient3[] = {kMagenta, kBlue, kCyan, kGreen, kYellow, kRed};
constexpr uint32_t kGradient14[] = {kGreen, kWhite, kRed};
constexpr uint32_t kGradient15[] = {kBlue, kCyan, kWhite};
constexpr uint32_t kGradient16[] = {kRed, kWhite, kBlue};

// Whole-number angle in 0-359 of every pixel around (row centreRow, column 128), computed once.
struct AngleTable {
    std::vector<int16_t> degrees;
    explicit AngleTable(int centreRow) : degrees(kPictureWidth * kPictureHeight) {
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                // atan2 gives -180 to 180 degrees, so adding 180 makes it non-negative. A pixel
                // straight left of the centre comes out as exactly 360, which the modulo below
                // folds to 0 so that it stays a valid index into the 360 wheel colours.
                const double a = std::atan2(y - centreRow, x - kCentreCol) * 180.0 / std::numbers::pi + 180.0;
                degrees[y * kPictureWidth + x] = static_cast<int16_t>(static_cast<int>(a) % 360);
            }
    }
};

// Knows two centres only: 64, just below the last row, and the middle row 32 for any other
// argument. A new centre needs its own table here. Function-local statics are initialised once
// even when several threads arrive together.
const AngleTable& WheelAngles(int centreRow) {
    static const AngleTable middle(32), bottom(64);
    return centreRow == 64 ? bottom : middle;
}

// Per pixel of the ripple, computed once: distance from the centre (0 there, 1 at the far
// corner), direction in degrees, log(1 - distance), and sine and cosine of the three rings'
// angles (120, 240 and 480 degrees per unit of distance) so a frame only adds its phase.
struct RippleTable {
    static constexpr int kPixels = kPictureWidth * kPictureHeight;
    std::vector<float> distance, direction, logRemain;
    std::array<std::vector<float>, 3> ringSin, ringCos;
    RippleTable() : distance(kPixels), direction(kPixels), logRemain(kPixels) {
        // 17408 is 128 * 128 + 32 * 32, the squared distance from the centre to pixel (0, 0), so
        // distances end at exactly 1 there.
        const double farthest = std::sqrt(17408.0);
        const double toRad = kPi / 180.0;
        for (int ring = 0; ring < 3; ++ring) {
            ringSin[ring].resize(kPixels);
            ringCos[ring].resize(kPixels);
        }
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                const int i = y * kPictureWidth + x;
                const int dx = x - kCentreCol, dy = y - 32;
                double a = std::atan2(dy, dx);
                if (a < 0)
                    a += 2.0 * std::numbers::pi;
                const double d = std::sqrt(dx * dx + dy * dy) / farthest;
                distance[i] = static_cast<float>(d);
                direction[i] = static_cast<float>(a * 180.0 / std::numbers::pi);
                // At the far corner this is log(0), minus infinity. RenderRipple multiplies it by
                // a positive exponent and takes exp, which gives 0, so that corner is simply
                // black.
                logRemain[i] = static_cast<float>(std::log(1.0 - d));
                const double rings[3] = {120.0 * d, 240.0 * d, 480.0 * d};
                for (int ring = 0; ring < 3; ++ring) {
                    ringSin[ring][i] = static_cast<float>(std::sin(rings[ring] * toRad));
                    ringCos[ring][i] = static_cast<float>(std::cos(rings[ring] * toRad));
                }
            }
    }
};

const RippleTable& Ripple() {
    static const RippleTable table;
    return table;
}

// Splits the height into n bands by integer division. With three colours, row 1 gives 3 * 62 / 63
// = 2 and row 63 gives 0. Row 0 would give index 3, past the end, which is one reason it is drawn
// separately.
void RenderGradient(Picture& picture, const Gradient& g, int k) {
    const int n = g.count;
    // Rows 1-63: colour n-1 at the top down to colour 0 at the bottom.
    for (int y = 1; y < kPictureHeight; ++y) {
        const uint32_t colour = ScaleColour(g.colours[(n * (63 - y)) / 63], k);
        std::fill_n(picture.pixels.begin() + y * kPictureWidth, kPictureWidth, colour);
    }
    // Row 0 runs from colour 0 in the middle out to colour n-1 at both ends.
    for (int x = 0; x < kPictureWidth; ++x) {
        // The left half needs the cap: at x = 0 the division gives n itself, while the right half
        // stops at 127 * n / 128, which is below n.
        const int index = x >= 128 ? ((x - 128) * n) / 128 : std::min((n * (128 - x)) / 128, n - 1);
        picture.At(0, x) = ScaleColour(g.colours[index], k);
    }
}

void RenderHueWheel(Picture& picture, int centreRow, float hue, int k) {
    // The angles are whole degrees and hue is in 0-360, so int(angle + hue) is angle + int(hue):
    // at most 360 colours per picture, computed once each.
    const int shift = static_cast<int>(hue);
    std::array<uint32_t, 360> colours;
    for (int a = 0; a < 360; ++a)
        colours[a] = HSV(a + shift, 255, k);
    const AngleTable& table = WheelAngles(centreRow);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = colours[table.degrees[i]];
}

// The factor 1.4117647 spreads about one full turn over the 256 columns. Subtracting hue can make
// the angle negative, which is harmless because it only feeds sin. Each channel is a sine lifted
// to 0-254 and scaled by k / 256, and the three are a third of a turn apart (2 * 3.14 / 3).
uint32_t SineRainbowColour(int x, float hue, int k) {
    const double turn = std::fmod(static_cast<double>(static_cast<int>(x * 1.4117647)) - hue, 360.0);
    const double theta = turn / 360.0 * 2.0 * 3.14;
    const auto channel = [&](double t) {
        return k * static_cast<int>((std::sin(t) + 1.0) * 127.0) / 256;
    };
    return MakeColour(channel(theta), channel(theta - 2.0933335), channel(theta + 2.0933335));
}

void FillColumns(Picture& picture, const std::array<uint32_t, kPictureWidth>& columns) {
    for (int y = 0; y < kPictureHeight; ++y)
        std::copy(columns.begin(), columns.end(), picture.pixels.begin() + y * kPictureWidth);
}

// Both ends are included, so Mean(s, 0, 31) averages 32 slots; to must not be below from.
float Mean(const SpectrumSlots& s, int from, int to) {
    float sum = 0.0f;
    for (int i = from; i <= to; ++i)
        sum += s[i];
    return sum / static_cast<float>(to - from + 1);
}

// Draws three sine rings, one for each of three frequency bands, from slots 0-127 only. The band
// means set ring strength, hue offset, saturation and falloff, while phase moves the rings and
// turns the colours a little on each call.
void RenderRipple(Picture& picture, int k, const SpectrumSlots& spectrum, float& phase) {
    const float low = Mean(spectrum, 0, 31), mid = Mean(spectrum, 32, 95), high = Mean(spectrum, 96, 127);
    const float m = (low + mid + high) / 3.0f;
    // Near silence the picture goes black and the phase stands still, so the motion resumes where
    // it stopped.
    if (m <= 0.01f) {
        picture.Fill(0);
        return;
    }
    phase += 0.05f;
    // The rings use 2, 4 and 8 times the phase and the hue uses it once, so 360 is a whole number
    // of turns for each and the restart shows no jump.
    if (phase >= 360.0f)
        phase = 0.0f;

    const double toRad = kPi / 180.0;
    const double exponent = 2.0 * m + 1.0;
    const double falloff = 1.0 - 0.6 * m;
    double hueShift = phase;
    // A band shifts the hue only above 0.05. With phase 10, low 0.5, mid 0.2 and high 0.04 the
    // shift is 10 + 30 + 36 = 76 degrees.
    if (low > 0.05f)
        hueShift += low * 60.0;
    if (mid > 0.05f)
        hueShift += mid * 180.0;
    if (high > 0.05f)
        hueShift += high * 300.0;
    const int saturation = static_cast<int>(std::min(1.0, 0.3 * m + 0.7) * 255.0);
    const double valueScale = (k / 255.0) * 255.0;
    // Ring r's angle is its per-pixel part plus (2 << r) * phase: sin(a + b) by the sum rule.
    double phaseSin[3], phaseCos[3];
    for (int ring = 0; ring < 3; ++ring) {
        phaseSin[ring] = std::sin((2 << ring) * phase * toRad);
        phaseCos[ring] = std::cos((2 << ring) * phase * toRad);
    }
    const double weights[3] = {low * 4.0, 0.8 * mid * 6.0, 0.6 * high * 8.0};
    hueShift = std::fmod(hueShift, 360.0);

    const RippleTable& t = Ripple();
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        double intensity = 0.0;
        for (int ring = 0; ring < 3; ++ring) {
            const double sine = t.ringSin[ring][i] * phaseCos[ring] + t.ringCos[ring][i] * phaseSin[ring];
            intensity += weights[ring] * (sine + 1.0) / 2.0;
        }
        const double d = t.distance[i];
        // exp(exponent * log(1 - d)) is (1 - d) to the power of exponent, using the stored
        // logarithm instead of a pow per pixel. The weights can add up to more than 1, hence the
        // clamp that follows.
        intensity *= std::exp(exponent * t.logRemain[i]) * std::max(0.0, 1.0 - falloff * d);
        intensity = std::clamp(intensity, 0.0, 1.0);
        double h = t.direction[i] + hueShift; // both in 0-360: one wrap is enough
        if (h >= 360.0)
            h -= 360.0;
        picture.pixels[i] = HSV(static_cast<int>(h), saturation, static_cast<int>(intensity * valueScale));
    }
    // The loudest band picks the centre pixel's base hue: red for low, green for mid, blue for
    // high, with ties going to the later band. This must follow the loop, which also writes that
    // pixel.
    const int h0 = (low > mid && low > high) ? 0 : (mid > high ? 120 : 240);
    picture.At(32, kCentreCol) = HSV(static_cast<int>(std::fmod(h0 + phase, 360.0f)), 255, k);
}

} // namespace

// Splits the circle into six 60-degree sectors. One channel holds v, one holds the floor p, and
// the third falls (q) or rises (t) across the sector. HSV(90, 255, 254) lies in sector 1 with p =
// 0 and q = 254 * 7710 / 15360 = 127, giving red 127, green 254, blue 0.
uint32_t HSV(int h, int s, int v) {
    if (s == 0)
        return MakeColour(v, v, v);
    // The second modulo handles negative hues: -30 becomes 330.
    h = ((h % 360) + 360) % 360;
    const int f = h / 60;
    const int p = ((256 - s) * v) >> 8;
    // 15360 is 60 * 256, which keeps the sector position and the saturation in whole numbers until
    // the final division.
    const int q = v * ((60 * f - h) * s + 15360) / 15360;
    const int t = v * (s * (h - 60 * f - 60) + 15360) / 15360;
    switch (f) {
    case 0:
        return MakeColour(v, t, p);
    case 1:
        return MakeColour(q, v, p);
    case 2:
        return MakeColour(p, v, t);
    case 3:
        return MakeColour(p, q, v);
    case 4:
        return MakeColour(t, p, v);
    default:
        return MakeColour(v, p, q);
    }
}

// Out-of-range brightness is clamped first. 100 * 2.55 falls just short of 255 in double
// arithmetic, so full brightness truncates to 254.
int BrightnessFactor(int brightness) {
    return static_cast<int>(std::clamp(brightness, 0, 100) * 2.55);
}

// Channels are scaled separately so that no carry reaches a neighbour. At k = 254 a full channel
// becomes 255 * 254 / 256 = 253.
uint32_t ScaleColour(uint32_t colour, int k) {
    const int r = static_cast<int>(colour & 0xFF) * k / 256;
    const int g = static_cast<int>((colour >> 8) & 0xFF) * k / 256;
    const int b = static_cast<int>((colour >> 16) & 0xFF) * k / 256;
    return MakeColour(r, g, b);
}

void RenderStyle(Picture& picture, int style, int brightness, float hue, const SpectrumSlots& spectrum,
                 float& ripplePhase) {
    namespace S = VisualizerStyle;
    const int k = BrightnessFactor(brightness);
    // Taking the table by reference keeps its array type, so std::size yields the real colour
    // count.
    const auto gradient = [&](const auto& table) {
        RenderGradient(picture, Gradient{table, static_cast<int>(std::size(table))}, k);
    };
    switch (style) {
    case S::kBlack:
        picture.Fill(0);
        break;
    case S::kGreenYellowRed:
        gradient(kGradient1);
        break;
    case S::kRainbow:
        gradient(kGradient2);
        break;
    case S::kReverseRainbow:
        gradient(kGradient3);
        break;
    case S::kHueWheel:
        RenderHueWheel(picture, 32, hue, k);
        break;
    case S::kCyclingColour:
        picture.Fill(HSV(static_cast<int>(hue), 255, k));
        break;
    case S::kWhite:
    case S::kRed:
    case S::kOrange:
    case S::kYellow:
    case S::kGreen:
    case S::kBlue:
    case S::kCyan:
    case S::kViolet: {
        // The order must match the consecutive style numbers from kWhite to kViolet: style 8 reads
        // index 2, orange.
        static constexpr uint32_t kSingle[] = {kWhite, kRed, kOrange, kYellow, kGreen, kBlue, kCyan, kViolet};
        picture.Fill(ScaleColour(kSingle[style - S::kWhite], k));
        break;
    }
    case S::kGreenWhiteRed:
        gradient(kGradient14);
        break;
    case S::kBlueCyanWhite:
        gradient(kGradient15);
        break;
    case S::kRedWhiteBlue:
        gradient(kGradient16);
        break;
    case S::kSineRainbow: {
        std::array<uint32_t, kPictureWidth> columns;
        for (int x = 0; x < kPictureWidth; ++x)
            columns[x] = SineRainbowColour(x, hue, k);
        FillColumns(picture, columns);
        break;
    }
    case S::kHueSweep: {
        std::array<uint32_t, kPictureWidth> columns;
        for (int x = 0; x < kPictureWidth; ++x)
            columns[x] = HSV((256 - x + static_cast<int>(hue)) % 360, 255, k);
        FillColumns(picture, columns);
        break;
    }
    case S::kLowHueWheel:
        RenderHueWheel(picture, 64, hue, k);
        break;
    case S::kSineColour:
        picture.Fill(SineRainbowColour(1, hue, k));
        break;
    case S::kRipple:
        RenderRipple(picture, k, spectrum, ripplePhase);
        break;
    default: // kKeep and anything unknown leave the picture alone
        break;
    }
}

namespace {

// The first row of a column's bar. Row y is lit when level > (64 - y) / 64, that is when the
// whole number n = 64 - y is below level * 64 (exact: a power-of-two scale), so the bar covers
// the ceil(level * 64) - 1 bottom rows. Row 0 is left to the level bar drawn over it.
int FirstBarRow(float level) {
    const float scaled = level * 64.0f;
    if (!(scaled > 1.0f)) // NaN, silence and anything up to one row's height light nothing
        return kPictureHeight;
    // The cap is tested before the cast, since converting a huge float to int is undefined. Level
    // 0.5 scales to 32, giving 31 rows, so the bar starts at row 33.
    const int rows = scaled >= 64.0f ? kPictureHeight - 1 : static_cast<int>(std::ceil(scaled)) - 1;
    return kPictureHeight - rows;
}

} // namespace

// out must not be the foreground picture: the first pass fills row 0 with background, and the last
// loop reads the foreground's row 0 again.
void Composite(Picture& out, const Picture& foreground, const Picture& background,
               const SpectrumSlots& spectrum) {
    std::array<int, kPictureWidth> firstRow;
    for (int x = 0; x < kPictureWidth; ++x)
        firstRow[x] = FirstBarRow(spectrum[x]);
    for (int y = 0; y < kPictureHeight; ++y) {
        const uint32_t* fore = foreground.pixels.data() + y * kPictureWidth;
        const uint32_t* back = background.pixels.data() + y * kPictureWidth;
        uint32_t* row = out.pixels.data() + y * kPictureWidth;
        for (int x = 0; x < kPictureWidth; ++x)
            row[x] = y >= firstRow[x] ? fore[x] : back[x];
    }
    // The level bar starts at columns 127 and 128, where reach is 0, so a spectrum[5] of 0.05 or
    // less lights nothing. A value of 0.45 leaves 0.4, which lights 52 columns on each side, 76 to
    // 179.
    const float level = spectrum[5] - 0.05f;
    for (int x = 0; x < kPictureWidth; ++x) {
        const float reach =
            x >= 128 ? static_cast<float>(x - 128) / 128.0f : static_cast<float>(127 - x) / 128.0f;
        out.At(0, x) = level > reach ? foreground.At(0, x) : background.At(0, x);
    }
}

} // namespace kivo
