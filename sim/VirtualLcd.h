#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo::sim {

// The screen of a virtual keyboard, as docs/lcd-protocol.md describes it: slots of
// animations, an upload that replaces a slot only when its commit checks out, and the slot
// the screen plays. It answers commands 0x40-0x46 and knows nothing else of the keyboard.
// Not thread-safe; VirtualHidBackend serialises access.
class VirtualLcd {
public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        std::vector<uint8_t> pixels; // RGB565 LE, row by row
        int delay = 0;               // ms
        bool operator==(const Frame&) const = default;
    };
    using Animation = std::vector<Frame>;

    int width = 240;
    int height = 135;
    int capacity = 256;
    int minDelay = 20;
    int maxDelay = 1000;

    explicit VirtualLcd(int slotCount = 1);

    static bool IsScreenCommand(uint8_t command) { return command >= 0x40 && command <= 0x46; }
    // Fills `reply` (the echoed head already in place, status 0x55) for one screen request.
    void Handle(uint8_t command, size_t offset, std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    // The link the upload came over went away: the open upload is gone, the slots stay.
    void LinkLost();

    size_t FrameBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 2; }
    int SlotCount() const { return static_cast<int>(slots_.size()); }
    const Animation& Slot(int slot) const { return slots_.at(static_cast<size_t>(slot)); }
    void SetSlot(int slot, Animation animation) {
        slots_.at(static_cast<size_t>(slot)) = std::move(animation);
    }
    int ShownSlot() const { return shown_; }
    // Shows `slot` (in range) as command 0x45 would, without a request.
    void SetShownSlot(int slot) {
        shown_ = slot;
        shownSince_ = Clock::now();
    }
    bool UploadOpen() const { return upload_.open; }

    // Which frame of the shown slot is on the screen `elapsed` after it was shown (or its
    // animation replaced): each frame for its delay, round and round. -1 for an empty slot.
    int FrameIndexAfter(std::chrono::milliseconds elapsed) const;
    Clock::time_point ShownSince() const { return shownSince_; }

    // What happened, for tests.
    int commits = 0;
    int refusedCommits = 0;
    int aborts = 0;

private:
    struct PendingFrame {
        int delay = 0;
        uint32_t crc = 0;
        std::vector<uint8_t> bytes;
        size_t received = 0;
    };
    struct Upload {
        bool open = false;
        int slot = 0;
        int count = 0;
        std::vector<PendingFrame> frames; // headers seen so far
    };
    void Capability(std::vector<uint8_t>& reply) const;
    bool Begin(std::span<const uint8_t> data);
    bool Header(std::span<const uint8_t> data);
    bool Data(size_t offset, std::span<const uint8_t> data);
    void Commit(std::span<const uint8_t> data, std::vector<uint8_t>& reply);
    bool Show(std::span<const uint8_t> data);

    std::vector<Animation> slots_;
    int shown_ = 0;
    Clock::time_point shownSince_ = Clock::now();
    Upload upload_;
};

} // namespace kivo::sim
