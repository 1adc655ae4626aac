#pragma once

// The engine behind the matrix screen's presets.

#include "audio/AudioConsumers.h"
#include "matrix/MatrixPresets.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace kivo {

// The preset engine: settings from the UI thread, the sound from the capture thread (as the
// matrix audio consumer), frames rendered by whoever asks for one first (the worker's stream or
// the page's picture) and read whole by both.
//
// Threads: every call from any thread.
class MatrixEngine : public MatrixAudioConsumer {
public:
    // Frames come at most this often however many readers ask.
    static constexpr int kFrameMs = 15;

    void SetPresetMode(int preset);
    int PresetMode() const;
    // 0..1; values outside are clamped.
    void SetBrightness(float brightness);
    void SetAnimationSpeed(int speed);
    void SetMatrixScreenColorful(bool colourful);
    void SetMatrixScreenColor(uint32_t colour);
    void SetAudioAmplitude(int amplitude);
    MatrixSettings Settings() const;

    // MatrixAudioConsumer (capture thread).
    void SetAudioData(const float* bands, int count) override;
    void SetMasterVolume(float volume) override;
    void SetInputWave(const float* wave, int count) override;

    // Renders one frame `elapsedMs` after the last.
    void Tick(int elapsedMs);
    // Renders a frame when the last is kFrameMs or more older than `now`.
    void Advance(std::chrono::steady_clock::time_point now);
    // The newest frame; returns its number (0 before any).
    uint64_t ReadLatest(MatrixPicture& out) const;

private:
    mutable std::mutex lock_;
    MatrixSettings settings_;
    MatrixAudio audio_;
    MatrixMotion motion_;
    MatrixPicture latest_{};
    uint64_t frames_ = 0;
    std::chrono::steady_clock::time_point lastFrame_{};
};

} // namespace kivo
