#pragma once

// Colours that a program outside the window (a lighting app over the SDK server) puts on the
// keyboard LED by LED. They go out through the streams' live paths: the per-LED frame (0x2E)
// and, on a model with the matrix screen, its frame (0x3C). Latest wins: a caller may hand over
// pictures faster than the link carries them; each worker period sends the newest one and the
// ones in between are never sent, so nothing queues up.

#include "core/AppContext.h"
#include "device/protocol/LightCodec.h"
#include "device/protocol/MatrixCodec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

class DeviceManager;
class DeviceWorker;

struct DirectPicture {
    int model = 0;                                      // the keyboard the picture is for
    int entries = 0;                                    // entries of the per-LED frame (0-400)
    std::vector<std::pair<int, protocol::Colour>> leds; // (LED index, colour)
    std::optional<protocol::MatrixColours> matrix;      // the matrix screen, when the model has one
};

// Threads: Register before the worker starts (UI thread); Show, Stop and the getters from any
// thread; Wanted and Step on the worker.
class DirectLights {
public:
    static constexpr int kPeriodMs = 16;
    // A slice of a frame ends within this budget, so a queued command waits at most one period.
    static constexpr double kSliceBudgetMs = 12.0;

    DirectLights(AppContext& context, DeviceManager& devices);

    void Register(DeviceWorker& worker);

    // Makes `picture` the newest and starts streaming (the worker wakes).
    void Show(DirectPicture picture);
    // Ends the stream; the keyboard keeps the last picture until its own lights are written.
    void Stop();
    [[nodiscard]] bool Active() const { return active_.load(); }

    // Worker: a picture for the current, online keyboard is waiting or half sent.
    [[nodiscard]] bool Wanted() const;
    void Step();

    // Whole pictures sent so far; pictures handed over. Any thread.
    uint64_t FramesSent() const { return framesSent_.load(); }
    uint64_t PicturesShown() const { return picturesShown_.load(); }
    // The measured time per report (ms, smoothed), 0 before the first.
    double ReportMs() const { return reportMs_.load(); }
    // Called on the worker when the first report of a picture is out (benchmarks). Before Start.
    void SetFirstReportListener(std::function<void(uint64_t picture)> listener) {
        firstReportListener_ = std::move(listener);
    }

private:
    using Clock = std::chrono::steady_clock;
    void TakeNewest();

    AppContext& context_;
    DeviceManager& devices_;
    std::atomic<bool> active_{false};
    std::atomic<bool> dirty_{false};
    std::atomic<int> model_{0};
    mutable std::mutex lock_; // guards newest_
    DirectPicture newest_;
    uint64_t newestNumber_ = 0;

    // Worker thread: the frame being sent (the per-LED frame, then the matrix frame).
    std::vector<uint8_t> ledFrame_, matrixFrame_;
    size_t sent_ = 0;
    bool matrixSent_ = true;
    uint64_t sendingNumber_ = 0;
    bool firstReportDone_ = true;
    std::function<void(uint64_t)> firstReportListener_;

    std::atomic<double> reportMs_{0};
    std::atomic<uint64_t> framesSent_{0};
    std::atomic<uint64_t> picturesShown_{0};
};

} // namespace kivo
