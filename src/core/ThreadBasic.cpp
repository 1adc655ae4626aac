/*
 * Runs a worker thread around the virtual Body(). Owner and worker meet in a State block that both
 * hold by shared_ptr: running asks the worker to go on, done reports that it ended, woken brings a
 * sleep forward, and changed announces each of these. Start resets the block and launches Run;
 * Stop clears running and waits for done; Wake sets woken. The flags are read and written under
 * the block's own lock.
 */
#include "core/ThreadBasic.h"

#include "platform/ThreadPriority.h"

#include <algorithm>

namespace kivo {

CThreadBasic::CThreadBasic() : state_(std::make_shared<State>()) {}

CThreadBasic::~CThreadBasic() {
    StopAndJoin();
}

void CThreadBasic::StopAndJoin() {
    (void)Stop();
    // A body still running after Stop's wait is waited for: a detached one would run on in an
    // object that is being destroyed.
    if (thread_.joinable())
        thread_.join();
}

// The caller's copy keeps the block alive even if Start swaps in another one meanwhile; stateLock_
// is held just for the copy.
std::shared_ptr<CThreadBasic::State> CThreadBasic::CurrentState() const {
    std::lock_guard guard(stateLock_);
    return state_;
}

bool CThreadBasic::Start(bool periodic, int periodMs) {
    std::shared_ptr<State> state = CurrentState();
    {
        std::lock_guard guard(state->lock);
        // A one-shot body that has returned leaves running set, so Stop must come before the next
        // Start.
        if (state->running)
            return false;
    }
    if (thread_.joinable()) {
        // An earlier thread that outlived Stop's wait: let it end, then start afresh.
        thread_.join();
        state = std::make_shared<State>();
        std::lock_guard guard(stateLock_);
        state_ = state;
    }
    startTick_ = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    {
        // Set before the thread exists: Run would otherwise find running false and end without a
        // single call.
        std::lock_guard guard(state->lock);
        state->running = true;
        state->done = false;
        state->woken = false;
    }
    thread_ = std::thread(&CThreadBasic::Run, this, state, periodic, periodMs, threadName_);
    return true;
}

bool CThreadBasic::Stop() {
    const std::shared_ptr<State> state = CurrentState();
    std::unique_lock guard(state->lock);
    state->running = false;
    state->changed.notify_all();
    // done begins as true, so Stop returns true at once when no thread was started. After a
    // time-out the thread stays joinable for Start or StopAndJoin.
    const bool ended = state->changed.wait_for(guard, std::chrono::milliseconds(kStopWaitMs),
                                               [&state] { return state->done; });
    guard.unlock();
    if (ended && thread_.joinable())
        thread_.join();
    return ended;
}

void CThreadBasic::Wake() {
    const std::shared_ptr<State> state = CurrentState();
    {
        std::lock_guard guard(state->lock);
        state->woken = true;
    }
    state->changed.notify_all();
}

bool CThreadBasic::IsRunning() const {
    const std::shared_ptr<State> state = CurrentState();
    std::lock_guard guard(state->lock);
    return state->running;
}

bool CThreadBasic::IsWaitingForWake() const {
    const std::shared_ptr<State> state = CurrentState();
    std::lock_guard guard(state->lock);
    return state->waitingForWake;
}

CThreadBasic::Clock::time_point CThreadBasic::WaitDeadline(Clock::time_point wokenDue, Clock::time_point due,
                                                           bool woken) {
    // With due at kWhenWoken and wokenDue at began + 16 ms, a wake turns an endless sleep into one
    // that ends at began + 16 ms.
    return woken ? std::min(due, wokenDue) : due;
}

void CThreadBasic::Run(CThreadBasic* self, std::shared_ptr<State> state, bool periodic, int periodMs,
                       std::string name) {
    if (!name.empty())
        NameCurrentThread(name.c_str());
    if (!periodic) {
        self->Body();
    } else {
        for (;;) {
            {
                std::lock_guard guard(state->lock);
                if (!state->running)
                    break;
                // Wakes from here on are for the call below; earlier ones it sees anyway.
                state->woken = false;
            }
            // Taken before the body: with a 16 ms period, a 5 ms body leaves 11 ms to sleep and a
            // 20 ms body none.
            const Clock::time_point began = Clock::now();
            self->Body();
            const Clock::time_point due = self->NextDue(began, periodMs);
            const Clock::time_point wokenDue = self->WokenDue(began, periodMs);
            std::unique_lock guard(state->lock);
            for (;;) {
                // Leaves the inner loop only; the check at the top of the outer loop then ends the
                // thread.
                if (!state->running)
                    break;
                const Clock::time_point deadline = WaitDeadline(wokenDue, due, state->woken);
                if (deadline == kWhenWoken) {
                    state->waitingForWake = true;
                    state->changed.wait(guard);
                    state->waitingForWake = false;
                    continue;
                }
                if (Clock::now() >= deadline)
                    break;
                // The result is not needed: the loop reads flags and clock again, which also
                // covers spurious wake-ups.
                state->changed.wait_until(guard, deadline);
            }
        }
    }
    std::lock_guard guard(state->lock);
    // Set last, when self is no longer used.
    state->done = true;
    state->changed.notify_all();
}

} // namespace kivo
