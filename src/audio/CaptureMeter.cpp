#include "audio/CaptureMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kivo {

namespace {

float AnalysedRate(int captureRate) {
    return static_cast<float>(captureRate) / static_cast<float>(kFramesPerValue);
}

} // namespace

CaptureMeter::CaptureMeter() {
    analysis_.Loudness().Rebuild(AnalysedRate(48000));
}

void CaptureMeter::SetSampleRate(int rate) {
    if (rate > 0 && AnalysedRate(rate) != analysis_.Loudness().SampleRate())
        analysis_.Loudness().Rebuild(AnalysedRate(rate));
}

void CaptureMeter::BeginPass() {
    passPeak_ = 0.0f;
    passSumSq_ = 0.0;
    passCount_ = 0;
}

void CaptureMeter::AddPacket(const float* data, size_t frames, int channels, int gain, uint32_t nowMs) {
    if (!data || frames == 0 || channels <= 0)
        return;

    // The history moves by one entry per four frames; the newest values land at its end.
    const size_t shift = frames / kFramesPerValue;
    if (shift >= static_cast<size_t>(kWaveEntries)) {
        wavePos_ = 0;
    } else if (shift > 0) {
        std::memmove(wave_.data(), wave_.data() + 2 * shift, sizeof(float) * 2 * (kWaveEntries - shift));
        wavePos_ = kWaveEntries - static_cast<int>(shift);
    } else {
        wavePos_ = kWaveEntries;
    }

    const auto frameValue = [&](size_t frame) {
        const float* f = data + frame * static_cast<size_t>(channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += f[c];
        const float value = sum / static_cast<float>(channels);
        // A broken stream must not poison the loudness gain with NaN for good.
        return std::isfinite(value) ? value : 0.0f;
    };

    float groupSum = 0.0f;
    int groupSize = 0;
    for (size_t j = 0; j < frames; ++j) {
        const float value = frameValue(j);
        groupSum += value;
        if (++groupSize < kFramesPerValue && j + 1 < frames)
            continue;
        const float averaged = groupSum / static_cast<float>(groupSize);
        AddValue(averaged, gain);
        groupSum = 0.0f;
        groupSize = 0;
        samples_[sampleCount_++] = averaged;
        if (sampleCount_ == kBlockSize) {
            analysis_.AnalyseBlock(samples_.data(), nowMs);
            sampleCount_ = 0;
            ++blocks_;
        }
    }
}

void CaptureMeter::AddValue(float s, int gain) {
    const float v = 2.0f * s * static_cast<float>(gain);
    if (wavePos_ < kWaveEntries) {
        wave_[2 * wavePos_] = v;
        wave_[2 * wavePos_ + 1] = v;
        ++wavePos_;
    }
    passPeak_ = std::max(passPeak_, std::fabs(v));
    passSumSq_ += static_cast<double>(v) * v;
    ++passCount_;
}

float CaptureMeter::ComputeLevel() {
    if (passCount_ == 0)
        return level_;
    rms_ = static_cast<float>(std::sqrt(passSumSq_ / passCount_));
    // An rms of 0.16 gives 0.8, and from 0.25 on the level is full.
    level_ = rms_ < 0.01f ? 0.0f : std::clamp(std::sqrt(rms_ * 4.0f), 0.0f, 1.0f);
    return level_;
}

// The bands hold no frequency content: each is the level swung by its own sine. Level 0.5 at the
// top of band 0's swing gives 1.3 * 1.2 * 0.5 = 0.78.
void CaptureMeter::UpdateBands7(float level, float dtSeconds) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < kSyntheticBands; ++i) {
        const float weight = i < 3 ? 1.2f : (i < 5 ? 1.0f : 0.8f);
        // Kept within one turn so the phase stays precise however long the program runs.
        phases_[i] = std::fmod(phases_[i] + dtSeconds * (0.5 * i + 2.0), kTwoPi);
        const float e =
            std::clamp((0.3f * static_cast<float>(std::sin(phases_[i])) + 1.0f) * weight * level, 0.0f, 1.0f);
        bandSmooth7_[i] = 0.2f * bandSmooth7_[i] + 0.8f * e;
        bandPeak7_[i] = e > bandPeak7_[i] ? e : bandPeak7_[i] * 0.95f;
        bands7_[i] = e;
    }
}

void CaptureMeter::UpdateHistory() {
    levelHistory_[levelHistoryPos_] = level_;
    levelHistoryPos_ = (levelHistoryPos_ + 1) % kLevelHistory;
    float sum = 0.0f;
    for (float l : levelHistory_)
        sum += l;
    // 0.015625 is 1/64 and has to change together with kLevelHistory.
    average_ = sum * 0.015625f;
    const float p = std::clamp(passPeak_ * 4.0f, 0.0f, 1.0f);
    peak_ = p > peak_ ? p : peak_ * 0.95f;
}

void CaptureMeter::Reset() {
    bands7_.fill(0.0f);
    bandPeak7_.fill(0.0f);
    bandSmooth7_.fill(0.0f);
    levelHistory_.fill(0.0f);
    levelHistoryPos_ = 0;
    peak_ = 0.0f;
    average_ = 0.0f;
    level_ = 0.0f;
    // A half-gathered block is dropped, so sound from before the stop does not mix with what comes
    // later.
    sampleCount_ = 0;
    analysis_.Reset();
}

} // namespace kivo
