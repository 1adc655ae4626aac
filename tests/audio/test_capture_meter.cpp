#include "audio/CaptureMeter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace kivo {
namespace {

std::vector<float> Constant(size_t frames, float value, int channels = 1) {
    return std::vector<float>(frames * static_cast<size_t>(channels), value);
}

// One whole pass over the given packets, as the capture thread runs it; returns the level.
float Pass(CaptureMeter& meter, const std::vector<std::vector<float>>& packets, int channels = 1,
           int gain = kDefaultCaptureGain) {
    meter.BeginPass();
    for (const auto& p : packets)
        meter.AddPacket(p.data(), p.size() / static_cast<size_t>(channels), channels, gain, 1000);
    // A pass without values returns -1, which no measured level can be, and leaves bands and
    // history as they were.
    if (!meter.PassHasValues())
        return -1.0f;
    const float level = meter.ComputeLevel();
    // Time 0 keeps the phase lift at zero, so the bands depend on the level alone.
    meter.UpdateBands7(level, 0.0f);
    meter.UpdateHistory();
    return level;
}

TEST(CaptureMeter, PacketOf480FramesMovesTheWaveBy120) {
    CaptureMeter meter;
    Pass(meter, {Constant(480, 0.1f)});
    Pass(meter, {Constant(480, 0.2f)});
    const auto& wave = meter.Wave();
    for (int e = 0; e < kWaveEntries; ++e) {
        SCOPED_TRACE(e);
        // New values enter at the end: two passes of 120 entries fill 240 of the 256, so the first
        // 16 are still 0. A sample of 0.1 gives 54 and 0.2 gives 108.
        const float expected = e < 16 ? 0.0f : (e < 136 ? 54.0f : 108.0f); // v = 2 * s * 270
        ASSERT_NEAR(wave[2 * e], expected, 1e-3f);
        ASSERT_EQ(wave[2 * e + 1], wave[2 * e]); // each pair holds the value twice
    }
}

TEST(CaptureMeter, ValuesPerPacketAndWhatReachesTheWave) {
    struct Row {
        const char* name;
        size_t frames;
        int newWaveEntries; // floor(n / 4)
    } rows[] = {
        {"3 frames: measured, not in the wave", 3, 0},
        {"4 frames: one entry", 4, 1},
        {"7 frames: two values, one entry", 7, 1},
        {"1100 frames: history replaced", 1100, 256},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CaptureMeter meter;
        Pass(meter, {Constant(2048, 0.5f)}); // fill the history with 270
        const float level = Pass(meter, {Constant(r.frames, -0.25f)});
        EXPECT_EQ(level, 1.0f); // measured even when nothing reached the wave
        int newEntries = 0;
        for (int e = 0; e < kWaveEntries; ++e)
            newEntries += meter.Wave()[2 * e] < 0.0f;
        EXPECT_EQ(newEntries, r.newWaveEntries);
        // The averaged values, one per four frames (a short last group too), go to the block
        // analysis: 512 from the first pass, then these.
        EXPECT_EQ(meter.PendingSamples(), 512 + static_cast<int>((r.frames + 3) / 4));
    }
}

TEST(CaptureMeter, LevelFromRms) {
    // The level fits sqrt(4 * rms) cut to 1, so an rms of 0.25 is already full. A sample of 1e-5
    // gives an rms of 0.0054, which is under the floor: the level is 0 although Rms() still
    // reports the value.
    struct Row {
        const char* name;
        float sample;
        float level;
    } rows[] = {
        {"silence", 0.0f, 0.0f},         {"below the rms floor", 1e-5f, 0.0f},
        {"quiet", 1e-4f, 0.4647580f}, // rms 0.054 -> sqrt(0.216)
        {"full scale", 1.0f, 1.0f},      {"negative full scale", -1.0f, 1.0f},
        {"over full scale", 3.0f, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CaptureMeter meter;
        EXPECT_NEAR(Pass(meter, {Constant(480, r.sample)}), r.level, 1e-5f);
        EXPECT_NEAR(meter.Rms(), std::fabs(r.sample) * 540.0f, 1e-3f);
    }
}

TEST(CaptureMeter, ChannelsAreAveragedAndGainScales) {
    CaptureMeter meter;
    std::vector<float> stereo;
    for (int f = 0; f < 480; ++f) {
        stereo.push_back(0.2f);
        stereo.push_back(0.0f);
    }
    Pass(meter, {stereo}, 2, 300);
    // The last value is the newest. The channels average to 0.1, and gain 300 makes that 60 where
    // the default 270 would give 54.
    EXPECT_NEAR(meter.Wave()[kWaveValues - 1], 2.0f * 0.1f * 300.0f, 1e-3f);
}

TEST(CaptureMeter, BrokenSamplesCountAsSilence) {
    CaptureMeter meter;
    std::vector<float> broken(2 * kBlockSize * kFramesPerValue, std::numeric_limits<float>::quiet_NaN());
    broken[7] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Pass(meter, {broken}), 0.0f);
    EXPECT_EQ(meter.Blocks(), 2u);
    EXPECT_EQ(meter.Analysis().Loudness().Gain(), 1.0f);
}

TEST(CaptureMeter, HistoryAveragePeakAndSyntheticBands) {
    // One loud pass among 64 averages 1 / 64. Peaks fall by 5 % a pass, and smoothed bands take
    // 0.8 * new + 0.2 * old, so 0.8 becomes 0.16 after a silent pass.
    CaptureMeter meter;
    Pass(meter, {Constant(480, 1.0f)});
    EXPECT_FLOAT_EQ(meter.Average(), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(meter.Peak(), 1.0f);
    const std::array<float, kSyntheticBands> bands = {1, 1, 1, 1, 1, 0.8f, 0.8f};
    EXPECT_EQ(meter.Bands7(), bands);
    EXPECT_EQ(meter.BandPeak7(), bands);
    EXPECT_FLOAT_EQ(meter.BandSmooth7()[0], 0.8f);

    Pass(meter, {Constant(480, 0.0f)});
    EXPECT_FLOAT_EQ(meter.Average(), 1.0f / 64.0f); // the loud pass is still in the history
    EXPECT_FLOAT_EQ(meter.Peak(), 0.95f);
    EXPECT_FLOAT_EQ(meter.Bands7()[0], 0.0f);
    EXPECT_FLOAT_EQ(meter.BandPeak7()[0], 0.95f);
    EXPECT_FLOAT_EQ(meter.BandSmooth7()[0], 0.16f);

    for (int i = 0; i < 64; ++i)
        Pass(meter, {Constant(480, 0.0f)});
    EXPECT_EQ(meter.Average(), 0.0f); // the loud pass has left the 64-pass history
}

TEST(CaptureMeter, PhaseMovesTheSyntheticBands) {
    CaptureMeter meter;
    // Band 0 turns at 2 rad/s: after pi/4 s its phase is pi/2, a 30 % lift.
    meter.UpdateBands7(0.5f, std::numbers::pi_v<float> / 4.0f);
    // 1.2 is the factor of band 0 itself, and the product is 0.78. Level 0.5 keeps it under the
    // limit of 1, which would hide the lift.
    EXPECT_NEAR(meter.Bands7()[0], 1.3f * 1.2f * 0.5f, 1e-5f);
}

TEST(CaptureMeter, BlocksRunEvery2048AveragedValuesAndRateChangesRebuildWeights) {
    CaptureMeter meter;
    // 40 packets of 480 frames: 4800 values of four frames each, two blocks and 704 over.
    for (int i = 0; i < 40; ++i)
        Pass(meter, {Constant(480, 0.1f)});
    EXPECT_EQ(meter.Blocks(), 2u);
    EXPECT_EQ(meter.PendingSamples(), 704);
    EXPECT_FLOAT_EQ(meter.Analysis().Loudness().SampleRate(), 12000.0f);
    EXPECT_NEAR(meter.Analysis().Loudness().Weight(2), 0.0137329f, 1e-6f); // 11.7 Hz

    meter.SetSampleRate(44100);
    EXPECT_FLOAT_EQ(meter.Analysis().Loudness().SampleRate(), 11025.0f);
    EXPECT_NEAR(meter.Analysis().Loudness().Weight(2), 0.0115920f, 1e-6f); // 10.8 Hz
    // Back on a 48 kHz device the 48 kHz weights must come back too.
    meter.SetSampleRate(48000);
    EXPECT_NEAR(meter.Analysis().Loudness().Weight(2), 0.0137329f, 1e-6f);
}

// One second of a 375 Hz tone at 48 kHz, as the capture hands it on in 10 ms packets: about
// six blocks, and the tone in bin 64 (375 Hz at 12000 values a second, 5.86 Hz per bin).
TEST(CaptureMeter, AToneLandsInItsBinAtTwelveThousandValuesASecond) {
    struct Row {
        const char* name;
        float hertz;
        int bin;
    };
    for (const Row& row :
         {Row{"375 Hz", 375.0f, 64}, Row{"1.5 kHz", 1500.0f, 256}, Row{"117 Hz", 117.1875f, 20}}) {
        SCOPED_TRACE(row.name);
        CaptureMeter meter;
        size_t frame = 0;
        for (int packet = 0; packet < 100; ++packet) {
            std::vector<float> stereo;
            for (int f = 0; f < 480; ++f, ++frame) {
                const float s = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * row.hertz *
                                                static_cast<float>(frame) / 48000.0f);
                stereo.push_back(s);
                stereo.push_back(s);
            }
            Pass(meter, {stereo}, 2);
        }
        EXPECT_EQ(meter.Blocks(), 5u); // 12000 / 2048 = 5.86
        const auto& spectrum = meter.Analysis().Spectrum();
        const auto loudest = std::max_element(spectrum.begin(), spectrum.end());
        EXPECT_EQ(loudest - spectrum.begin(), row.bin);
    }
}

TEST(CaptureMeter, ResetZeroesWhatStoppingZeroes) {
    CaptureMeter meter;
    // 2400 frames run one block and leave 352 pending, so Reset has both analysis results and a
    // partial block to clear.
    for (int i = 0; i < 5; ++i)
        Pass(meter, {Constant(480, 0.5f)});
    const auto wave = meter.Wave();
    meter.Reset();
    EXPECT_EQ(meter.Level(), 0.0f);
    EXPECT_EQ(meter.Peak(), 0.0f);
    EXPECT_EQ(meter.Average(), 0.0f);
    EXPECT_EQ(meter.Bands7()[0], 0.0f);
    EXPECT_EQ(meter.BandPeak7()[0], 0.0f);
    EXPECT_EQ(meter.LevelHistory()[0], 0.0f);
    EXPECT_EQ(meter.Analysis().Bands32Smooth()[0], 0.0f);
    EXPECT_EQ(meter.PendingSamples(), 0);
    // Reset leaves the wave as it was; clearing it as well would fail here.
    EXPECT_EQ(meter.Wave(), wave);
}

} // namespace
} // namespace kivo
