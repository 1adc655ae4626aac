#pragma once

#include "audio/AudioConsumers.h"
#include "audio/CaptureMeter.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

// Music capture: the mixed output of the default playback device, taken from the sound server's
// monitor of its default sink (PulseAudio, or PipeWire's pulse server), measured and analysed on
// the capture thread every 16 ms and handed to three consumers (matrix screen, nimbus effect,
// Visualizer). The Visualizer also hears of every pass, with or without audio, and renders its
// frames in step with them. A change of the server's default sink moves the capture to the new sink.
//
// Threads: StartCapture/StopCapture from the worker or the UI thread, never concurrently with
// each other and never from a consumer callback; the setters and GetStatus from any thread.
// Everything that talks to the sound server runs on the capture thread, and each pass (reading,
// analysis, consumer calls) and every reopen of the capture run under one lock, which the setters
// take too: once a setter returns, the consumer it replaced is no longer called. So do not call
// the setters while holding a lock that a consumer's callbacks take.
//
// Wiring: at start-up the worker starts the Visualizer, registers it (SetVisualizer) and the
// nimbus effect control (SetNimbusEffect), then StartCapture; the device-information handling
// sets or clears the matrix screen; the music page sets the amplitude with SetGain.
class KeyboardAudio {
public:
    static constexpr const char* kDefaultEndpointName = "Default Loopback Device";
    static constexpr const char* kFallbackEndpointName = "Fallback Loopback Device";
    static constexpr int kPassIntervalMs = 16;

    // A copy of the capture's state, for diagnostics and tests.
    struct Status {
        bool running = false;         // the capture thread lives
        bool serverConnected = false; // a sound server answered
        bool capturing = false;       // the monitor stream is open and delivering
        std::string endpointName;     // kDefaultEndpointName / kFallbackEndpointName / ""
        std::string sinkName;
        std::string monitorSource;
        int sampleRate = 0;
        uint64_t passes = 0;          // passes run by the thread
        uint64_t passesWithAudio = 0; // passes that captured at least one value
        uint64_t blocks = 0;          // block analyses run
        int captureGain = kDefaultCaptureGain;
        float level = 0, rms = 0, peak = 0, average = 0;
        float loudnessGain = 1.0f;
        float analysisRate = 48000.0f;
        std::array<float, kSyntheticBands> bands7{};
        std::array<float, kWaveValues> wave{};
        std::array<float, kSpectrumBins> spectrum{};
        std::array<float, 32> bands32{};
        std::array<float, 64> bands64{};
        bool beat = false;
        float beatStrength = 0, tempo = 0, low = 0, mid = 0, high = 0;
    };

    KeyboardAudio();
    ~KeyboardAudio(); // stops the capture
    KeyboardAudio(const KeyboardAudio&) = delete;
    KeyboardAudio& operator=(const KeyboardAudio&) = delete;

    // Starts the capture thread. The thread connects to the sound server and opens the default
    // sink's monitor by itself; without a sound server capture stays off (one debug line says
    // so), the thread still runs and the consumers get no calls. Returns false only when the
    // thread could not be started; a call while running does nothing and returns true.
    bool StartCapture();
    // Stops and joins the capture thread, closes the stream and the server connection, and
    // zeroes the synthetic bands, level history, peak, average, level and analysis results.
    // Safe to call when not running.
    void StopCapture();

    // Consumers; null removes one. They are not owned and must outlive their registration.
    void SetMatrixScreen(MatrixAudioConsumer* consumer);
    void SetNimbusEffect(NimbusAudioConsumer* consumer);
    void SetVisualizer(WaveConsumer* consumer);

    // The amplitude factor of the wave (the music layer's amplitude); default 270.
    void SetGain(int gain) { gain_.store(gain); }
    int Gain() const { return gain_.load(); }

    Status GetStatus() const;

private:
    struct Pulse;
    friend struct Pulse;

    void CaptureThreadMain();
    void CapturePass();
    void PublishAudio(float level);
    void OpenEndpoint();
    void OnDefaultDeviceChanged();

    mutable std::mutex lock_; // one pass, one reopen, the consumers and the status
    std::atomic<bool> running_{false};
    std::thread captureThread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;

    std::unique_ptr<Pulse> pulse_; // capture thread only (under lock_)

    MatrixAudioConsumer* matrixScreen_ = nullptr;
    NimbusAudioConsumer* nimbusEffect_ = nullptr;
    WaveConsumer* visualizer_ = nullptr;
    const float masterVolume_ = 1.0f;
    std::atomic<int> gain_{kDefaultCaptureGain};

    CaptureMeter meter_;
    bool havePublished_ = false;
    uint32_t lastPublishTick_ = 0;
    uint64_t passes_ = 0;
    uint64_t passesWithAudio_ = 0;
};

} // namespace kivo
