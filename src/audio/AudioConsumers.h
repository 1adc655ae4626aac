#pragma once

#include <array>

namespace kivo {

// What the capture hands on after every pass that captured audio. All calls come from the
// capture thread while KeyboardAudio holds its lock: implementations copy what they need, return
// quickly, never wait for the UI thread and never call back into KeyboardAudio.

// The matrix screen control: the seven synthetic bands, the master volume and the wave.
class MatrixAudioConsumer {
public:
    virtual ~MatrixAudioConsumer() = default;
    virtual void SetAudioData(const float* bands, int count) = 0;
    virtual void SetMasterVolume(float volume) = 0;
    // `count` floats: (x, y) pairs, newest last.
    virtual void SetInputWave(const float* wave, int count) = 0;
};

// The nimbus effect control: level figures, the block analysis bands and the beat.
class NimbusAudioConsumer {
public:
    virtual ~NimbusAudioConsumer() = default;
    // percent is the level as a whole number 0-100.
    virtual void SetExternalAudioData(float level, float peak, float average, int percent, float rms) = 0;
    virtual void SetFFTSpectrum(const std::array<float, 32>& bands32,
                                const std::array<float, 64>& bands64) = 0;
    virtual void SetBeatData(bool beat, float strength, float tempo, float low, float mid, float high) = 0;
};

// The Visualizer's input: the latest wave.
class WaveConsumer {
public:
    virtual ~WaveConsumer() = default;
    // Copies min(count, 512) values; no values or count <= 0 clears the input.
    virtual void FeedWave(const float* values, int count) = 0;
    // Called at the end of every capture pass (about every 16 ms), whether or not the pass
    // captured audio. An animated consumer takes its frame pace from here rather than waking a
    // thread of its own 60 times a second: on a virtual machine each wake-up costs more than a
    // frame. The default does nothing.
    virtual void CapturePassed() {}
};

} // namespace kivo
