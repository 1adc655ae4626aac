/*
 * Turns blocks of 2048 captured values into a loudness-normalised spectrum, frequency bands, range
 * averages and a beat with tempo. AnalyseBlock runs its steps in a fixed order, since they pass
 * results on through the member arrays: spectrum, loudness gain, compression, bands, averages,
 * beat. The gain, the smoothed bands and the beat history carry over from block to block, so
 * blocks have to arrive in the order they were captured.
 */
#include "audio/BlockAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <kiss_fftr.h>

namespace kivo {

namespace {

constexpr float kBeatMinGapMs = 150.0f; // a second bass hit this close is the same beat
constexpr uint32_t kBeatHoldMs = 100;   // the beat flag stays up at least this long
constexpr uint32_t kTempoMaxIntervalMs = 2000;

// Bin 0 gets weight 0, so a constant offset in the signal does not count as loudness. At 48000 Hz
// bins are 23.4 Hz apart: bin 2 (46.9 Hz) weighs 0.22, 2 kHz weighs 1.5 and 20 kHz 0.25.
float BinWeight(int bin, float sampleRate) {
    const float f = static_cast<float>(bin) * sampleRate / kBlockSize;
    float w = f < 100.0f ? (f / 100.0f) * (f / 100.0f) : 1.0f;
    // The ear is most sensitive around 2 kHz.
    if (f >= 1000.0f && f <= 4000.0f)
        w *= 1.0f + 0.5f * std::exp(-3.0f * std::fabs(std::log(f / 2000.0f)));
    if (f > 10000.0f)
        w *= (10000.0f / f) * (10000.0f / f);
    return w;
}

// Soft knee above 0.7, never above 1: louder bins must never come out darker.
float Compress(float y) {
    // An input of 1.0 becomes 0.7 + 0.3 / 1.6 = 0.8875. The curve itself tends to 1.2, so the
    // final limit is needed from an input of 1.45 on.
    if (y > 0.7f)
        y = 0.7f + (y - 0.7f) / (2.0f * (y - 0.7f) + 1.0f);
    return std::min(y, 1.0f);
}

} // namespace

BandRange CubicBandRange(int band, int count, int bins) {
    // Integer arithmetic gives the exact floor of (i / count)^3 * bins.
    const int64_t cube = static_cast<int64_t>(count) * count * count;
    const auto edge = [&](int64_t i) {
        return static_cast<int>(i * i * i * bins / cube);
    };
    BandRange range;
    range.lo = std::clamp(edge(band), 0, bins - 1);
    // With 32 bands over 1024 bins the edges are i^3 / 32, so bands 0 to 2 have both edges at 0
    // and would be empty; forcing hi past lo gives them bin 0. Band 31 covers bins 930 to 1023.
    range.hi = std::max(std::min(edge(band + 1), bins), range.lo + 1);
    return range;
}

// ---------------------------------------------------------------------------------------------
LoudnessNormaliser::LoudnessNormaliser(float sampleRate) {
    Rebuild(sampleRate);
}

void LoudnessNormaliser::Rebuild(float sampleRate) {
    sampleRate_ = sampleRate;
    gain_ = 1.0f;
    weightSum_ = 0.0f;
    for (int k = 0; k < kSpectrumBins; ++k) {
        weights_[k] = BinWeight(k, sampleRate);
        weightSum_ += weights_[k];
    }
}

float LoudnessNormaliser::Measure(const float* spectrum) const {
    float c = 0.0f;
    if (weightSum_ > 0.0f) {
        float sum = 0.0f;
        for (int k = 0; k < kSpectrumBins; ++k) {
            const float weighted = spectrum[k] * weights_[k];
            sum += weighted * weighted;
        }
        c = std::sqrt(sum / weightSum_);
    }
    if (c <= 1e-10f)
        return kGateDb;
    return 10.0f * std::log10(1e-10f + c * c) - 0.691f;
}

void LoudnessNormaliser::Update(float loudness) {
    if (loudness <= kGateDb)
        return;
    // A loudness of -38 dB asks for a gain of 10, and one step from gain 1 goes to 0.95 + 0.5 =
    // 1.45. The upper limit keeps a signal just above the gate from asking for about 400.
    const float target = std::clamp(std::pow(10.0f, (kTargetDb - loudness) / 20.0f), 0.1f, 100.0f);
    gain_ = 0.95f * gain_ + 0.050000012f * target;
}

// ---------------------------------------------------------------------------------------------
struct BlockAnalysis::FftState {
    kiss_fftr_cfg cfg = nullptr;
    std::array<float, kBlockSize> window{};
    std::array<float, kBlockSize> input{};
    std::array<kiss_fft_cpx, kBlockSize / 2 + 1> output{};

    FftState() {
        // A failed allocation leaves cfg null, and ComputeSpectrum then delivers zeros.
        cfg = kiss_fftr_alloc(kBlockSize, 0, nullptr, nullptr);
        for (int i = 0; i < kBlockSize; ++i)
            window[i] = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * i / (kBlockSize - 1)));
    }
    ~FftState() { kiss_fftr_free(cfg); }
};

BlockAnalysis::BlockAnalysis() : fft_(std::make_unique<FftState>()) {}

// Defined here because unique_ptr needs the complete FftState to delete it.
BlockAnalysis::~BlockAnalysis() = default;

void BlockAnalysis::Reset() {
    spectrum_.fill(0.0f);
    bands32_.fill(0.0f);
    bands64_.fill(0.0f);
    bands32Raw_.fill(0.0f);
    bands32Smooth_.fill(0.0f);
    energyHistory_.fill(0.0f);
    energyPos_ = 0;
    beat_ = false;
    beatStrength_ = 0.0f;
    tempo_ = 0.0f;
    lastBeatTick_ = 0;
    lastBeatTime_ = 0.0f;
    low_ = mid_ = high_ = 0.0f;
}

void BlockAnalysis::ComputeSpectrum(const float* samples) {
    if (!fft_->cfg) {
        spectrum_.fill(0.0f);
        return;
    }
    for (int i = 0; i < kBlockSize; ++i)
        fft_->input[i] = samples[i] * fft_->window[i];
    kiss_fftr(fft_->cfg, fft_->input.data(), fft_->output.data());
    for (int k = 0; k < kSpectrumBins; ++k) {
        const kiss_fft_cpx& x = fft_->output[k];
        // With the window, a full-scale sine centred on a bin gives about 0.25.
        spectrum_[k] = std::sqrt(x.r * x.r + x.i * x.i) / kBlockSize;
    }
}

void BlockAnalysis::AnalyseBlock(const float* samples, uint32_t nowMs) {
    ComputeSpectrum(samples);

    // Measured before the gain is applied; otherwise the gain would react to its own effect.
    const float loudness = loudness_.Measure(spectrum_.data());
    loudness_.Update(loudness);
    const float gain = loudness_.Gain();
    for (float& bin : spectrum_)
        bin = Compress(bin * gain);

    const auto fillBands = [this](float* bands, int count) {
        for (int i = 0; i < count; ++i) {
            const BandRange r = CubicBandRange(i, count, kSpectrumBins);
            float sum = 0.0f;
            for (int k = r.lo; k < r.hi; ++k)
                sum += spectrum_[k];
            bands[i] = std::clamp(sum / static_cast<float>(r.hi - r.lo), 0.0f, 1.0f);
        }
    };
    fillBands(bands32_.data(), 32);
    fillBands(bands64_.data(), 64);

    for (int i = 0; i < 32; ++i) {
        bands32Raw_[i] = bands32_[i];
        bands32Smooth_[i] = 0.9f * bands32_[i] + 0.1f * bands32Smooth_[i];
    }

    // A block without any bass at all keeps the previous averages (silence must not blank them).
    if (bands32_[0] != 0.0f || bands32_[1] != 0.0f) {
        const auto sum = [this](int from, int to) {
            float s = 0.0f;
            for (int i = from; i <= to; ++i)
                s += bands32_[i];
            return s;
        };
        low_ = sum(0, 8) / 9.0f;
        mid_ = sum(9, 20) / 12.0f;
        high_ = sum(21, 31) / 11.0f;
    }

    DetectBeat(nowMs);
}

void BlockAnalysis::DetectBeat(uint32_t nowMs) {
    const auto sq = [this](int i) {
        return bands32_[i] * bands32_[i];
    };
    const float energy = (0.5f * sq(0) + sq(1) + sq(2) + sq(3) + 0.3f * sq(4) + 0.3f * sq(5)) / 6.0f;

    // The new energy joins the history before the threshold is formed, so a hit raises its own
    // bar: 0.5 after 42 silent blocks gives a mean of 0.012, a threshold of about 0.125 and still
    // a beat.
    energyHistory_[energyPos_] = energy;
    energyPos_ = (energyPos_ + 1) % kEnergyHistory;
    float mean = 0.0f;
    for (float e : energyHistory_)
        mean += e;
    mean /= kEnergyHistory;
    float variance = 0.0f;
    for (float e : energyHistory_)
        variance += (e - mean) * (e - mean);
    variance /= kEnergyHistory;
    const float threshold = std::max(0.01f, 1.5f * std::sqrt(variance) + mean);

    // Unsigned difference: correct across the 32-bit tick wrap.
    const uint32_t sinceLast = nowMs - lastBeatTick_;
    if (energy > threshold && static_cast<float>(sinceLast) > kBeatMinGapMs) {
        beat_ = true;
        beatStrength_ = std::min(1.0f, (energy - threshold) / (threshold + 0.01f));
        // The first beat has no predecessor and a gap of 2 s or more is a pause, so neither
        // changes the tempo. A 500 ms gap means 120; a 400 ms gap after that moves it to 0.8 * 120
        // + 0.2 * 150 = 126.
        if (lastBeatTick_ != 0 && sinceLast >= 1 && sinceLast < kTempoMaxIntervalMs) {
            const float instant = 60000.0f / static_cast<float>(sinceLast);
            tempo_ = tempo_ == 0.0f ? instant : 0.8f * tempo_ + 0.2f * instant;
            tempo_ = std::clamp(tempo_, 30.0f, 400.0f);
        }
        lastBeatTick_ = nowMs;
        lastBeatTime_ = static_cast<float>(nowMs) / 1000.0f;
        return;
    }
    if (sinceLast > kBeatHoldMs) {
        // Without new beats a strength of 1 fades over 29 blocks before it drops to 0.
        beat_ = false;
        beatStrength_ *= 0.9f;
        if (beatStrength_ < 0.05f)
            beatStrength_ = 0.0f;
    }
}

} // namespace kivo
