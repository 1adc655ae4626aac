#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kivo {

// The FIFO of DeviceCommand ids between the UI thread (appends) and the device worker (takes).
// Every operation holds the one mutex only for the list operation itself. Any thread.
//
// It is also the worker's doorbell: every append rings it after the command is in the list,
// so a worker asleep with nothing to do takes the command at once.
class CommandQueue {
public:
    // What ringing the doorbell does (the worker's wake-up); empty: nothing. Clearing it waits
    // for a ring in progress, so the waker may be destroyed afterwards. Any thread.
    void SetWaker(std::function<void()> waker);
    // Rings the doorbell without a command: for changes of what the worker's idle work reads.
    void Wake();

    // Appends `command` at the back.
    void Enqueue(int command);
    // Appends `command` only when the queue is empty (continuous controls keep at most one
    // request pending). Returns whether it was appended.
    bool EnqueueIfEmpty(int command);
    // Appends `command` unless it is already queued. Returns whether it was appended.
    bool EnqueueUnique(int command);
    // Removes the front command into `command`; false when the queue is empty.
    [[nodiscard]] bool TakeFront(int& command);
    // Drops everything queued.
    void Clear();
    [[nodiscard]] bool Empty() const;
    [[nodiscard]] std::size_t Size() const;
    [[nodiscard]] bool Contains(int command) const;

private:
    mutable std::mutex lock_;
    std::deque<int> commands_;
    std::mutex wakerLock_; // held while ringing, never together with lock_
    std::function<void()> waker_;
};

} // namespace kivo
