/*
 * Checks the music visualizer bottom up: colour arithmetic, the styles that paint a 0x00BBGGRR
 * picture, the composite, the frame analysis and finally whole published frames. The data path
 * under test is a wave fed in, transformed into band peaks, shown as a spectrum, and used per
 * column to choose between a foreground and a background picture. The same lighting rule, level >
 * (64 - y) / 64, is spelled out again wherever bars are checked, so a change to it has to be made
 * in several tests. Each test builds its own pictures and visualizers, so they can run in any
 * order. The last section sends synthetic noise through the capture meter first and counts lit
 * cells on a key grid.
 */
#include "audio/CaptureMeter.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace kivo {
namespace {

namespace S = VisualizerStyle;

// --- colours ----------------------------------------------------------------------------------
TEST(VisualizerColours, HSV) {
    // Hue is in degrees, saturation and value run to 255. At hue 30 green is half way up its ramp,
    // 127.5, and is expected as 127 (0x7F). Hues 390 and -330 are both one full turn away from 30,
    // so the three rows must agree.
    struct Row {
        const char* name;
        int h, s, v;
        uint32_t colour; // 0x00BBGGRR
    } rows[] = {
        {"grey when unsaturated", 0, 0, 200, 0xC8C8C8},
        {"red", 0, 255, 255, 0x0000FF},
        {"orange half way to yellow", 30, 255, 255, 0x007FFF},
        {"yellow", 60, 255, 255, 0x00FFFF},
        {"green", 120, 255, 255, 0x00FF00},
        {"blue", 240, 255, 255, 0xFF0000},
        {"magenta, dimmer", 300, 255, 100, 0x640064},
        {"pastel red", 0, 128, 200, 0x6464C8},
        {"hue above 360 wraps", 390, 255, 255, 0x007FFF},
        {"negative hue wraps", -330, 255, 255, 0x007FFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(HSV(r.h, r.s, r.v), r.colour);
    }
}

TEST(VisualizerColours, BrightnessAndScaling) {
    // 100 percent maps to 254, not 255, and 50 percent to 254 * 50 / 100 = 127. Percentages
    // outside 0-100 are clamped before use.
    EXPECT_EQ(BrightnessFactor(100), 254);
    EXPECT_EQ(BrightnessFactor(50), 127);
    EXPECT_EQ(BrightnessFactor(0), 0);
    EXPECT_EQ(BrightnessFactor(150), 254);
    EXPECT_EQ(BrightnessFactor(-5), 0);
    // The expected values fit channel * factor / 256 rounded down: 255 * 254 / 256 gives 253
    // (0xFD) and 64 * 254 / 256 gives 63 (0x3F). Full brightness therefore still darkens a colour
    // slightly, which is why 0xFD turns up in the tables below.
    EXPECT_EQ(ScaleColour(0x0040FF, 254), 0x003FFDu);
    EXPECT_EQ(ScaleColour(0xFFFFFF, 127), 0x7E7E7Eu);
}

// --- styles -----------------------------------------------------------------------------------
TEST(VisualizerStyles, PixelsAtChosenPoints) {
    // Fixed colours peak at 0xFD because they are scaled after being chosen, while the hue-driven
    // styles peak at 0xFE, the brightness factor itself. Row 0 has its own points in the
    // green-yellow-red style because the level bar grows sideways there: green in the middle, red
    // at both ends. On the hue wheel, right of centre is 180 degrees, so a hue of 90 turns it to
    // 270 (0xFE007F). The two hue sweep points lie 120 columns and 120 degrees apart, one degree
    // per column.
    struct Row {
        const char* name;
        int style, brightness;
        float hue;
        int row, col;
        uint32_t colour;
    } rows[] = {
        {"black", S::kBlack, 100, 0, 40, 40, 0x000000},
        {"white", S::kWhite, 100, 0, 10, 200, 0xFDFDFD},
        {"white at half", S::kWhite, 50, 0, 63, 0, 0x7E7E7E},
        {"red", S::kRed, 100, 0, 5, 5, 0x0000FD},
        {"orange", S::kOrange, 100, 0, 5, 5, 0x003FFD},
        {"violet", S::kViolet, 100, 0, 5, 5, 0xFD003F},
        {"green-yellow-red: bottom row green", S::kGreenYellowRed, 100, 0, 63, 77, 0x00FD00},
        {"green-yellow-red: middle yellow", S::kGreenYellowRed, 100, 0, 32, 77, 0x00FDFD},
        {"green-yellow-red: row 1 red", S::kGreenYellowRed, 100, 0, 1, 77, 0x0000FD},
        {"green-yellow-red: row 0 middle green", S::kGreenYellowRed, 100, 0, 0, 128, 0x00FD00},
        {"green-yellow-red: row 0 left of middle green", S::kGreenYellowRed, 100, 0, 0, 127, 0x00FD00},
        {"green-yellow-red: row 0 right end red", S::kGreenYellowRed, 100, 0, 0, 255, 0x0000FD},
        {"green-yellow-red: row 0 left end red", S::kGreenYellowRed, 100, 0, 0, 0, 0x0000FD},
        {"rainbow row 21 blue", S::kRainbow, 100, 0, 21, 9, 0xFD0000},
        {"rainbow row 22 cyan", S::kRainbow, 100, 0, 22, 9, 0xFDFD00},
        {"cycling colour at hue 120", S::kCyclingColour, 100, 120, 17, 99, 0x00FE00},
        {"hue wheel right of centre", S::kHueWheel, 100, 0, 32, 255, 0xFEFE00},
        {"hue wheel left of centre", S::kHueWheel, 100, 0, 32, 0, 0x0000FE},
        {"hue wheel above centre", S::kHueWheel, 100, 0, 0, 128, 0x00FE7F},
        {"hue wheel turned by the hue", S::kHueWheel, 100, 90, 32, 255, 0xFE007F},
        {"low hue wheel above its centre", S::kLowHueWheel, 100, 0, 63, 128, 0x00FE7F},
        {"low hue wheel top right", S::kLowHueWheel, 100, 0, 0, 255, 0x8CFE00},
        {"hue sweep column 16 blue", S::kHueSweep, 100, 0, 30, 16, 0xFE0000},
        {"hue sweep column 136 green", S::kHueSweep, 100, 0, 30, 136, 0x00FE00},
        {"sine rainbow column 0", S::kSineRainbow, 100, 0, 0, 0, 0xEB0F7E},
        {"sine rainbow column 0 bottom row alike", S::kSineRainbow, 100, 0, 63, 0, 0xEB0F7E},
        {"sine rainbow column 100", S::kSineRainbow, 100, 0, 20, 100, 0x00AACD},
        {"sine rainbow column 100 at hue 40", S::kSineRainbow, 100, 40, 20, 100, 0x2A54F9},
        {"sine colour is column 1 everywhere", S::kSineColour, 100, 0, 50, 200, 0xE90E7F},
    };
    // Zero slots keep the music out of it, so the expected colours depend on style, brightness,
    // hue and position alone.
    SpectrumSlots silent{};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Picture picture;
        // A colour that no row expects, so a style that leaves the chosen pixel unpainted fails.
        picture.Fill(0x123456);
        float phase = 0.0f;
        RenderStyle(picture, r.style, r.brightness, r.hue, silent, phase);
        EXPECT_EQ(picture.At(r.row, r.col), r.colour);
    }
}

TEST(VisualizerStyles, SingleColoursFillEveryPixel) {
    SpectrumSlots silent{};
    float phase = 0.0f;
    // Cycling and sine colours belong here too: they change with the hue, but within one frame all
    // pixels are alike.
    for (int style : {S::kBlack, S::kCyclingColour, S::kWhite, S::kBlue, S::kCyan, S::kSineColour}) {
        SCOPED_TRACE(style);
        Picture picture;
        picture.Fill(0x123456);
        RenderStyle(picture, style, 80, 200.0f, silent, phase);
        const uint32_t first = picture.pixels[0];
        EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                [&](uint32_t c) { return c == first; }));
        // Without this check a style that paints nothing would pass, since the prefilled picture
        // is uniform as well.
        EXPECT_NE(first, 0x123456u);
    }
}

TEST(VisualizerStyles, StyleKeepLeavesThePictureAlone) {
    SpectrumSlots full;
    full.fill(1.0f);
    Picture picture;
    picture.Fill(0x123456);
    // One odd pixel makes the picture non-uniform, so repainting it in its own fill colour would
    // also be caught. The full spectrum and non-zero hue show that neither input matters to this
    // style.
    picture.At(3, 3) = 0xABCDEF;
    const Picture before = picture;
    float phase = 0.0f;
    RenderStyle(picture, S::kKeep, 100, 45.0f, full, phase);
    EXPECT_EQ(picture, before);
}

TEST(VisualizerStyles, RippleIsBlackInSilenceAndMovesWithMusic) {
    SpectrumSlots silent{};
    Picture picture;
    picture.Fill(0x123456);
    float phase = 0.0f;
    RenderStyle(picture, S::kRipple, 100, 0.0f, silent, phase);
    // Silence has to paint black over the old picture, unlike the keep style, which leaves it.
    EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(), [](uint32_t c) { return c == 0; }));
    // The phase belongs to the caller and is carried from frame to frame; silence must not advance
    // it.
    EXPECT_EQ(phase, 0.0f);

    SpectrumSlots even;
    even.fill(0.5f);
    RenderStyle(picture, S::kRipple, 100, 0.0f, even, phase);
    // The step follows the loudness: slots at 0.5 move the phase by 0.05 in one frame.
    EXPECT_FLOAT_EQ(phase, 0.05f);
    EXPECT_EQ(picture.At(32, 128), 0xFE0000u); // no band leads: the centre is blue
    EXPECT_EQ(picture.At(0, 0), 0u);           // nothing reaches the far corner
    EXPECT_NE(picture.At(32, 140), 0u);
}

// --- composite --------------------------------------------------------------------------------
struct CompositeFixture : testing::Test {
    // Foreground, background and the initial output are three different colours, so a pixel the
    // composite skips matches neither source.
    Picture fore, back, out;
    SpectrumSlots spectrum{};
    CompositeFixture() {
        fore.Fill(0xFFFFFF);
        back.Fill(0x000010);
        out.Fill(0x999999);
    }
    // False means only "not the foreground"; it does not tell background from an unwritten pixel.
    // The comparison with the whole background picture in the first test covers that.
    bool IsFore(int row, int col) const { return out.At(row, col) == 0xFFFFFF; }
};

TEST_F(CompositeFixture, AllBandsZeroShowOnlyTheBackground) {
    Composite(out, fore, back, spectrum);
    EXPECT_EQ(out, back);
}

TEST_F(CompositeFixture, FullBandLightsItsColumnAndTheLevelBar) {
    // Slot 5 has two jobs, its own column on rows 1 and below and the level bar on row 0. That is
    // why the column loop starts at row 1: on row 0 the bar spans columns 6-249, which leaves
    // column 5 dark.
    spectrum[5] = 1.0f; // also drives the level bar on row 0
    Composite(out, fore, back, spectrum);
    for (int y = 1; y < kPictureHeight; ++y) {
        EXPECT_TRUE(IsFore(y, 5)) << y;
        EXPECT_FALSE(IsFore(y, 4)) << y;
        EXPECT_FALSE(IsFore(y, 6)) << y;
    }
    // The bar grows out from the middle: columns 6-249 are lit.
    for (int x = 0; x < kPictureWidth; ++x)
        EXPECT_EQ(IsFore(0, x), x >= 6 && x <= 249) << x;
}

TEST_F(CompositeFixture, HalfBandLightsTheLowerHalf) {
    spectrum[100] = 0.5f;
    Composite(out, fore, back, spectrum);
    // The comparison is strict. Row 32 needs more than (64 - 32) / 64 = 0.5 and stays dark, while
    // row 33 needs more than 31 / 64 and lights.
    for (int y = 0; y < kPictureHeight; ++y)
        EXPECT_EQ(IsFore(y, 100), y > 32) << y;
    EXPECT_FALSE(IsFore(0, 128)); // spectrum[5] is 0: no level bar
}

// Every bar height, including levels exactly on a row's edge and just either side of it, and
// levels outside 0-1: each pixel below row 0 (the level bar's) is lit exactly when
// level > (64 - y) / 64.
TEST_F(CompositeFixture, BarsFollowTheLevelAtEveryRowEdge) {
    // Out-of-range levels come first: negative ones must light nothing, 2, 1e30 and infinity the
    // full column, and NaN nothing, because every comparison with it is false.
    std::vector<float> levels = {-1.0f,        0.0f, 1.0f / 64, 1.5f / 64,
                                 1.0f,         2.0f, 1e30f,     std::numeric_limits<float>::infinity(),
                                 std::nanf("")};
    for (int k = 0; k <= 64; ++k) {
        // Multiples of 1/64 are exact in float, so each edge is hit precisely and nextafter gives
        // the closest values on either side. A rounded bar height that is off by one at an edge
        // shows up here.
        const float edge = static_cast<float>(k) / 64.0f;
        levels.insert(levels.end(), {edge, std::nextafter(edge, 2.0f), std::nextafter(edge, -1.0f)});
    }
    // Each column tests one level, so a single composite covers a picture's width of them. Columns
    // past the end of the list get 0.
    for (size_t i = 0; i < levels.size(); i += kPictureWidth) {
        for (int x = 0; x < kPictureWidth; ++x)
            spectrum[x] = i + x < levels.size() ? levels[i + x] : 0.0f;
        Composite(out, fore, back, spectrum);
        for (int x = 0; x < kPictureWidth; ++x)
            for (int y = 1; y < kPictureHeight; ++y)
                ASSERT_EQ(IsFore(y, x), spectrum[x] > static_cast<float>(64 - y) / 64.0f)
                    << "level " << spectrum[x] << " row " << y;
    }
}

// --- frame analysis ---------------------------------------------------------------------------
std::array<float, kFrameWaveValues> SecondHalfCosine(int bin, float amplitude) {
    // The first 256 values stay zero, so the window applied to that half cannot affect the result.
    // The remaining 256 hold a cosine with `bin` cycles per 512 values.
    std::array<float, kFrameWaveValues> wave{};
    for (int n = 256; n < kFrameWaveValues; ++n)
        wave[n] = amplitude * std::cos(2.0f * std::numbers::pi_v<float> * bin * n / kFrameWaveValues);
    return wave;
}

TEST(FrameAnalysis, TransformScaleTiltAndDcReplacement) {
    FrameTransform transform;
    std::array<float, kFrameWaveValues> working;
    // A cosine over the unwindowed half: 128 * A in its bin, scaled by 1/512, then tilted.
    transform.Run(SecondHalfCosine(16, 20.0f), working);
    // Real and imaginary parts alternate, so bin 16 has its real part at index 32 and its
    // imaginary part at 33. With amplitude 20 the scaled value is 128 * 20 / 512 = 5, and the tilt
    // of 0.04 + 0.5 * 32 / 256 = 0.1025 brings it to 0.5125.
    EXPECT_NEAR(working[32], 0.25f * 20.0f * (0.04f + 0.5f * 32 / 256), 1e-4f);
    EXPECT_NEAR(working[33], 0.0f, 1e-4f);
    // Bin 200 lands at index 400, where no tilt applies, so the plain 5.0 remains.
    transform.Run(SecondHalfCosine(200, 20.0f), working); // past the tilted values
    EXPECT_NEAR(working[400], 5.0f, 1e-4f);

    // DC is replaced by bin 1's real part before the tilt.
    std::array<float, kFrameWaveValues> constant;
    constant.fill(1.0f);
    transform.Run(constant, working);
    // Dividing each value by its own tilt factor undoes the tilt, which lets index 0 be compared
    // directly with bin 1's real part at index 2.
    EXPECT_NEAR(working[0] / 0.04f, working[2] / (0.04f + 0.5f * 2 / 256), 1e-4f);
    EXPECT_GT(std::fabs(working[0] - 0.75f * 0.04f), 1e-3f); // not the DC sum (384 / 512)
}

TEST(FrameAnalysis, PeakLevelIsLogarithmicOverFortyDecibels) {
    EXPECT_EQ(PeakLevel(2.0f), 1.0f);
    EXPECT_EQ(PeakLevel(1.0f), 1.0f);
    // The level is 1 + log10(peak) / 2, held to 0-1: a peak of 0.1 is 20 dB down, half of the 40
    // dB range, and gives 0.5. Halving the peak costs about 0.15.
    EXPECT_NEAR(PeakLevel(0.1f), 0.5f, 1e-6f);
    EXPECT_NEAR(PeakLevel(0.5f), 1.0f - 0.5f * std::log10(2.0f), 1e-6f);
    // Every 6 dB less is the same step down, about one row of a six-row grid.
    EXPECT_NEAR(PeakLevel(0.25f) - PeakLevel(0.125f), PeakLevel(0.5f) - PeakLevel(0.25f), 1e-6f);
    EXPECT_EQ(PeakLevel(0.01f), 0.0f);
    EXPECT_EQ(PeakLevel(0.001f), 0.0f);
    EXPECT_EQ(PeakLevel(0.0f), 0.0f);
    // NaN has to come out as 0, or it would carry on into the smoothed slots and the peaks.
    EXPECT_EQ(PeakLevel(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(FrameAnalysis, SmoothingSpreadsALoudBinOverEightSlots) {
    SpectrumSlots slots{};
    for (int i = 80; i < 84; ++i) // bin 20
        slots[i] = 1.0f;
    // Each bin fills four slots and smoothing reaches eight slots to either side, so slots 80-83
    // spread to 72-91.
    SmoothSlots(slots);
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(slots[i], 0.0f) << i;
    for (int i = 72; i <= 91; ++i)
        EXPECT_GT(slots[i], 0.0f) << i;
    // Slot 72 sees slots 64-80, of which only slot 80 is loud: one part in 17.
    EXPECT_NEAR(slots[72], 1.0f / 17.0f, 1e-6f);

    SpectrumSlots flat;
    flat.fill(0.5f);
    // The two ends must keep their level as well. Counting slots beyond the edge as zeros would
    // leave slot 0 with only 9 of 17 parts, about 0.26 instead of 0.5.
    SmoothSlots(flat);
    for (float v : flat)
        EXPECT_NEAR(v, 0.5f, 1e-6f);
}

std::vector<float> LoudWave(int count) {
    std::vector<float> wave(count);
    // Sample i does not depend on the count, so a shorter wave equals the start of a longer one.
    for (int i = 0; i < count; ++i)
        wave[i] = 200.0f * std::sin(0.3f * i) + 80.0f * std::sin(0.05f * i);
    return wave;
}

TEST(FrameAnalysis, FeedWaveCopiesAtMost512AndZeroesTheRest) {
    const std::vector<float> long600 = LoudWave(600);
    std::vector<float> short100(long600.begin(), long600.begin() + 100);
    std::vector<float> padded(short100);
    padded.resize(kFrameWaveValues, 0.0f);

    auto a = std::make_unique<Visualizer>(), b = std::make_unique<Visualizer>();
    a->FeedWave(long600.data(), 600);
    b->FeedWave(long600.data(), 512);
    a->AnalyseFrame();
    b->AnalyseFrame();
    EXPECT_EQ(a->BandPeaks(), b->BandPeaks());

    auto c = std::make_unique<Visualizer>(), d = std::make_unique<Visualizer>();
    c->FeedWave(long600.data(), 600);
    // The shorter feed has to clear values 100-511 left by the first one. If it did not, the peaks
    // would differ from those of the zero-padded copy.
    c->FeedWave(short100.data(), 100); // must not leave the old tail behind
    d->FeedWave(padded.data(), kFrameWaveValues);
    c->AnalyseFrame();
    d->AnalyseFrame();
    EXPECT_EQ(c->BandPeaks(), d->BandPeaks());
}

TEST(FrameAnalysis, InactiveInputDecaysAndTheDisplayFollows) {
    auto v = std::make_unique<Visualizer>();
    const std::vector<float> wave = LoudWave(kFrameWaveValues);
    v->FeedWave(wave.data(), kFrameWaveValues);
    // Several frames give the peaks time to build up, so the decay below starts from a clearly
    // visible level.
    for (int i = 0; i < 5; ++i)
        v->AnalyseFrame();
    float previous = *std::max_element(v->BandPeaks().begin(), v->BandPeaks().end());
    ASSERT_GT(previous, 0.5f);

    v->ClearInput();
    for (int frame = 0; frame < 100; ++frame) {
        v->AnalyseFrame();
        for (int i = 0; i < kSpectrumSlots; ++i)
            ASSERT_FLOAT_EQ(v->DisplayedSpectrum()[i], v->BandPeaks()[i]);
        const float top = *std::max_element(v->BandPeaks().begin(), v->BandPeaks().end());
        // Peaks must lose at least a fifth per frame. The 1e-7 allowance adds up to no more than
        // 5e-7 over the run (1e-7 / 0.2), so the final limit of 1e-6 still holds.
        ASSERT_LE(top, 0.8f * previous + 1e-7f) << frame;
        previous = top;
    }
    EXPECT_LT(previous, 1e-6f);
}

// --- whole frames -----------------------------------------------------------------------------
TEST(VisualizerFrames, HueStepsFiveDegreesAndWraps) {
    auto v = std::make_unique<Visualizer>();
    for (int i = 0; i < 72; ++i)
        v->RenderFrame();
    // 72 steps of 5 degrees leave the hue at 360, not 0, because the wrap happens at the start of
    // the next frame and not after the step.
    EXPECT_FLOAT_EQ(v->Hue(), 360.0f);
    v->RenderFrame(); // wraps to 0 before drawing, then steps
    EXPECT_FLOAT_EQ(v->Hue(), 5.0f);
}

TEST(VisualizerFrames, PublishedFrameIsTheCompositeOverTheBackground) {
    auto v = std::make_unique<Visualizer>();
    // Reading before the first render is allowed and gives frame number 0 with a blank picture.
    v->ReadLatestFrame([](const VisualizerFrame& f) {
        EXPECT_EQ(f.number, 0u);
        EXPECT_EQ(f.image, Picture{});
    });

    // At the default brightness red is 0x0000FD, the same value as at 100 percent in the style
    // table.
    v->SetBackMode(S::kRed);
    v->SetForeMode(S::kKeep); // the foreground stays as it was: black
    v->RenderFrame();
    EXPECT_EQ(v->ForegroundImage(), Picture{});
    Picture red;
    red.Fill(0x0000FD);
    v->ReadLatestFrame([&](const VisualizerFrame& f) {
        EXPECT_EQ(f.number, 1u);
        EXPECT_EQ(f.background, red);
        EXPECT_EQ(f.image, red); // silence: no bars
    });

    // Music: the bars show the foreground (white) over the background.
    v->SetForeMode(S::kWhite);
    const std::vector<float> wave = LoudWave(kFrameWaveValues);
    v->FeedWave(wave.data(), kFrameWaveValues);
    v->RenderFrame();
    v->ReadLatestFrame([&](const VisualizerFrame& f) {
        EXPECT_EQ(f.number, 2u);
        int lit = 0;
        for (int y = 1; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                // Bars are worked out from the spectrum published with the frame, so this also
                // proves that image and spectrum belong to the same moment. Row 0 is left out
                // because the level bar follows slot 5.
                const bool bar = f.spectrum[x] > static_cast<float>(64 - y) / 64.0f;
                ASSERT_EQ(f.image.At(y, x), bar ? 0xFDFDFDu : 0x0000FDu) << y << "," << x;
                lit += bar;
            }
        // With an all-zero spectrum the loop above would pass without checking a single bar.
        EXPECT_GT(lit, 0);
    });
    EXPECT_EQ(v->FramesRendered(), 2u);
}

// --- bars on the key grid ----------------------------------------------------------------------

// Pink noise (equal energy per octave, as music roughly has) at `dbfs` RMS, 48 kHz mono.
std::vector<float> PinkNoise(float dbfs, int frames) {
    // The fixed seed makes runs repeatable, but normal_distribution may give different samples in
    // another standard library, so the limits that use this noise need some slack.
    std::mt19937 random(7);
    std::normal_distribution<float> white(0.0f, 1.0f);
    std::array<float, 7> b{};
    std::vector<float> out(static_cast<size_t>(frames));
    double sumSq = 0;
    for (float& s : out) {
        const float w = white(random);
        // Each b[0]-b[5] is a one-pole filter over the same white noise with its own corner
        // frequency, and their sum falls by roughly 3 dB per octave.
        b[0] = 0.99886f * b[0] + w * 0.0555179f;
        b[1] = 0.99332f * b[1] + w * 0.0750759f;
        b[2] = 0.96900f * b[2] + w * 0.1538520f;
        b[3] = 0.86650f * b[3] + w * 0.3104856f;
        b[4] = 0.55000f * b[4] + w * 0.5329522f;
        b[5] = -0.7616f * b[5] - w * 0.0168980f;
        s = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f;
        // Set after the sum on purpose, so it contributes to the next sample, one step late.
        b[6] = w * 0.115926f;
        sumSq += static_cast<double>(s) * s;
    }
    // Scales the measured RMS to the target: -12 dBFS becomes 10^(-12 / 20), about 0.251. `frames`
    // must be above zero, since it is a divisor.
    const auto scale = static_cast<float>(std::pow(10.0, dbfs / 20.0) / std::sqrt(sumSq / frames));
    for (float& s : out)
        s *= scale;
    return out;
}

// Of every frame's keys in each row of a six-row, eighteen-column grid (the widest we ship),
// the share that the music picture lights, top row first: the signal goes through the capture's
// arithmetic in 10 ms packets and the frame analysis, as on the capture thread.
std::array<double, 6> LitShareByRow(const std::vector<float>& signal, int gain) {
    constexpr int kRows = 6, kColumns = 18, kPacket = 480;
    CaptureMeter meter;
    meter.SetSampleRate(48000);
    auto visualizer = std::make_unique<Visualizer>();
    std::array<int, kRows> lit{};
    int frames = 0;
    // A tail shorter than one packet is dropped. Three seconds make 300 packets; the first 50 only
    // warm up, which leaves 250 counted frames, or 4500 keys per row.
    for (size_t at = 0; at + kPacket <= signal.size(); at += kPacket) {
        // The order matters: open a pass, add the packet, then hand the meter's wave to the
        // visualizer and analyse it. Meter and visualizer live through the whole signal because
        // both carry state between packets.
        meter.BeginPass();
        meter.AddPacket(signal.data() + at, kPacket, 1, gain, 0);
        visualizer->FeedWave(meter.Wave().data(), kWaveValues);
        visualizer->AnalyseFrame();
        if (at < 48000 / 2) // the first half second fills the wave and the peak hold
            continue;
        ++frames;
        // No picture is rendered. The composite's rule is applied straight to the slots at the
        // grid's sampling points: the top row samples y = 7 and needs more than 57 / 64, the
        // bottom row y = 57 and needs more than 7 / 64.
        const SpectrumSlots& bars = visualizer->DisplayedSpectrum();
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                lit[r] += bars[GridColX(c, kColumns)] > static_cast<float>(64 - GridRowY(r, kRows)) / 64.0f;
    }
    // The signal must run past the first half second, otherwise no frame is counted and the
    // division yields NaN.
    std::array<double, kRows> share{};
    for (int r = 0; r < kRows; ++r)
        share[r] = static_cast<double>(lit[r]) / (frames * kColumns);
    return share;
}

TEST(MusicBars, LoudMusicReachesTheTopRowAndQuietMusicStaysLow) {
    struct Row {
        const char* name;
        float dbfs;
        int gain;
        double topAtLeast;    // row 0, the function row
        double bottomAtLeast; // row 5
        int darkRows;         // this many rows from the top stay dark
    };
    // A minimum of 0.0 switches that check off. `darkRows` limits how high the bars may reach but
    // does not promise that the next row lights; raising the gain from 300 to 1000 for the same
    // quiet noise relaxes it from 4 rows to 2.
    const Row rows[] = {
        {"loud music at the default amplitude", -12.0f, 300, 0.3, 0.95, 0},
        {"moderate music", -24.0f, 300, 0.0, 0.95, 1},
        {"quiet music", -45.0f, 300, 0.0, 0.5, 4},
        {"very quiet music", -60.0f, 300, 0.0, 0.0, 6},
        {"quiet music with the amplitude at its top", -45.0f, 1000, 0.0, 0.95, 2},
        {"loud music with the amplitude low", -12.0f, 50, 0.0, 0.95, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::array<double, 6> share = LitShareByRow(PinkNoise(row.dbfs, 48000 * 3), row.gain);
        EXPECT_GE(share[0], row.topAtLeast);
        EXPECT_GE(share[5], row.bottomAtLeast);
        // "Dark" allows one percent, 45 of the 4500 keys in a row, so a rare noise peak does not
        // fail the test.
        for (int r = 0; r < row.darkRows; ++r)
            EXPECT_LE(share[r], 0.01) << "row " << r;
        // Bars grow from the bottom: no row is lit more often than the row below it.
        for (int r = 0; r < 5; ++r)
            EXPECT_LE(share[r], share[r + 1] + 1e-9) << "row " << r;
    }
    // Digital silence must light nothing even at the highest gain used here. The comparison is
    // exact because each share is a zero count divided by a positive one.
    EXPECT_EQ(LitShareByRow(std::vector<float>(48000 * 2, 0.0f), 1000), (std::array<double, 6>{}));
}

} // namespace
} // namespace kivo
