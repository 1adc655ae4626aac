/*
 * Holds the pending command ids in a deque under one mutex and the wake-up callback under a second
 * one. The appending methods leave the list's mutex at the end of their inner block and only then
 * ring, so a woken worker finds the id already stored.
 */
#include "core/CommandQueue.h"

#include <algorithm>

namespace kivo {

void CommandQueue::SetWaker(std::function<void()> waker) {
    std::lock_guard guard(wakerLock_);
    waker_ = std::move(waker);
}

void CommandQueue::Wake() {
    // The callback runs with this mutex held, so a waker that calls Wake or SetWaker on the same
    // queue would block itself.
    std::lock_guard guard(wakerLock_);
    if (waker_)
        waker_();
}

void CommandQueue::Enqueue(int command) {
    {
        std::lock_guard guard(lock_);
        commands_.push_back(command);
    }
    Wake();
}

bool CommandQueue::EnqueueIfEmpty(int command) {
    {
        std::lock_guard guard(lock_);
        if (!commands_.empty())
            return false;
        commands_.push_back(command);
    }
    Wake();
    return true;
}

bool CommandQueue::EnqueueUnique(int command) {
    {
        std::lock_guard guard(lock_);
        // With 2 and 5 queued, another 5 is refused, keeps its older place and rings nothing.
        if (std::find(commands_.begin(), commands_.end(), command) != commands_.end())
            return false;
        commands_.push_back(command);
    }
    Wake();
    return true;
}

bool CommandQueue::TakeFront(int& command) {
    std::lock_guard guard(lock_);
    if (commands_.empty())
        return false;
    command = commands_.front();
    commands_.pop_front();
    return true;
}

void CommandQueue::Clear() {
    std::lock_guard guard(lock_);
    commands_.clear();
}

bool CommandQueue::Empty() const {
    std::lock_guard guard(lock_);
    return commands_.empty();
}

std::size_t CommandQueue::Size() const {
    std::lock_guard guard(lock_);
    return commands_.size();
}

bool CommandQueue::Contains(int command) const {
    std::lock_guard guard(lock_);
    return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
}

} // namespace kivo
