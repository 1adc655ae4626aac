#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

namespace kivo {

// The FIFO of DeviceCommand ids between the UI thread (appends) and the device worker (takes).
// Every operation holds the one mutex only for the list operation itself. Any thread.
class CommandQueue {
public:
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
};

} // namespace kivo
