#pragma once

#include "core/AppContext.h"
#include "core/ThreadBasic.h"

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

// The device worker: the one thread that talks to the keyboards. Every 16 ms its body takes
// one command from the queue and runs the operation registered for it, or, with nothing
// queued and a device present, does the idle work (streams, then the receiver poll).
//
// Threads: SetOperation, AddIdleStep and SetReceiverPoll before Start (UI thread); the body on
// the worker thread; the rest any thread.
class DeviceWorker : public CThreadBasic {
public:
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
    ~DeviceWorker() override;

    // Registers the operation of `command`; a later registration replaces the earlier one.
    // A command without an operation only counts as a command when it is taken.
    void SetOperation(int command, Gate gate, std::function<void()> run, After after = After::None);
    [[nodiscard]] bool HasOperation(int command) const { return table_.count(command) != 0; }
    // Idle work run in registration order before the receiver poll, while a device is present.
    void AddIdleStep(std::function<void()> step);
    void SetReceiverPoll(std::function<void()> poll) { receiverPoll_ = std::move(poll); }
    // How the worker pauses (tests record instead of sleeping).
    void SetSleeper(std::function<void(int milliseconds)> sleeper) { sleeper_ = std::move(sleeper); }

    // The thread's work, exposed so tests can step it without a thread.
    void RunBody() { Body(); }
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
    void RunAfter(After after);
    void WaitForTool(int pid);

    AppContext& context_;
    DeviceManager& devices_;
    WorkerHost& host_;
    std::map<int, Operation> table_;
    std::vector<std::function<void()>> idleSteps_;
    std::function<void()> receiverPoll_;
    std::function<void(int)> sleeper_;
};

} // namespace kivo
