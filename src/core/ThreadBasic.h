#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

// A thread that calls Body() repeatedly until stopped, or once when not periodic. After each
// call it asks NextDue() when the next one is due: by default one period (16 ms) after the
// last call began, so a body that overruns its period is followed by the next call at once.
// A thread with nothing due sleeps until Wake() or Stop(); a wake brings the next call
// forward to WokenDue() (by default one period after the last call began, so a wake never
// makes two calls begin less than a period apart).
//
// Threads: Start and Stop belong to the owner's thread (the UI thread); Body and NextDue run
// on the worker thread; Wake and the queries on any thread. A thread still running after
// Stop's time-out is joined before it is replaced (Start) or its object destroyed.
class CThreadBasic {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDefaultPeriodMs = 16;
    static constexpr int kStopWaitMs = 1000;
    // NextDue's answer when nothing is due: the thread sleeps until woken or stopped.
    static constexpr Clock::time_point kWhenWoken = Clock::time_point::max();

    CThreadBasic();
    virtual ~CThreadBasic();
    CThreadBasic(const CThreadBasic&) = delete;
    CThreadBasic& operator=(const CThreadBasic&) = delete;

    // The name the thread carries (shown by `top -H`); before Start. Owner's thread.
    void SetThreadName(std::string name) { threadName_ = std::move(name); }
    // Starts the thread. Returns false (and starts nothing) when it is already running.
    bool Start(bool periodic = true, int periodMs = kDefaultPeriodMs);
    // Clears the running flag, wakes the thread and waits up to one second for it to end.
    // Returns true when it ended (or none ran); false when a body was still running after the
    // wait (the thread is then left to finish on its own).
    bool Stop();
    // Stop, then waits for the thread however long its body still runs, so nothing the body
    // can reach is freed under it. Owner's thread; the body must never wait for that thread.
    void StopAndJoin();
    // Asks for the next body call now (or one period after the last began, if that is later).
    // A wake that comes while the body runs is kept for the wait after it. Any thread.
    void Wake();
    // True between Start and Stop.
    [[nodiscard]] bool IsRunning() const;
    // True while the thread sleeps with nothing due (only Wake or Stop end that sleep).
    [[nodiscard]] bool IsWaitingForWake() const;
    // When the sleep after a call ends: at `due`, or, once woken, at `wokenDue` if `due` is
    // later. A deadline already past ends it at once.
    static Clock::time_point WaitDeadline(Clock::time_point wokenDue, Clock::time_point due, bool woken);
    // Steady-clock milliseconds at the last Start (the thread's exit code in the original design).
    [[nodiscard]] uint32_t StartTick() const { return startTick_; }

protected:
    // One call of the thread's work. Worker thread.
    virtual void Body() = 0;
    // When the next call is due, asked after each call of a periodic thread; a time already
    // past runs it at once, kWhenWoken waits for Wake. Worker thread.
    virtual Clock::time_point NextDue(Clock::time_point began, int periodMs) {
        return began + std::chrono::milliseconds(periodMs);
    }
    // The earliest a woken thread makes its next call, asked after each call of a periodic
    // thread. Worker thread.
    virtual Clock::time_point WokenDue(Clock::time_point began, int periodMs) {
        return began + std::chrono::milliseconds(periodMs);
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool running = false;
        bool done = true;
        bool woken = false;          // Wake since the last body call began
        bool waitingForWake = false; // asleep with nothing due
    };
    static void Run(CThreadBasic* self, std::shared_ptr<State> state, bool periodic, int periodMs,
                    std::string name);
    std::shared_ptr<State> CurrentState() const;

    mutable std::mutex stateLock_; // guards the state_ pointer, which Start may replace
    std::shared_ptr<State> state_;
    std::thread thread_;
    uint32_t startTick_ = 0;
    std::string threadName_;
};

} // namespace kivo
