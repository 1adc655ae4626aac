#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace kivo {

// A thread that calls Body() every period (16 ms) until stopped, or once when not periodic.
// A body that overruns its period is followed by the next call at once (no negative sleep).
//
// Threads: Start and Stop belong to the owner's thread (the UI thread); Body runs on the
// worker thread. The thread's bookkeeping lives in a shared block, so a thread abandoned by
// Stop's time-out touches only that block once its body returns.
class CThreadBasic {
public:
    static constexpr int kDefaultPeriodMs = 16;
    static constexpr int kStopWaitMs = 1000;

    CThreadBasic();
    virtual ~CThreadBasic();
    CThreadBasic(const CThreadBasic&) = delete;
    CThreadBasic& operator=(const CThreadBasic&) = delete;

    // Starts the thread. Returns false (and starts nothing) when it is already running.
    bool Start(bool periodic = true, int periodMs = kDefaultPeriodMs);
    // Clears the running flag and waits up to one second for the thread to end. Returns true
    // when it ended (or none ran); false when a body was still running after the wait (the
    // thread is then left to finish on its own).
    bool Stop();
    // True between Start and Stop.
    [[nodiscard]] bool IsRunning() const;
    // What is left of `periodMs` after a body that took `elapsedMs`: never negative, so an
    // overrunning body is followed by the next call at once.
    static int RemainingSleepMs(int elapsedMs, int periodMs) {
        return elapsedMs >= periodMs ? 0 : periodMs - elapsedMs;
    }
    // Steady-clock milliseconds at the last Start (the thread's exit code in the original design).
    [[nodiscard]] uint32_t StartTick() const { return startTick_; }

protected:
    // One call of the thread's work. Worker thread.
    virtual void Body() = 0;

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool running = false;
        bool done = true;
    };
    static void Run(CThreadBasic* self, std::shared_ptr<State> state, bool periodic, int periodMs);

    std::shared_ptr<State> state_;
    std::thread thread_;
    uint32_t startTick_ = 0;
};

} // namespace kivo
