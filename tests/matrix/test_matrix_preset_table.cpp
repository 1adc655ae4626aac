// The table of matrix presets: a preset's leftovers never reach the next one, whoever renders.
#include "matrix/MatrixPresets.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kivo {
namespace {

std::vector<MatrixPicture> Frames(const MatrixSettings& settings, MatrixMotion& motion, int frames) {
    MatrixAudio audio;
    audio.bands = {0.9f, 0.2f, 0.7f, 0.4f, 0.8f, 0.1f, 0.6f};
    for (int i = 0; i < matrix::kWavePoints; ++i)
        audio.wave[static_cast<size_t>(i)] = (i % 6 < 3) ? 0.8f : -0.8f;
    std::vector<MatrixPicture> pictures;
    for (int i = 0; i < frames; ++i) {
        MatrixPicture picture{};
        RenderMatrix(settings, audio, 40, motion, picture);
        pictures.push_back(picture);
    }
    return pictures;
}

// Rain, falling blocks, the game of life, fireworks and the beat rings keep state between
// frames. After any other preset ran on the same motion, a preset draws exactly what it draws
// from a fresh start: its clock, its random sequence and its per-LED state began again.
TEST(MatrixPresetTable, SwitchingPresetsStartsTheNewOneAfresh) {
    const int stateful[] = {matrix::preset::kRain,         matrix::preset::kFallingBlocks,
                            matrix::preset::kLife,         matrix::preset::kFireworks,
                            matrix::preset::kStarrySky,    matrix::preset::kBeatRings,
                            matrix::preset::kSpectrumBars, matrix::preset::kSnake};
    for (int before : stateful)
        for (int after : stateful) {
            if (before == after)
                continue;
            SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after));
            MatrixSettings settings;
            settings.preset = after;
            MatrixMotion fresh;
            const std::vector<MatrixPicture> expected = Frames(settings, fresh, 30);

            MatrixMotion used;
            settings.preset = before;
            (void)Frames(settings, used, 45);
            settings.preset = after;
            EXPECT_EQ(Frames(settings, used, 30), expected);
        }
}

// Every stored value names one preset, and a value nothing knows (an old profile's "1", a
// keyboard mode without a preview) still draws: the swirl.
TEST(MatrixPresetTable, ValuesAreUniqueAndUnknownOnesSwirl) {
    std::set<int> values;
    for (const MatrixPreset& preset : MatrixPresetTable()) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(values.insert(preset.value).second) << "two presets store " << preset.value;
        EXPECT_EQ(&FindMatrixPreset(preset.value), &preset);
    }
    for (int unknown : {1, 0, matrix::kKeyboardEffect, matrix::kKeyboardEffect + 5, 999})
        EXPECT_EQ(FindMatrixPreset(unknown).value, matrix::preset::kSwirl) << unknown;
}

} // namespace
} // namespace kivo
