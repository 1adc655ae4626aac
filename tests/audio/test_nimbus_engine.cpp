// The music effect engine: grid sampling, the modes' colours for fixed analysis input (written
// out literally), the light bars kept out of the key cells, and the published frames.
#include "audio/NimbusEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

// Two keys on a 2 x 2 grid (bottom left, top right) and a light bar strip of two LEDs.
NimbusLayout SmallLayout() {
    NimbusLayout layout;
    layout.rowCount = 2;
    layout.colCount = 2;
    layout.items = {
        {0x29, 0, 1, 0, false}, {0x3A, 1, 0, 1, false}, {300, 2, -1, -1, true}, {301, 3, -1, -1, true}};
    return layout;
}

std::vector<uint32_t> Render(const NimbusLayout& layout, const NimbusSettings& settings,
                             const NimbusAudio& audio, const Picture* picture = nullptr,
                             const NimbusPicture* image = nullptr, int elapsedMs = 16) {
    NimbusMotion motion;
    std::vector<uint32_t> out;
    RenderNimbus(layout, settings, audio, picture, image, elapsedMs, motion, out);
    return out;
}

TEST(NimbusGrid, SamplingPointsFollowTheGridSize) {
    // 62 div 5 = 12: rows at 8, 20, 32, 44, 56; 255 div 20 = 12: columns 0, 12, ..., 228.
    const int rows[] = {8, 20, 32, 44, 56};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(GridRowY(r, 5), rows[r]) << r;
    EXPECT_EQ(GridColX(0, 20), 0);
    EXPECT_EQ(GridColX(1, 20), 12);
    EXPECT_EQ(GridColX(19, 20), 228);
    // Six rows (the shipped layouts): 62 div 6 = 10.
    EXPECT_EQ(GridRowY(0, 6), 7);
    EXPECT_EQ(GridRowY(5, 6), 57);
    // No grid: nothing to divide by.
    EXPECT_EQ(GridRowY(3, 0), 0);
    EXPECT_EQ(GridColX(3, 0), 0);
}

TEST(NimbusModes, FixedAnalysisGivesTheseColours) {
    NimbusAudio loud;
    loud.level = 0.498f; // 127 of 255
    loud.peak = 1.0f;
    loud.low = 1.0f;
    loud.bands64.fill(1.0f);
    const NimbusAudio silence;

    struct Row {
        const char* name;
        NimbusSettings settings;
        NimbusAudio audio;
        std::vector<uint32_t> expected; // keys, then bars
    };
    const Row rows[] = {
        {"level layer, white at half level",
         {nimbus::kLayers, 0xFFFFFF, false, 1u << 1},
         loud,
         {0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}},
        {"spectrum bars, full bands, red",
         {nimbus::kLayers, 0x0000FF, false, 1u << 0},
         loud,
         {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}},
        {"bass on the left third only",
         {nimbus::kLayers, 0x00FF00, false, 1u << 3},
         loud,
         {0x00FF00, 0, 0x00FF00, 0}},
        {"no layer checked", {nimbus::kLayers, 0xFFFFFF, false, 0}, loud, {0, 0, 0, 0}},
        {"level layer in silence", {nimbus::kLayers, 0xFFFFFF, false, 1u << 1}, silence, {0, 0, 0, 0}},
        {"ambient in silence", {nimbus::kAmbient, 0xFFFFFF, false, 0}, silence, {0, 0, 0, 0}},
        // Hue 30 degrees at the left column (u = 0.25), 90 at the right one (u = 0.75).
        {"ambient at half level",
         {nimbus::kAmbient, 0, false, 0},
         loud,
         {0x003F7F, 0x007F3F, 0x003F7F, 0x007F3F}},
        {"off while loud", {nimbus::kOff, 0xFFFFFF, false, 0xFFF}, loud, {0, 0, 0, 0}},
        {"unknown mode is dark", {7, 0xFFFFFF, false, 0xFFF}, loud, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Render(SmallLayout(), row.settings, row.audio), row.expected);
    }
}

TEST(NimbusModes, MusicSamplesThePictureAndKeepsBarsOnTheLevelRow) {
    // Every pixel tells where it is; row 0 (the level bar) is red.
    Picture picture;
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            picture.At(y, x) = y == 0 ? 0x0000FF : MakeColour(x, y, 0x40);
    const std::vector<uint32_t> out = Render(SmallLayout(), {nimbus::kMusic}, {}, &picture);
    // 62 div 2 = 31: rows at 17 and 48; 255 div 2 = 127: columns 0 and 127.
    EXPECT_EQ(out[0], MakeColour(0, 48, 0x40));
    EXPECT_EQ(out[1], MakeColour(127, 17, 0x40));
    EXPECT_EQ(out[2], 0x0000FFu);
    EXPECT_EQ(out[3], 0x0000FFu);
}

TEST(NimbusModes, BarsNeverTakeKeyCellsOnAWideLayout) {
    // Model 101's shape: keys down to grid row 5, three strips of bars whose codes overlap
    // (332 and 333 both in the top and the right strip).
    NimbusLayout layout;
    layout.rowCount = 6;
    layout.colCount = 18;
    for (int c = 0; c < 18; ++c)
        layout.items.push_back({0x04 + c, c, 5, c, false});
    int led = 87;
    for (int code = 300; code <= 308; ++code)
        layout.items.push_back({code, led++, -1, -1, true});
    for (int code = 310; code <= 333; ++code)
        layout.items.push_back({code, led++, -1, -1, true});
    for (int code = 332; code <= 340; ++code)
        layout.items.push_back({code, led++, -1, -1, true});
    Picture picture; // black keys area, a fully lit level row
    for (int x = 0; x < kPictureWidth; ++x)
        picture.At(0, x) = 0x00FF00;
    const std::vector<uint32_t> out = Render(layout, {nimbus::kMusic}, {}, &picture);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], layout.items[i].bar ? 0x00FF00u : 0u) << "item " << i;
}

TEST(NimbusModes, MusicWithoutAGridLeavesKeysDark) {
    NimbusLayout layout = SmallLayout();
    layout.rowCount = 0;
    Picture picture;
    picture.Fill(0xFFFFFF);
    const std::vector<uint32_t> out = Render(layout, {nimbus::kMusic}, {}, &picture);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0xFFFFFF, 0xFFFFFF}));
}

TEST(NimbusModes, PictureFollowsTheFrameDelays) {
    NimbusPicture image;
    image.width = 1;
    image.height = 1;
    image.frames = {{0x0000FF}, {0x00FF00}};
    image.delaysMs = {50, 0}; // 0 counts as 100
    NimbusMotion motion;
    std::vector<uint32_t> out;
    const NimbusSettings settings{nimbus::kPicture};
    struct Step {
        int elapsedMs;
        uint32_t colour;
    };
    for (const Step step : {Step{16, 0x0000FF}, Step{40, 0x00FF00}, Step{90, 0x00FF00}, Step{20, 0x0000FF},
                            Step{100000, 0x0000FF}}) {
        RenderNimbus(SmallLayout(), settings, {}, nullptr, &image, step.elapsedMs, motion, out);
        EXPECT_EQ(out[0], step.colour) << "after " << step.elapsedMs << " ms";
    }
    // No picture chosen: dark.
    RenderNimbus(SmallLayout(), settings, {}, nullptr, nullptr, 16, motion, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(NimbusEngineTest, PublishesWholeFramesWithTheirItems) {
    NimbusEngine engine;
    engine.ReadLatest([](const NimbusFrame& frame) { EXPECT_EQ(frame.number, 0u); });
    engine.SetLayout(SmallLayout());
    engine.SetNimbusMode(nimbus::kLayers);
    engine.SetMusicColor(0xFFFFFF);
    engine.DeleteLightLayer(1);
    engine.AddLightLayer(2);
    engine.AddLightLayer(13); // no such layer
    EXPECT_EQ(engine.Settings().layers, 1u << 1);
    engine.SetExternalAudioData(0.498f, 0, 0, 49, 0);
    engine.Tick(16);
    engine.Tick(16);
    engine.ReadLatest([](const NimbusFrame& frame) {
        EXPECT_EQ(frame.number, 2u);
        ASSERT_EQ(frame.items.size(), 4u);
        EXPECT_EQ(frame.items[3].led, 3);
        EXPECT_EQ(frame.colours, (std::vector<uint32_t>{0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}));
    });
    // A second reader without a new tick sees the same frame.
    engine.ReadLatest([](const NimbusFrame& frame) { EXPECT_EQ(frame.number, 2u); });
}

} // namespace
} // namespace kivo
