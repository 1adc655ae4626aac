#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kivo {

inline constexpr int kBlockSize = 2048;    // captured values per analysed block
inline constexpr int kSpectrumBins = 1024; // magnitudes kept from each block
inline constexpr int kEnergyHistory = 43;  // blocks of bass energy the beat threshold looks at

// Loudness normaliser of the block analysis: per-bin loudness weights for one sample rate and a
// slowly moving gain that pulls the measured loudness toward the target.
// Not thread-safe; owned by the capture thread.
class LoudnessNormaliser {
public:
    static constexpr float kTargetDb = -18.0f;
    static constexpr float kGateDb = -70.0f;

    explicit LoudnessNormaliser(float sampleRate = 48000.0f);

    // Builds the weights for another rate and starts again at gain 1.
    void Rebuild(float sampleRate);

    float SampleRate() const { return sampleRate_; }
    float Gain() const { return gain_; }
    float Weight(int bin) const { return weights_[bin]; }

    // Loudness in dB of a magnitude spectrum of kSpectrumBins values; the gate value for silence.
    float Measure(const float* spectrum) const;
    // One gain step toward the target for a measured loudness; at or below the gate the gain
    // stays as it is, so silence does not pump the gain up.
    void Update(float loudness);

private:
    float sampleRate_ = 48000.0f;
    float gain_ = 1.0f;
    float weightSum_ = 0.0f;
    std::array<float, kSpectrumBins> weights_{};
};

// The block analysis run every kBlockSize captured values: a loudness-normalised magnitude
// spectrum, 32 and 64 bands on a cubic frequency scale, low/mid/high averages and a beat detector
// with tempo. Fixed-size state, nothing allocated per block. Not thread-safe; the capture thread
// owns it.
class BlockAnalysis {
public:
    BlockAnalysis();
    ~BlockAnalysis();
    BlockAnalysis(const BlockAnalysis&) = delete;
    BlockAnalysis& operator=(const BlockAnalysis&) = delete;

    // Analyses kBlockSize values taken at Loudness().SampleRate(). nowMs is the millisecond tick
    // of the moment (the beat detector's clock; 0 means "never" to it).
    void AnalyseBlock(const float* samples, uint32_t nowMs);

    // Zeroes the analysis results and the beat state; the loudness normaliser is kept.
    void Reset();

    LoudnessNormaliser& Loudness() { return loudness_; }
    const LoudnessNormaliser& Loudness() const { return loudness_; }

    const std::array<float, kSpectrumBins>& Spectrum() const { return spectrum_; }
    const std::array<float, 32>& Bands32() const { return bands32_; }
    const std::array<float, 64>& Bands64() const { return bands64_; }
    const std::array<float, 32>& Bands32Raw() const { return bands32Raw_; }
    const std::array<float, 32>& Bands32Smooth() const { return bands32Smooth_; }
    bool Beat() const { return beat_; }
    float BeatStrength() const { return beatStrength_; }
    float Tempo() const { return tempo_; }
    uint32_t LastBeatTick() const { return lastBeatTick_; }
    float LastBeatTime() const { return lastBeatTime_; }
    float Low() const { return low_; }
    float Mid() const { return mid_; }
    float High() const { return high_; }

private:
    void ComputeSpectrum(const float* samples);
    void DetectBeat(uint32_t nowMs);

    struct FftState;
    std::unique_ptr<FftState> fft_;
    LoudnessNormaliser loudness_;

    std::array<float, kSpectrumBins> spectrum_{};
    std::array<float, 32> bands32_{};
    std::array<float, 64> bands64_{};
    std::array<float, 32> bands32Raw_{};
    std::array<float, 32> bands32Smooth_{};

    std::array<float, kEnergyHistory> energyHistory_{};
    int energyPos_ = 0;
    bool beat_ = false;
    float beatStrength_ = 0.0f;
    float tempo_ = 0.0f;
    uint32_t lastBeatTick_ = 0;
    float lastBeatTime_ = 0.0f;
    float low_ = 0.0f, mid_ = 0.0f, high_ = 0.0f;
};

// Band i of `count` bands over `bins` magnitudes on the cubic scale: the first bin and one past
// the last. Exposed for the tests and the renderer's users.
struct BandRange {
    int lo = 0;
    int hi = 1;
};
BandRange CubicBandRange(int band, int count, int bins);

} // namespace kivo
