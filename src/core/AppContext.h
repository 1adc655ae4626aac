#pragma once

#include "core/AudioDemand.h"
#include "core/CommandQueue.h"
#include "core/FrameIds.h"
#include "core/ProblemNotices.h"

#include <atomic>

namespace kivo {

enum class NotifyKind : int { None = 0, Arrival = 1, Removal = 2 };

// A shared word that the worker's idle work depends on: a store that changes it rings the
// queue's doorbell, so a worker asleep with nothing due looks again at once (a stream starts,
// a resume or a firmware tool is noticed). Reads and writes as a std::atomic.
template <class T> class WakingFlag {
public:
    WakingFlag(CommandQueue& queue, T initial) : queue_(queue), value_(initial) {}
    WakingFlag(const WakingFlag&) = delete;
    WakingFlag& operator=(const WakingFlag&) = delete;

    T load() const { return value_.load(); }
    operator T() const { return value_.load(); }
    void store(T value) { (void)exchange(value); }
    WakingFlag& operator=(T value) {
        store(value);
        return *this;
    }
    T exchange(T value) {
        const T old = value_.exchange(value);
        if (old != value)
            queue_.Wake();
        return old;
    }

private:
    CommandQueue& queue_;
    std::atomic<T> value_;
};

// What the main window, its pages and the device worker share. Each flag is a single word
// written by one thread and read by the other (a stale read only delays an action by one
// worker period); the queue locks itself. The flags the worker's idle work reads wake it when
// they change; anything else an idle step's "wanted" test reads must wake it too (queue.Wake).
struct AppContext {
    CommandQueue queue;

    std::atomic<bool> deviceAvailable{false}; // at least one supported interface is open
    std::atomic<bool> keyboardOnline{false};  // the current model can be talked to now
    // The current model: the device manager keeps it here too (the connection state shares
    // this word with it), so the two never disagree.
    std::atomic<int> currentModel{0};
    std::atomic<int> currentLink{-1}; // -1 none, 0 cable, 1 receiver, 2 Bluetooth
    std::atomic<int> notifiedModel{0};
    std::atomic<NotifyKind> notifyKind{NotifyKind::None};
    std::atomic<int> currentTab{frame::kTabHome};
    WakingFlag<int> currentPage{queue, 0}; // 1: the light page
    std::atomic<int> currentProfile{0};
    // The model whose database was just opened and whose profiles are not loaded yet (0:
    // none). Meanwhile the profile list still shows the previous model's profiles and
    // currentProfile is 0: nothing may act on them in the new file.
    std::atomic<int> loadingModel{0};

    WakingFlag<bool> paused{queue, false};      // system suspend: the worker does nothing
    WakingFlag<int> waitedProcess{queue, 0};    // firmware tool the worker waits for, 0 none
    std::atomic<bool> streamBeginNeeded{false}; // streams reopen their transaction first
    WakingFlag<bool> livePreview{queue, false};
    WakingFlag<bool> musicStream{queue, false};
    WakingFlag<bool> matrixStream{queue, false};
    std::atomic<bool> screenUpload{false}; // a screen animation upload is under way (in slices)

    // Firmware of the current keyboard, set by the device-data read: the information block's
    // 16-bit value (-1: not read), and its digits and the catalogue's minimum as decimal numbers;
    // the tool only starts while the version is below a known minimum (0: unknown).
    std::atomic<int> firmwareWord{-1};
    std::atomic<int> firmwareVersion{0};
    std::atomic<int> firmwareMinimum{0};
    // Failures already told to the user (each cause once).
    ProblemNotices problems;
    // The features listening to the PC's sound now; the capture runs only while one does.
    AudioDemand audioDemand;
};

} // namespace kivo
