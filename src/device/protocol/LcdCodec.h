#pragma once

// The screen commands (docs/lcd-protocol.md): request payloads and reply parsing for the
// capability read, begin, frame header, commit, show and abort, and the frame checksum.
// Plain values in and out, no I/O. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo::protocol {

inline constexpr uint8_t kLcdCapabilityCommand = 0x40;
inline constexpr uint8_t kLcdBeginCommand = 0x41;
inline constexpr uint8_t kLcdFrameHeaderCommand = 0x42;
inline constexpr uint8_t kLcdFrameDataCommand = 0x43;
inline constexpr uint8_t kLcdCommitCommand = 0x44;
inline constexpr uint8_t kLcdShowCommand = 0x45;
inline constexpr uint8_t kLcdAbortCommand = 0x46;

inline constexpr uint8_t kLcdCapabilityBytes = 16;
inline constexpr uint8_t kLcdPixelFormatRgb565 = 1;
// Page offsets are 16 bits: a frame must fit below 64 KiB plus its last page.
inline constexpr size_t kLcdMaxFrameBytes = 65536;

struct LcdCapability {
    int width = 0;
    int height = 0;
    int pixelFormat = 0;
    int slotCount = 0;
    int capacity = 0; // frames per slot
    int minDelay = 0; // ms
    int maxDelay = 0;
    int version = 0;
    int shownSlot = 0;
    size_t FrameBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 2; }
    bool operator==(const LcdCapability&) const = default;
};

// The capability of a 0x40 reply payload (0xAA, 0x40, ..., status 0x55, 16 data bytes). False
// for a refusal, a reply to another command, a short reply, or a capability that describes no
// usable screen (a size, slot count or capacity of 0, another pixel format, a frame beyond
// kLcdMaxFrameBytes, a delay range upside down).
[[nodiscard]] bool ParseLcdCapability(std::span<const uint8_t> reply, LcdCapability& capability);

// Request payloads, 64 bytes each.
std::vector<uint8_t> LcdCapabilityRequest();
std::vector<uint8_t> LcdBeginRequest(int slot, int frames);
std::vector<uint8_t> LcdFrameHeaderRequest(int index, int delay, uint32_t crc);
std::vector<uint8_t> LcdCommitRequest(int slot);
std::vector<uint8_t> LcdShowRequest(int slot);
std::vector<uint8_t> LcdAbortRequest();

enum class LcdCommitResult : int {
    Committed = 0,
    NoUpload = 1,   // nothing open, or another slot
    Incomplete = 2, // a frame missing or short
    CrcMismatch = 3,
    NoReply = -1, // not a commit reply at all
};
struct LcdCommitReply {
    LcdCommitResult result = LcdCommitResult::NoReply;
    int frame = 0; // the first frame at fault
};
// The keyboard's answer to a commit. Committed only with status 0x55 and result 0.
LcdCommitReply ParseLcdCommit(std::span<const uint8_t> reply);

// True when `reply` answers `command` with status 0x55.
bool LcdAccepted(std::span<const uint8_t> reply, uint8_t command);

// CRC-32 (zlib's) of a frame's bytes.
uint32_t LcdFrameCrc(std::span<const uint8_t> frame);

// `delay` limited to the capability's range.
int LcdClampDelay(const LcdCapability& capability, int delay);

} // namespace kivo::protocol
