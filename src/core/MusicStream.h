#pragma once

#include "core/AppContext.h"
#include "device/protocol/LightCodec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo {

struct Catalogue;
struct KeyboardLayout;
struct NimbusLayout;
class ConnectionView;
class DeviceManager;
class DeviceWorker;
class NimbusEngine;

// What the effect drives on a model: every key with its LED and grid place, then the light
// bars in the layout's light-item order, each by its own LED index (two bars may share a
// pseudo key code; their LEDs never clash).
NimbusLayout NimbusLayoutOf(const KeyboardLayout& layout);

// How many pages of a frame one worker period may carry: as many as fit in `budgetMs` at the
// measured time per report, at least one, at most `totalPages`. A frame that needs more pages
// goes out over several periods, so a command queued meanwhile waits at most one slice.
// The stream's one rule for every link (MusicStream::kSliceBudgetMs is its budget).
int StreamSlicePages(double reportMs, double budgetMs, int totalPages);

// The music stream: in each worker period while the keyboard is online, the music stream is on,
// the home view is hidden and the model has music light, it ticks the effect engine and sends
// its frame with command 0x2E (begin 0x10 first when a command ran since the last frame; no end
// between frames). It times every report: over a fast link a whole frame goes out each period
// (62.5 frames per second); over a slow one (Bluetooth) a frame is cut into slices that end
// well inside the period, so the next period is free for a queued key write or option change
// (it waits at most one period) and the frame rate drops instead.
//
// Threads: Register and SetRateListener before the worker starts; the step on the worker;
// AchievedFps, ReportMs and SetMusicPage from any thread. The rate listener is called on the
// worker, about once a second while streaming, and must only store or post.
class MusicStream {
public:
    static constexpr int kPeriodMs = 16;
    // A slice may fill the period but for a millisecond (the rest of the body): a queued
    // command then still goes out within one period, and the frame rate is as high as that
    // allows. Measured (bench_music, 4-page frames): at 1 and 3 ms per report a whole frame
    // per period (62.5 fps); at 7 ms (Bluetooth-like) two pages per period, about 31 fps where
    // a 12 ms budget gave one page and 15 fps, and whole frames would give about 34 fps but
    // keep a command waiting up to two periods; at 15 ms one page per period.
    static constexpr double kSliceBudgetMs = 15.0;

    MusicStream(AppContext& context, DeviceManager& devices, const Catalogue& catalogue, ConnectionView& view,
                NimbusEngine& engine);

    // The idle step and command 23.
    void Register(DeviceWorker& worker);
    // Command 23 and the capture demand, without the frame step: the keyboard session runs that
    // in its fixed order of streams.
    void RegisterCommands(DeviceWorker& worker);

    // Whether a frame is due now (worker thread; cheap).
    bool Wanted() const;
    // Whether the stream's effect listens to the music now: a frame is wanted and the effect's
    // mode follows the sound (the picture mode does not). The stream holds the capture's
    // demand (AudioUse::MusicStream) exactly while this is true; a change of the effect's mode
    // on another thread must wake the worker.
    bool ListensToMusic() const;
    // One period's share of the stream: a new frame when the last is out, then the next slice.
    void Step();
    // The idle step: wanted while the stream is, and once more after it stopped, when
    // StepOrEnd calls the stream-ended callback instead of stepping. Worker thread.
    [[nodiscard]] bool StepWanted() const;
    void StepOrEnd();
    // Called on the worker once after the last frame when the stream stops while the keyboard
    // is online (it would keep showing that frame): give it its stored lights back. Before Start.
    void SetStreamEnded(std::function<void()> ended) { streamEnded_ = std::move(ended); }

    // A frame of LED colours given from outside (a client's direct colours): while frames keep
    // coming it is streamed in place of the effect's, newest first, whether or not the music
    // stream is on; it ends kLiveHoldMs after the last one. Any thread; wakes the worker.
    void SetLiveFrame(std::vector<std::pair<int, protocol::Colour>> ledColours);
    static constexpr int kLiveHoldMs = 1000;
    [[nodiscard]] bool LiveFrameActive() const;

    // The music page is shown (command 23 sends its notice only while this is clear).
    void SetMusicPage(bool shown) { musicPage_.store(shown); }
    // Command 23: with the music page not shown, begin and the 0x2F notice (length byte 56).
    void StreamNotice();

    // Whole frames delivered in the last second.
    double AchievedFps() const { return achievedFps_.load(); }
    // The measured time per report (ms, smoothed), 0 before the first.
    double ReportMs() const { return reportMs_.load(); }
    void SetRateListener(std::function<void(double fps)> listener);
    // Called on the worker as each whole frame is out, with the time (benchmarks). Before Start.
    void SetFrameListener(std::function<void(std::chrono::steady_clock::time_point)> listener) {
        frameListener_ = std::move(listener);
    }
    uint64_t FramesSent() const { return framesSent_.load(); }
    // Another budget per period (benchmarks compare the rule with others; tests pin it). Before
    // the first step.
    void SetSliceBudget(double budgetMs) { sliceBudgetMs_ = budgetMs; }

private:
    using Clock = std::chrono::steady_clock;
    void StartFrame(Clock::time_point now);
    void NoteFrameDone(Clock::time_point now);
    int EntriesFor(size_t items) const;

    AppContext& context_;
    DeviceManager& devices_;
    const Catalogue& catalogue_;
    ConnectionView& view_;
    NimbusEngine& engine_;
    std::atomic<bool> musicPage_{false};

    // Worker thread.
    std::vector<uint8_t> frame_;
    size_t sent_ = 0; // bytes of frame_ already out
    Clock::time_point lastTick_{};
    std::deque<Clock::time_point> done_; // frames finished within the last second
    Clock::time_point lastRateNote_{};
    Clock::time_point lastStep_{};
    std::function<void(double)> rateListener_;
    std::function<void(Clock::time_point)> frameListener_;
    std::function<void()> streamEnded_;
    std::atomic<bool> streamed_{false}; // frames went out since the keyboard's own lights

    std::mutex liveLock_; // guards live_
    std::vector<std::pair<int, protocol::Colour>> live_;
    std::atomic<Clock::rep> liveUntil_{0}; // steady-clock ticks; 0: no live frame

    std::atomic<double> achievedFps_{0};
    std::atomic<double> reportMs_{0};
    std::atomic<uint64_t> framesSent_{0};
    double sliceBudgetMs_ = kSliceBudgetMs;
};

} // namespace kivo
