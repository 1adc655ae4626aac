// The matrix screen's presets: every listed preset draws and moves, the music presets are
// black in silence and answer a tone, brightness and colour apply to every picture, and the
// engine renders at most one frame per frame time however many readers ask.
#include "matrix/MatrixEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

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

// The capture's wave of a tone: 256 (x, y) pairs at 12000 values a second, y = 2 s 270.
std::vector<float> ToneWave(float hertz, float dbfs) {
    const float amplitude = std::pow(10.0f, dbfs / 20.0f);
    std::vector<float> wave;
    for (int i = 0; i < 256; ++i) {
        const float y =
            540.0f * amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hertz * i / 12000.0f);
        wave.push_back(y);
        wave.push_back(y);
    }
    return wave;
}

// A user sees pitch and loudness: three tones at two levels give six different spectrum
// pictures, and the amplitude slider changes what a loud tone shows.
TEST(MatrixPresets, SpectrumShowsPitchAndLoudness) {
    std::vector<MatrixPicture> pictures;
    for (const float hertz : {200.0f, 1000.0f, 3000.0f})
        for (const float dbfs : {-40.0f, -10.0f}) {
            SCOPED_TRACE(testing::Message() << hertz << " Hz at " << dbfs << " dBFS");
            MatrixEngine engine;
            engine.SetPresetMode(22); // spectrum bars
            const std::vector<float> wave = ToneWave(hertz, dbfs);
            engine.SetInputWave(wave.data(), static_cast<int>(wave.size()));
            const MatrixPicture picture = Frame(engine);
            EXPECT_FALSE(Black(picture));
            for (const MatrixPicture& other : pictures)
                EXPECT_NE(picture, other);
            pictures.push_back(picture);
        }

    std::vector<MatrixPicture> byAmplitude;
    for (const int amplitude : {30, 60, 100}) {
        SCOPED_TRACE(amplitude);
        MatrixEngine engine;
        engine.SetPresetMode(22);
        engine.SetAudioAmplitude(amplitude);
        const std::vector<float> wave = ToneWave(1000.0f, -10.0f);
        engine.SetInputWave(wave.data(), static_cast<int>(wave.size()));
        const MatrixPicture picture = Frame(engine);
        for (const MatrixPicture& other : byAmplitude)
            EXPECT_NE(picture, other);
        byAmplitude.push_back(picture);
    }
}

} // namespace
} // namespace kivo
