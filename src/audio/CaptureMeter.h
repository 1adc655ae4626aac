#pragma once

#include "audio/BlockAnalysis.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo {

inline constexpr int kWaveEntries = 256;             // (x, y) pairs of scaled signal history
inline constexpr int kWaveValues = 2 * kWaveEntries; // floats handed to the consumers
inline constexpr int kLevelHistory = 64;
inline constexpr int kSyntheticBands = 7;
inline constexpr int kDefaultCaptureGain = 270;
inline constexpr int kFramesPerValue = 4; // captured frames averaged into one analysed value

// The arithmetic of one capture pass, free of any sound server: packets of interleaved float
// frames go in; the wave history, level, rms, peak follower, level history with its average,
// the seven synthetic bands and the block analysis come out. A pass is BeginPass, AddPacket for
// every packet, then (when PassHasValues) ComputeLevel, UpdateBands7 and UpdateHistory.
// Not thread-safe; the capture thread owns it (KeyboardAudio guards it with its lock).
class CaptureMeter {
public:
    CaptureMeter();

    // Sample rate of the frames. The block analysis sees a quarter of it (one averaged value
    // per four frames): its loudness weights are rebuilt for that rate when it changes.
    void SetSampleRate(int rate);

    void BeginPass();
    // One packet of `frames` frames of `channels` interleaved floats. Every four frames give one
    // averaged value s (the last group may be shorter): v = 2 * s * gain goes into the wave
    // history and the pass's level sums, and s itself to the block analysis, which runs with
    // nowMs whenever kBlockSize values have been gathered (at 48 kHz: 12000 values, about six
    // blocks a second, so its bins are 5.9 Hz apart and the beat history spans about 7 s).
    void AddPacket(const float* data, size_t frames, int channels, int gain, uint32_t nowMs);
    bool PassHasValues() const { return passCount_ > 0; }

    // rms of the pass and level (0 below rms 0.01, else sqrt(4 rms) limited to 1); returns level.
    float ComputeLevel();
    // The seven synthetic bands for a level, dtSeconds after the previous call.
    void UpdateBands7(float level, float dtSeconds);
    // Level history, its average and the peak follower; after the consumers saw the pass.
    void UpdateHistory();

    // Zeroes what stopping the capture zeroes: synthetic bands, level history, peak, average,
    // level and the analysis results. The wave, rms, phases and loudness gain are kept.
    void Reset();

    const std::array<float, kWaveValues>& Wave() const { return wave_; }
    float Level() const { return level_; }
    float Rms() const { return rms_; }
    float Peak() const { return peak_; }
    float Average() const { return average_; }
    const std::array<float, kLevelHistory>& LevelHistory() const { return levelHistory_; }
    const std::array<float, kSyntheticBands>& Bands7() const { return bands7_; }
    const std::array<float, kSyntheticBands>& BandPeak7() const { return bandPeak7_; }
    const std::array<float, kSyntheticBands>& BandSmooth7() const { return bandSmooth7_; }
    uint64_t Blocks() const { return blocks_; }
    int PendingSamples() const { return sampleCount_; }

    BlockAnalysis& Analysis() { return analysis_; }
    const BlockAnalysis& Analysis() const { return analysis_; }

private:
    void AddValue(float s, int gain);

    std::array<float, kWaveValues> wave_{};
    int wavePos_ = kWaveEntries;

    float passPeak_ = 0.0f;
    double passSumSq_ = 0.0;
    int passCount_ = 0;

    float rms_ = 0.0f;
    float level_ = 0.0f;
    float peak_ = 0.0f;
    float average_ = 0.0f;
    std::array<float, kLevelHistory> levelHistory_{};
    int levelHistoryPos_ = 0;

    std::array<float, kSyntheticBands> bands7_{};
    std::array<float, kSyntheticBands> bandPeak7_{};
    std::array<float, kSyntheticBands> bandSmooth7_{};
    std::array<double, kSyntheticBands> phases_{};

    std::array<float, kBlockSize> samples_{};
    int sampleCount_ = 0;
    uint64_t blocks_ = 0;
    BlockAnalysis analysis_;
};

} // namespace kivo
