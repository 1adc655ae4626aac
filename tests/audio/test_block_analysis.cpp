/*
 * Checks the block analyser with synthetic input whose answers can be worked out by hand. Tone
 * fills blocks with a sine and Click with a short bump; the analyser turns each block into a
 * spectrum, 32 and 64 bands, a loudness gain and beats. The first tests take the band edges and
 * the normaliser alone, the later ones feed whole blocks. An analyser carries gain, smoothed bands
 * and beat times from block to block, so the order of AnalyseBlock calls and their rising
 * millisecond ticks matter.
 */
#include "audio/BlockAnalysis.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace kivo {
namespace {

using Block = std::array<float, kBlockSize>;

// startSample lets consecutive blocks carry on one wave: with b * kBlockSize, block b continues
// the phase where the last one ended. Left at 0, every block starts again at phase 0.
Block Tone(float frequency, float rate, float amplitude, int startSample = 0) {
    Block block;
    for (int i = 0; i < kBlockSize; ++i)
        block[i] =
            amplitude * std::sin(2.0f * std::numbers::pi_v<float> * frequency * (startSample + i) / rate);
    return block;
}

template <size_t N> int ArgMax(const std::array<float, N>& values) {
    return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

// --- bands on the cubic scale -----------------------------------------------------------------
TEST(CubicBands, EdgesOfNamedBands) {
    // The expected edges fit floor(1024 * (band / count)^3), with hi exclusive. Band 11 of 32
    // starts at 1331 / 32 = 41.59, so 41, and ends at 1728 / 32 = 54. Band 0 would end at 1 / 32,
    // so 0, and be empty; its hi is raised to 1. Band 3 starts at 27 / 32, so it shares bin 0 with
    // band 0.
    struct Row {
        const char* name;
        int band, count, lo, hi;
    } rows[] = {
        {"first of 32 is bin 0 alone", 0, 32, 0, 1},
        {"band 3 of 32", 3, 32, 0, 2},
        {"band 5 of 32", 5, 32, 3, 6},
        {"band 11 of 32", 11, 32, 41, 54},
        {"top of 32", 31, 32, 930, 1024},
        {"first of 64", 0, 64, 0, 1},
        {"top of 64", 63, 64, 976, 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const BandRange range = CubicBandRange(r.band, r.count, kSpectrumBins);
        EXPECT_EQ(range.lo, r.lo);
        EXPECT_EQ(range.hi, r.hi);
    }
}

// --- loudness normaliser ---------------------------------------------------------------------
TEST(LoudnessNormaliser, WeightsFollowTheSampleRate) {
    // A bin is rate / 2048 wide, 23.44 Hz at 48 kHz. The values below 100 Hz fit (f / 100)^2: bin
    // 2 is 46.875 Hz, giving 0.2197. Those above 10 kHz fit (10000 / f)^2: bin 500 is 11718.75 Hz,
    // giving 0.7282. At 44.1 kHz the same bin is a lower frequency, so its weight differs.
    struct Row {
        const char* name;
        float rate;
        int bin;
        float weight;
    } rows[] = {
        {"48k: 46.9 Hz is below 100 Hz", 48000, 2, 0.2197266f},
        {"48k: 1992 Hz near the 2 kHz bump", 48000, 85, 1.4941635f},
        {"48k: 11.7 kHz above 10 kHz", 48000, 500, 0.7281778f},
        {"48k: 23.4 kHz", 48000, 1000, 0.1820444f},
        {"44.1k: 43.1 Hz", 44100, 2, 0.1854715f},
        {"44.1k: 1830 Hz", 44100, 85, 1.3832328f},
        {"44.1k: 10.8 kHz", 44100, 500, 0.8626661f},
        {"DC carries no weight", 48000, 0, 0.0f},
        {"flat between 100 Hz and 1 kHz", 48000, 20, 1.0f},
    };
    // One object goes through all rows, so 48 kHz weights left over after a rate change would show
    // in the 44.1 kHz rows.
    LoudnessNormaliser normaliser; // built for 48 kHz
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        normaliser.Rebuild(r.rate);
        EXPECT_FLOAT_EQ(normaliser.SampleRate(), r.rate);
        EXPECT_NEAR(normaliser.Weight(r.bin), r.weight, 1e-5f);
    }
}

// One Update moves the gain 5 % of the way to 10^((-18 - loudness) / 20), limited to 0.1 to 100.
// At -38 dB the target is 10, so 1 + 0.05 * 9 = 1.45. At -65 dB it would be about 224, is cut to
// 100, and gives 1 + 0.05 * 99 = 5.95. From the gate at -70 dB down the gain holds, so silence
// cannot wind it up.
TEST(LoudnessNormaliser, GainStepsTowardTheTarget) {
    struct Row {
        const char* name;
        float loudness;
        float gainAfter;
    } rows[] = {
        {"on target stays", -18.0f, 1.0f},
        {"20 dB quiet aims at 10", -38.0f, 1.45f},
        {"very quiet is capped at 100", -65.0f, 5.95f},
        {"very loud is capped at 0.1", 40.0f, 0.955f},
        {"at the gate nothing moves", -70.0f, 1.0f},
        {"below the gate nothing moves", -90.0f, 1.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LoudnessNormaliser normaliser;
        normaliser.Update(r.loudness);
        EXPECT_NEAR(normaliser.Gain(), r.gainAfter, 1e-5f);
    }
}

TEST(LoudnessNormaliser, SilenceMeasuresAsTheGateAndRebuildResetsGain) {
    LoudnessNormaliser normaliser;
    std::array<float, kSpectrumBins> silent{};
    EXPECT_FLOAT_EQ(normaliser.Measure(silent.data()), LoudnessNormaliser::kGateDb);
    // -40 dB lies above the gate, so the gain leaves 1 first; otherwise the check after Rebuild
    // would prove nothing.
    normaliser.Update(-40.0f);
    EXPECT_NE(normaliser.Gain(), 1.0f);
    normaliser.Rebuild(44100.0f);
    EXPECT_FLOAT_EQ(normaliser.Gain(), 1.0f);
}

// --- spectrum and bands ---------------------------------------------------------------------
TEST(BlockAnalysis, ToneLandsInItsBinAndBand) {
    struct Row {
        const char* name;
        float rate, frequency;
        int binLo, binHi, band32;
    } rows[] = {
        {"1 kHz at 48 kHz", 48000, 1000, 42, 43, 11},
        {"1 kHz at 44.1 kHz", 44100, 1000, 46, 47, 11},
        {"4 kHz at 48 kHz", 48000, 4000, 170, 171, 17},
        {"250 Hz at 48 kHz", 48000, 250, 10, 11, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BlockAnalysis analysis;
        // Rebuild comes before the block so that the loudness weights belong to the tone's rate;
        // AnalyseBlock is given no rate.
        analysis.Loudness().Rebuild(r.rate);
        const Block block = Tone(r.frequency, r.rate, 0.5f);
        analysis.AnalyseBlock(block.data(), 1000);
        const int peak = ArgMax(analysis.Spectrum());
        // A tone between two bins may peak in either: 1000 / 23.4375 = 42.67 allows 42 or 43, and
        // at 44.1 kHz 1000 / 21.53 = 46.44 allows 46 or 47. All four lie in band 11, bins 41 to
        // 53.
        EXPECT_GE(peak, r.binLo);
        EXPECT_LE(peak, r.binHi);
        EXPECT_EQ(ArgMax(analysis.Bands32()), r.band32);
        for (float b : analysis.Bands32()) {
            EXPECT_GE(b, 0.0f);
            EXPECT_LE(b, 1.0f);
        }
    }
}

// A steady loud tone drives the gain up until its bins pass the knee; they must stay the
// brightest, not fold over into darkness.
TEST(BlockAnalysis, SteadyLoudToneKeepsItsPeakAtTheTop) {
    BlockAnalysis analysis;
    // 2048 samples at 48 kHz last 42.7 ms, hence ticks 43 apart. 120 blocks are about 5 s, which
    // gives the slowly stepping gain time to rise.
    for (int b = 0; b < 120; ++b) {
        const Block block = Tone(1000.0f, 48000.0f, 0.5f, b * kBlockSize);
        analysis.AnalyseBlock(block.data(), 1000 + 43 * b);
    }
    const auto& spectrum = analysis.Spectrum();
    const float top = std::max(spectrum[42], spectrum[43]);
    EXPECT_FLOAT_EQ(top, *std::max_element(spectrum.begin(), spectrum.end()));
    EXPECT_GT(top, 0.9f);
    EXPECT_EQ(ArgMax(analysis.Bands32()), 11);
}

TEST(BlockAnalysis, ClippedSignalStaysInRange) {
    BlockAnalysis analysis;
    for (int b = 0; b < 40; ++b) {
        Block block = Tone(440.0f, 48000.0f, 4.0f, b * kBlockSize);
        for (float& s : block)
            s = std::clamp(s, -1.0f, 1.0f); // hard clipping: a square-ish wave full of harmonics
        analysis.AnalyseBlock(block.data(), 1000 + 43 * b);
        // Checked after every block, since the gain changes on the way and a bad value could show
        // in an early block only. ASSERT stops at the first one instead of reporting bin after
        // bin.
        for (float v : analysis.Spectrum()) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
    }
    for (float v : analysis.Bands64()) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_GT(analysis.Low() + analysis.Mid() + analysis.High(), 0.0f);
}

TEST(BlockAnalysis, SilenceFreezesGainAndKeepsTheAverages) {
    BlockAnalysis analysis;
    const Block tone = Tone(150.0f, 48000.0f, 0.3f);
    analysis.AnalyseBlock(tone.data(), 1000);
    const float gain = analysis.Loudness().Gain();
    const float low = analysis.Low(), mid = analysis.Mid(), high = analysis.High();
    ASSERT_GT(low, 0.0f);

    const Block silence{};
    for (int b = 0; b < 10; ++b)
        analysis.AnalyseBlock(silence.data(), 1100 + 43 * b);
    // Exact equality holds because silence measures at the gate, where the gain is left alone, and
    // the averages must stay untouched, not decay slowly.
    EXPECT_EQ(analysis.Loudness().Gain(), gain);
    for (float v : analysis.Spectrum())
        ASSERT_EQ(v, 0.0f);
    for (float v : analysis.Bands32())
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(analysis.Low(), low);
    EXPECT_EQ(analysis.Mid(), mid);
    EXPECT_EQ(analysis.High(), high);
    EXPECT_FALSE(analysis.Beat());
}

// Smoothing is 0.9 * new + 0.1 * old. Starting from 0, the first block gives 0.9 * first; the
// silent block then leaves a tenth of that, while the raw value drops to 0 at once.
TEST(BlockAnalysis, HistoryKeepsRawAndSmoothedBands) {
    BlockAnalysis analysis;
    const Block tone = Tone(1000.0f, 48000.0f, 0.5f);
    analysis.AnalyseBlock(tone.data(), 1000);
    const float first = analysis.Bands32()[11];
    EXPECT_FLOAT_EQ(analysis.Bands32Raw()[11], first);
    EXPECT_FLOAT_EQ(analysis.Bands32Smooth()[11], 0.9f * first);
    const Block silence{};
    analysis.AnalyseBlock(silence.data(), 1050);
    EXPECT_FLOAT_EQ(analysis.Bands32Raw()[11], 0.0f);
    EXPECT_FLOAT_EQ(analysis.Bands32Smooth()[11], 0.1f * 0.9f * first);

    analysis.Reset();
    EXPECT_EQ(analysis.Bands32Smooth()[11], 0.0f);
    EXPECT_EQ(analysis.Spectrum()[42], 0.0f);
}

// --- beat detection ---------------------------------------------------------------------------
// A bass click: a positive 10 ms bump in the middle of the block.
Block Click() {
    // 480 samples are 10 ms at 48 kHz and half a sine period, so the bump never goes below zero
    // and its energy sits in the low bins. It fills samples 1000 to 1479.
    Block block{};
    for (int i = 0; i < 480; ++i)
        block[1000 + i] = 0.8f * std::sin(std::numbers::pi_v<float> * i / 480.0f);
    return block;
}

struct TrackResult {
    std::vector<uint32_t> beatTicks;
    float tempo = 0;
};

// Blocks 50 ms apart; a click in every block listed.
TrackResult RunTrack(int blocks, const std::vector<int>& clickBlocks) {
    BlockAnalysis analysis;
    const Block click = Click();
    const Block silence{};
    TrackResult result;
    // 0 stands for no beat yet and cannot clash with a real one, because ticks start at 1000. Each
    // block has its own tick, so a changed LastBeatTick means one new beat.
    uint32_t last = 0;
    for (int b = 0; b < blocks; ++b) {
        const bool hasClick = std::find(clickBlocks.begin(), clickBlocks.end(), b) != clickBlocks.end();
        analysis.AnalyseBlock(hasClick ? click.data() : silence.data(), 1000 + 50 * b);
        if (analysis.LastBeatTick() != last) {
            last = analysis.LastBeatTick();
            result.beatTicks.push_back(last);
        }
    }
    result.tempo = analysis.Tempo();
    return result;
}

std::vector<int> Every(int first, int step, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i * step);
    return v;
}

// Must use the same 1000 + 50 * b as RunTrack, since the ticks are compared for equality.
std::vector<uint32_t> TicksOf(const std::vector<int>& blocks) {
    std::vector<uint32_t> ticks;
    for (int b : blocks)
        ticks.push_back(1000 + 50 * b);
    return ticks;
}

TEST(BeatDetector, ClickTracks) {
    std::vector<int> doubled;
    for (int b : Every(10, 10, 30)) {
        doubled.push_back(b);
        doubled.push_back(b + 2); // an echo 100 ms later
    }
    // Ten blocks are 500 ms, and 60000 / 500 = 120. In the fold-in row 12 blocks (600 ms) set the
    // tempo to 100 outright, then 8 blocks (400 ms, 150 BPM) are blended in: 0.8 * 100 + 0.2 * 150
    // = 110. A gap of 50 blocks still counts as a beat but is too long to set a tempo.
    struct Row {
        const char* name;
        int blocks;
        std::vector<int> clicks;
        std::vector<int> expectedBeats;
        float tempo;
    } rows[] = {
        {"120 BPM", 320, Every(10, 10, 30), Every(10, 10, 30), 120.0f},
        {"echo closer than 150 ms is ignored", 320, doubled, Every(10, 10, 30), 120.0f},
        {"first beat leaves tempo 0", 40, {20}, {20}, 0.0f},
        {"second beat sets it, third folds in", 60, {20, 32, 40}, {20, 32, 40}, 110.0f},
        {"2.5 s apart: beats without tempo", 220, Every(10, 50, 4), Every(10, 50, 4), 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TrackResult result = RunTrack(r.blocks, r.clicks);
        EXPECT_EQ(result.beatTicks, TicksOf(r.expectedBeats));
        EXPECT_NEAR(result.tempo, r.tempo, 0.01f);
    }
}

} // namespace
} // namespace kivo
