#pragma once

#include "audio/AudioConsumers.h"
#include "audio/CaptureMeter.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
// Capture runs on demand: only while SetWanted(true) is in force is the sound server connected
// and the monitor stream open. Once demand ends the stream and the connection are closed within
// kReleaseAfterMs (a page switch that hands the sound from one feature to the next keeps it)
// and the thread sleeps without a timer; demand that returns reconnects at once. Without a sound
// server the connection is tried again after 1 s, then after twice as long each time up to 30 s,
// and only while demand lasts (ReconnectDelayMs).
//
// Threads: StartCapture/StopCapture from the worker or the UI thread, never concurrently with
// each other and never from a consumer callback; SetWanted, the setters and GetStatus from any
// thread. Everything that talks to the sound server runs on the capture thread, and each pass
// (reading, analysis, consumer calls) and every reopen of the capture run under one lock, which
// the consumer setters take too: once a setter returns, the consumer it replaced is no longer
// called. So do not call the setters while holding a lock that a consumer's callbacks take.
// SetWanted takes only a short lock of its own and may be called from anywhere.
//
// Wiring: at start-up the worker starts the Visualizer, registers it (SetVisualizer) and the
// nimbus effect control (SetNimbusEffect), then StartCapture; the features that listen hold the
// demand; the device-information handling sets or clears the matrix screen; the music page sets
// the amplitude with SetGain.
class KeyboardAudio {
public:
    static constexpr const char* kDefaultEndpointName = "Default Loopback Device";
    static constexpr const char* kFallbackEndpointName = "Fallback Loopback Device";
    static constexpr int kPassIntervalMs = 16;
    // How long the capture stays open after the last demand went.
    static constexpr int kReleaseAfterMs = 500;
    // While a connection or a stream is being opened the thread looks every few milliseconds,
    // so capture is back within about one pass of the demand.
    static constexpr int kOpeningPollMs = 2;
    static constexpr int kOpeningLimitMs = 500;
    static constexpr int kFirstReconnectMs = 1000;
    static constexpr int kLongestReconnectMs = 30000;

    // The pause before the next connection attempt after `failedTries` attempts in a row found
    // no sound server: 0 before any, then 1 s, 2 s, 4 s, ... up to 30 s.
    static int ReconnectDelayMs(int failedTries);

    // A copy of the capture's state, for diagnostics and tests.
    struct Status {
        bool running = false;         // the capture thread lives
        bool serverConnected = false; // a sound server answered
        bool capturing = false;       // the monitor stream is open and delivering
        bool wanted = false;          // SetWanted(true) is in force
        bool asleep = false;          // the thread waits without a timer (no demand, nothing open)
        bool serverMissing = false;   // the last connection attempt found no sound server
        int failedTries = 0;          // attempts in a row that found no sound server
        int retryInMs = -1;           // when the next attempt is due; -1 none planned
        uint64_t connectTries = 0;    // connection attempts since StartCapture
        uint64_t wakes = 0;           // times the thread woke (passes, retries, demand changes)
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
        float analysisRate = 12000.0f;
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

    // Whether a feature consumes the capture now. Any thread; returns at once.
    void SetWanted(bool wanted);
    bool Wanted() const { return wanted_.load(); }

    // Told on the capture thread whenever the sound server is found missing (false) or found
    // again (true), once per change: where the user looks, say that music cannot be heard. It
    // must only store or post. Before StartCapture.
    void SetServerListener(std::function<void(bool serverRunning)> listener);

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
    // One wake of the capture thread under lock_: applies the demand, connects, runs a pass.
    // Returns when the thread wakes next by itself (Clock::time_point::max(): only on demand).
    std::chrono::steady_clock::time_point RunOnce(std::chrono::steady_clock::time_point now, bool wanted);
    void Release();
    void NoteServer(bool running);
    void CapturePass();
    void PublishAudio(float level);
    void OpenEndpoint();
    void OnDefaultDeviceChanged();

    mutable std::mutex lock_; // one pass, one reopen, the consumers and the status
    std::atomic<bool> running_{false};
    std::thread captureThread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<bool> wanted_{false};
    std::atomic<bool> asleep_{false};
    bool demandSeen_ = false; // capture thread: the demand at its last wake
    std::chrono::steady_clock::time_point releaseAt_{};
    std::chrono::steady_clock::time_point nextPassAt_{};
    std::function<void(bool)> serverListener_;
    int serverKnown_ = -1; // -1 unknown, 0 missing, 1 running (capture thread)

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
    uint64_t wakes_ = 0;
};

} // namespace kivo
