#pragma once

#include "core/CommandQueue.h"
#include "core/FrameIds.h"

#include <atomic>

namespace kivo {

enum class NotifyKind : int { None = 0, Arrival = 1, Removal = 2 };

// What the main window, its pages and the device worker share. Each flag is a single word
// written by one thread and read by the other (a stale read only delays an action by one
// worker period); the queue locks itself.
struct AppContext {
    CommandQueue queue;

    std::atomic<bool> deviceAvailable{false}; // at least one supported interface is open
    std::atomic<bool> keyboardOnline{false};  // the current model can be talked to now
    std::atomic<int> currentModel{0};
    std::atomic<int> currentLink{-1}; // -1 none, 0 cable, 1 receiver, 2 Bluetooth
    std::atomic<int> notifiedModel{0};
    std::atomic<NotifyKind> notifyKind{NotifyKind::None};
    std::atomic<int> currentTab{frame::kTabHome};
    std::atomic<int> currentPage{0}; // 1: the light page
    std::atomic<int> currentProfile{0};

    std::atomic<bool> paused{false};            // system suspend: the worker does nothing
    std::atomic<int> waitedProcess{0};          // firmware tool the worker waits for, 0 none
    std::atomic<bool> streamBeginNeeded{false}; // streams reopen their transaction first
    std::atomic<bool> livePreview{false};
    std::atomic<bool> musicStream{false};
    std::atomic<bool> matrixStream{false};

    // Firmware of the current keyboard, set by the device-data read: the information block's
    // 16-bit value (-1: not read), and its digits and the catalogue's minimum as decimal numbers;
    // the tool only starts while the version is below a known minimum (0: unknown).
    std::atomic<int> firmwareWord{-1};
    std::atomic<int> firmwareVersion{0};
    std::atomic<int> firmwareMinimum{0};
};

} // namespace kivo
