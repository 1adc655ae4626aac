// The matrix screen's presets: every listed preset draws and moves, the music presets are
// black in silence and answer a tone, brightness and colour apply to every picture, and the
// engine renders at most one frame per frame time however many readers ask.
#include "matrix/MatrixEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kivo {
namespace {

constexpr int kAnimations[] = {4, 2, 6, 7, 8, 9, 10, 12, 13, 14, 16, 21};
constexpr int kMusic[] = {22, 23, 24, 25, 26, 27};
constexpr float kSilence[7] = {};
constexpr float kTone[7] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};

bool Black(const MatrixPicture& picture) {
    return std::all_of(picture.begin(), picture.end(), [](uint32_t c) { return c == 0; });
}

MatrixPicture Frame(MatrixEngine& engine, int elapsedMs = 16) {
    engine.Tick(elapsedMs);
    MatrixPicture picture{};
    (void)engine.ReadLatest(picture);
    return picture;
}

TEST(MatrixPresets, AnimationsDrawAndMove) {
    for (int preset : kAnimations) {
        SCOPED_TRACE(preset);
        MatrixEngine engine;
        engine.SetPresetMode(preset);
        MatrixPicture first{};
        // Drops and sparkles take a few steps to appear.
        for (int i = 0; i < 20; ++i)
            first = Frame(engine);
        EXPECT_FALSE(Black(first));
        MatrixPicture later{};
        for (int i = 0; i < 20 && (later = Frame(engine)) == first; ++i) {
        }
        EXPECT_NE(later, first) << "the picture stands still";
    }
}

TEST(MatrixPresets, MusicPresetsAreBlackInSilenceAndAnswerATone) {
    for (int preset : kMusic) {
        SCOPED_TRACE(preset);
        MatrixEngine engine;
        engine.SetPresetMode(preset);
        engine.SetAudioData(kSilence, 7);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(Black(Frame(engine)));
        engine.SetAudioData(kTone, 7);
        EXPECT_FALSE(Black(Frame(engine)));
        // The master volume at 0 silences them too, once what was lit has faded.
        engine.SetMasterVolume(0.0f);
        MatrixPicture faded{};
        for (int i = 0; i < 200; ++i)
            faded = Frame(engine);
        EXPECT_TRUE(Black(faded));
    }
}

TEST(MatrixPresets, LouderSoundLightsMoreOfTheSpectrum) {
    MatrixEngine engine;
    engine.SetPresetMode(22);
    const auto lit = [&](float level) {
        const float bands[7] = {level, level, level, level, level, level, level};
        engine.SetAudioData(bands, 7);
        const MatrixPicture picture = Frame(engine);
        return std::count_if(picture.begin(), picture.end(), [](uint32_t c) { return c != 0; });
    };
    const auto quiet = lit(0.2f);
    EXPECT_GT(lit(0.9f), quiet);
    engine.SetAudioAmplitude(0);
    for (int i = 0; i < 100; ++i) // the held peaks fall away
        (void)lit(0.9f);
    EXPECT_EQ(lit(0.9f), 0) << "amplitude 0 hears nothing";
}

TEST(MatrixPresets, BrightnessAndColourApplyToThePicture) {
    MatrixEngine engine;
    engine.SetPresetMode(matrix::kKeyboardEffect + 6); // one steady colour
    engine.SetMatrixScreenColorful(false);
    engine.SetMatrixScreenColor(0x80FF40);
    EXPECT_EQ(Frame(engine)[24], 0x80FF40u);
    engine.SetBrightness(0.5f);
    EXPECT_EQ(Frame(engine)[24], 0x408020u);
    engine.SetBrightness(0.0f);
    EXPECT_TRUE(Black(Frame(engine)));
    // A brightness that is no number (a zero maximum divided) shows full brightness, not garbage.
    engine.SetBrightness(0.0f / 0.0f);
    EXPECT_EQ(Frame(engine)[0], 0x80FF40u);
    engine.SetBrightness(7.0f);
    EXPECT_EQ(Frame(engine)[0], 0x80FF40u);
}

TEST(MatrixPresets, OneFramePerFrameTimeHoweverManyAsk) {
    MatrixEngine engine;
    MatrixPicture picture{};
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    engine.Advance(start);
    engine.Advance(start + std::chrono::milliseconds(5)); // the page's timer, right after the stream
    EXPECT_EQ(engine.ReadLatest(picture), 1u);
    engine.Advance(start + std::chrono::milliseconds(MatrixEngine::kFrameMs));
    EXPECT_EQ(engine.ReadLatest(picture), 2u);
}

TEST(MatrixPresets, WaveIsScaledToItsLoudestPoint) {
    MatrixEngine engine;
    engine.SetPresetMode(23); // the waveform
    engine.SetAudioData(kTone, 7);
    // The capture's wave runs in the hundreds: the line still spans the rows.
    float wave[64];
    for (int i = 0; i < 32; ++i)
        wave[2 * i] = wave[2 * i + 1] = (i % 8 < 4) ? 400.0f : -400.0f;
    engine.SetInputWave(wave, 64);
    const MatrixPicture picture = Frame(engine);
    bool top = false, bottom = false;
    for (int c = 0; c < 7; ++c)
        top |= picture[c] != 0, bottom |= picture[42 + c] != 0;
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

} // namespace
} // namespace kivo
