#pragma once

#include "core/AppContext.h"
#include "core/ThreadBasic.h"

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace kivo {

class DeviceManager;

// What the worker asks of the main window. Called on the worker thread; each call must only
// store state or post work to the UI thread, never wait for it.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    virtual void CloseWaitDialog() {}
    virtual void CloseUpdateDialog() {}
    virtual void EnableMainWindow() {}
    virtual void ShowMainWindow() {}
};

// The device worker: the one thread that talks to the keyboards. Each body call first runs the
// idle steps that are due while a device is present (the wanted streams and previews, each on
// its own fixed beat), then takes one command from the queue and runs the operation
// registered for it, or, with nothing to take, polls the receivers. Commands run at most one
// per 16 ms, counted from the last command, so a command queued between two stream frames
// goes out at once instead of waiting for the next frame. Background steps (a network
// transfer in progress) run beside both, with or without a device. With nothing queued, no
// step wanted and no poll due the thread sleeps: a command (the queue rings the worker) or a
// change of the context's waking flags brings it back at once.
//
// Threads: SetOperation, AddIdleStep, AddBackgroundStep, SetReceiverPoll and SetClock before
// Start (UI thread); the body on the worker thread; the rest any thread.
class DeviceWorker : public CThreadBasic {
public:
    // How often the receivers are asked for their online/offline notifications. The keyboard
    // behind a receiver wakes or sleeps at human pace and the receiver keeps its reports until
    // read, so a slow poll only delays the connected view a little; with no receiver open
    // there is nothing to poll.
    static constexpr int kReceiverPollMs = 1000;
    // An idle step called at most this late keeps its beat; a later call starts a new one.
    static constexpr int kBeatToleranceMs = 2;

    // Unconditional commands run whenever they are taken; gated ones only while a device is
    // available and the keyboard is online (they are dropped otherwise).
    enum class Gate { Always, Online };
    // What follows an operation.
    enum class After {
        None,
        CloseWaitDialog,    // close the wait dialog, sleep 100 ms
        EnableAndCloseWait, // re-enable the main window, close the wait dialog, sleep 100 ms
        CloseUpdateDialog,  // sleep 100 ms, close the update dialog, sleep 100 ms
    };

    DeviceWorker(AppContext& context, DeviceManager& devices, WorkerHost& host);
    // Shutdown.
    ~DeviceWorker() override;
    // Stops the worker for good: a transfer in progress ends at its next page, and the call
    // returns only when the body has ended. Owner's (UI) thread.
    void Shutdown();

    // Registers the operation of `command`; a later registration replaces the earlier one.
    // A command without an operation only counts as a command when it is taken.
    void SetOperation(int command, Gate gate, std::function<void()> run, After after = After::None);
    [[nodiscard]] bool HasOperation(int command) const { return table_.count(command) != 0; }
    // Idle work (a stream or a live preview), run in registration order before the receiver
    // poll while a device is present: `run` every `periodMs` while `wanted()` is true. `wanted`
    // is asked on the worker after every body call and must be cheap; when something it reads
    // changes on another thread, that thread wakes the worker (the context's waking flags do
    // it themselves; else context.queue.Wake()).
    void AddIdleStep(std::function<bool()> wanted, std::function<void()> run,
                     int periodMs = kDefaultPeriodMs);
    // An idle step that is always wanted: while a device is present the worker never sleeps
    // longer than one period.
    void AddIdleStep(std::function<void()> step);
    // Work beside the commands that needs no keyboard (a network transfer in progress): `run`
    // every `periodMs` while `wanted()` is true, after the command or idle work of the same body
    // call, whether a device is present or not. `run` must return quickly and never wait (the
    // commands keep their pace and Stop is never held up); `wanted` is asked on the worker after
    // every body call, and what it reads changes on the worker or wakes it.
    void AddBackgroundStep(std::function<bool()> wanted, std::function<void()> run,
                           int periodMs = kDefaultPeriodMs);
    // Polls the receivers for notifications (every kReceiverPollMs while one is open).
    void SetReceiverPoll(std::function<void()> poll) { receiverPoll_ = std::move(poll); }
    // How the worker pauses (tests record instead of sleeping).
    void SetSleeper(std::function<void(int milliseconds)> sleeper) { sleeper_ = std::move(sleeper); }
    // The clock of the idle schedule (tests step it by hand).
    void SetClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // The thread's work, exposed so tests can step it without a thread.
    void RunBody() { Body(); }
    // When the body is due again after a call that began at `began`; kWhenWoken when only a
    // command or a flag change can give it work. Worker thread (tests: any, without a thread).
    Clock::time_point NextDue(Clock::time_point began, int periodMs = kDefaultPeriodMs) override;
    // A wake (a command queued, a flag changed) is answered as soon as the command pace allows.
    Clock::time_point WokenDue(Clock::time_point began, int periodMs) override;
    // True while the worker runs a command it took from the queue: with the queue empty, false
    // means everything queued so far has been done. Any thread.
    [[nodiscard]] bool IsBusy() const { return busy_.load(); }
    // Takes `command` through the dispatch rules now (worker thread).
    void Dispatch(int command);
    void Sleep(int milliseconds) const;

protected:
    void Body() override;

private:
    struct Operation {
        Gate gate = Gate::Online;
        std::function<void()> run;
        After after = After::None;
    };
    struct IdleStep {
        std::function<bool()> wanted;
        std::function<void()> run;
        std::chrono::milliseconds period;
        Clock::time_point due{}; // the next run while wanted
    };
    void RunAfter(After after);
    void WaitForTool(int pid);
    void PollReceivers(Clock::time_point now);
    void RunBackgroundWork();
    static void RunDue(std::vector<IdleStep>& steps, Clock::time_point now);
    static Clock::time_point EarliestWanted(const std::vector<IdleStep>& steps);
    [[nodiscard]] bool HasReceiver() const;
    [[nodiscard]] Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }

    AppContext& context_;
    std::atomic<bool> busy_{false};
    DeviceManager& devices_;
    WorkerHost& host_;
    std::map<int, Operation> table_;
    std::vector<IdleStep> idleSteps_;       // worker thread once started
    std::vector<IdleStep> backgroundSteps_; // worker thread once started
    std::function<void()> receiverPoll_;
    Clock::time_point nextPoll_{};   // worker thread
    Clock::time_point commandDue_{}; // worker thread: the earliest the next command may run
    std::function<void(int)> sleeper_;
    std::function<Clock::time_point()> clock_;
};

} // namespace kivo
