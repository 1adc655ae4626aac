#include "core/ThreadBasic.h"

namespace kivo {

CThreadBasic::CThreadBasic() : state_(std::make_shared<State>()) {}

CThreadBasic::~CThreadBasic() {
    Stop();
    if (thread_.joinable())
        thread_.detach(); // a body still running after the wait; it only touches the shared block
}

bool CThreadBasic::Start(bool periodic, int periodMs) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->running)
            return false;
    }
    if (thread_.joinable()) {
        // An earlier thread that outlived Stop's wait: keep its block, start afresh.
        thread_.detach();
        state_ = std::make_shared<State>();
    }
    startTick_ = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    {
        std::lock_guard guard(state_->lock);
        state_->running = true;
        state_->done = false;
    }
    thread_ = std::thread(&CThreadBasic::Run, this, state_, periodic, periodMs);
    return true;
}

bool CThreadBasic::Stop() {
    std::unique_lock guard(state_->lock);
    state_->running = false;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(guard, std::chrono::milliseconds(kStopWaitMs),
                                                [this] { return state_->done; });
    guard.unlock();
    if (ended && thread_.joinable())
        thread_.join();
    return ended;
}

bool CThreadBasic::IsRunning() const {
    std::lock_guard guard(state_->lock);
    return state_->running;
}

void CThreadBasic::Run(CThreadBasic* self, std::shared_ptr<State> state, bool periodic, int periodMs) {
    using Clock = std::chrono::steady_clock;
    if (!periodic) {
        self->Body();
    } else {
        for (;;) {
            {
                std::lock_guard guard(state->lock);
                if (!state->running)
                    break;
            }
            const auto began = Clock::now();
            self->Body();
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
            const int rest = RemainingSleepMs(static_cast<int>(elapsed.count()), periodMs);
            if (rest == 0)
                continue;
            std::unique_lock guard(state->lock);
            // Stop wakes it at once.
            state->changed.wait_for(guard, std::chrono::milliseconds(rest),
                                    [&state] { return !state->running; });
        }
    }
    std::lock_guard guard(state->lock);
    state->done = true;
    state->changed.notify_all();
}

} // namespace kivo
