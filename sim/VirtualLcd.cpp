/*
 * Plays the screen part of a keyboard: animations are uploaded frame by frame and kept in slots,
 * one of which is shown. An upload runs as begin, then a header and its data pages for each frame,
 * then commit. It gathers in upload_, and a slot changes only when the commit finds every frame
 * whole and its checksum right. Begin, abort, a lost link and a refused commit all throw the
 * pending upload away without touching the slots.
 */
#include "sim/VirtualLcd.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>

namespace kivo::sim {

namespace {

constexpr size_t kData = 8;
constexpr uint8_t kRefused = 0x0F;

// Reads a little-endian word, or gives -1 when either byte is missing: 0x2C 0x01 reads as 300.
// Callers rely on the negative value to refuse short requests.
int Word(std::span<const uint8_t> data, size_t at) {
    return at + 1 < data.size() ? data[at] | (data[at + 1] << 8) : -1;
}

// The position counts from the start of the reply's data, behind the 8-byte header.
void PutWord(std::vector<uint8_t>& reply, size_t at, int value) {
    reply[kData + at] = static_cast<uint8_t>(value & 0xFF);
    reply[kData + at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

} // namespace

VirtualLcd::VirtualLcd(int slotCount) : slots_(static_cast<size_t>(std::max(1, slotCount))) {}

// Expects a reply whose header and success status are already filled in, and changes the status
// only on refusal.
void VirtualLcd::Handle(uint8_t command, size_t offset, std::span<const uint8_t> data,
                        std::vector<uint8_t>& reply) {
    bool accepted = true;
    switch (command) {
    case 0x40:
        Capability(reply);
        break;
    case 0x41:
        accepted = Begin(data);
        break;
    case 0x42:
        accepted = Header(data);
        break;
    case 0x43:
        accepted = Data(offset, data);
        if (accepted)
            std::copy(data.begin(), data.end(), reply.begin() + kData);
        break;
    case 0x44:
        Commit(data, reply);
        // Commit writes its own status and result, so the common refusal below is skipped.
        return;
    case 0x45:
        accepted = Show(data);
        break;
    case 0x46:
        // An abort is accepted even with nothing open, but only one that ends an upload is
        // counted.
        if (upload_.open)
            ++aborts;
        upload_ = {};
        break;
    default:
        accepted = false;
        break;
    }
    if (!accepted)
        reply[7] = kRefused;
}

void VirtualLcd::LinkLost() {
    upload_ = {};
}

void VirtualLcd::Capability(std::vector<uint8_t>& reply) const {
    // A reply too short for the whole block is left without capability data.
    if (reply.size() < kData + 16)
        return;
    PutWord(reply, 0, width);
    PutWord(reply, 2, height);
    reply[kData + 4] = 1; // RGB565 LE
    reply[kData + 5] = static_cast<uint8_t>(slots_.size());
    PutWord(reply, 6, capacity);
    PutWord(reply, 8, minDelay);
    PutWord(reply, 10, maxDelay);
    reply[kData + 12] = 1;
    reply[kData + 13] = static_cast<uint8_t>(shown_);
}

bool VirtualLcd::Begin(std::span<const uint8_t> data) {
    const int slot = data.empty() ? -1 : data[0];
    const int count = Word(data, 1);
    upload_ = {}; // a begin drops whatever was open, also when it is refused
    // A count of 0 is allowed: a commit right after such a begin has no frame to check and leaves
    // the slot empty.
    if (slot < 0 || slot >= SlotCount() || count < 0 || count > capacity)
        return false;
    upload_.open = true;
    upload_.slot = slot;
    upload_.count = count;
    return true;
}

bool VirtualLcd::Header(std::span<const uint8_t> data) {
    if (!upload_.open || data.size() < 8)
        return false;
    const int index = Word(data, 0);
    const int delay = Word(data, 2);
    const uint32_t crc = static_cast<uint32_t>(Word(data, 4)) | (static_cast<uint32_t>(Word(data, 6)) << 16);
    const int next = static_cast<int>(upload_.frames.size());
    // With one frame begun, next is 1: index 0 repeats that frame and index 1 starts the second. A
    // repeat replaces the frame with an empty one, so its data must be sent again from offset 0.
    const bool again = index == next - 1; // the frame in progress, its reply was lost
    if ((index != next && !again) || index >= upload_.count || delay < minDelay || delay > maxDelay)
        return false;
    // The previous frame must be whole before the next one starts.
    if (!again && next > 0 && upload_.frames.back().received < FrameBytes())
        return false;
    PendingFrame frame{delay, crc, std::vector<uint8_t>(FrameBytes(), 0), 0};
    if (again)
        upload_.frames.back() = std::move(frame);
    else
        upload_.frames.push_back(std::move(frame));
    return true;
}

bool VirtualLcd::Data(size_t offset, std::span<const uint8_t> data) {
    if (!upload_.open || upload_.frames.empty() || data.empty())
        return false;
    PendingFrame& frame = upload_.frames.back();
    // In order; a page sent again after a lost reply is taken again.
    if (offset > frame.received || offset + data.size() > frame.bytes.size())
        return false;
    std::copy(data.begin(), data.end(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    // Taking the larger value keeps a repeated early page from moving the progress back.
    frame.received = std::max(frame.received, offset + data.size());
    return true;
}

void VirtualLcd::Commit(std::span<const uint8_t> data, std::vector<uint8_t>& reply) {
    // Result 1 means no open upload or another slot, 2 a missing or incomplete frame, 3 a checksum
    // mismatch; the frame index follows as a word. The upload is gone afterwards, so the sender
    // has to start again with a begin.
    auto refuse = [&](int result, int frame) {
        reply[7] = kRefused;
        reply[kData] = static_cast<uint8_t>(result);
        PutWord(reply, 1, frame);
        upload_ = {};
        ++refusedCommits;
    };
    const int slot = data.empty() ? -1 : data[0];
    if (!upload_.open || slot != upload_.slot)
        return refuse(1, 0);
    for (int i = 0; i < upload_.count; ++i) {
        const auto at = static_cast<size_t>(i);
        if (at >= upload_.frames.size() || upload_.frames[at].received < FrameBytes())
            return refuse(2, i);
        if (Crc(upload_.frames[at].bytes) != upload_.frames[at].crc)
            return refuse(3, i);
    }
    // Built only after every frame has passed, so a refused commit leaves the old animation in
    // place.
    Animation animation;
    for (PendingFrame& frame : upload_.frames)
        animation.push_back(Frame{std::move(frame.bytes), frame.delay});
    slots_[static_cast<size_t>(upload_.slot)] = std::move(animation);
    if (upload_.slot == shown_)
        shownSince_ = Clock::now(); // the new animation starts from its first frame
    upload_ = {};
    ++commits;
}

bool VirtualLcd::Show(std::span<const uint8_t> data) {
    const int slot = data.empty() ? -1 : data[0];
    if (slot < 0 || slot >= SlotCount())
        return false;
    shown_ = slot;
    // Showing the current slot again also restarts its animation.
    shownSince_ = Clock::now();
    return true;
}

// Maps elapsed time to a frame of the looping animation, or -1 for an empty slot. With delays of
// 100, 50 and 150 the cycle is 300, so 420 ms leaves 120; taking off the first 100 leaves 20,
// which falls in frame 1.
int VirtualLcd::FrameIndexAfter(std::chrono::milliseconds elapsed) const {
    const Animation& animation = Slot(shown_);
    if (animation.empty())
        return -1;
    const long long cycle =
        std::accumulate(animation.begin(), animation.end(), 0LL,
                        [](long long sum, const Frame& frame) { return sum + frame.delay; });
    // Without a positive total there is no cycle to divide by, so the first frame stays.
    if (cycle <= 0)
        return 0;
    long long at = std::max<long long>(0, elapsed.count()) % cycle;
    for (size_t i = 0; i < animation.size(); ++i) {
        if (at < animation[i].delay)
            return static_cast<int>(i);
        at -= animation[i].delay;
    }
    return static_cast<int>(animation.size()) - 1;
}

} // namespace kivo::sim
