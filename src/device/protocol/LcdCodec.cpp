/*
 * Builds the request payloads of the screen commands and checks the replies to them. Each request
 * starts from a zeroed payload with mark, command and length, into which the builders put their
 * data as bytes and little-endian words. Replies are checked for size, mark and command before
 * their data is used. The capability parsed here also supplies the delay range for LcdClampDelay,
 * and LcdFrameCrc yields the checksum that a frame header carries.
 */
#include "device/protocol/LcdCodec.h"

#include "device/ReportFrame.h"

#include <zlib.h>

#include <algorithm>

namespace kivo::protocol {

namespace {

// Little-endian: 0x40, 0x01 gives 320. There is no bounds check, so callers test the size first.
int Word(std::span<const uint8_t> data, size_t at) {
    return data[at] | (data[at + 1] << 8);
}

// `at` counts from the start of the data, not of the payload. Only the low 16 bits are kept, so
// 65536 would be sent as 0.
void PutWord(std::vector<uint8_t>& payload, size_t at, int value) {
    payload[frame::kDataOffset + at] = static_cast<uint8_t>(value & 0xFF);
    payload[frame::kDataOffset + at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

std::vector<uint8_t> Request(uint8_t command, uint8_t length) {
    std::vector<uint8_t> payload(frame::kPayloadSize, 0);
    payload[0] = frame::kMark;
    payload[1] = command;
    payload[4] = length;
    return payload;
}

} // namespace

bool LcdAccepted(std::span<const uint8_t> reply, uint8_t command) {
    // The size test stands first so that a short or empty reply is never indexed.
    return reply.size() > frame::kStatusByte && reply[0] == frame::kMark && reply[1] == command &&
           reply[frame::kStatusByte] == frame::kStatusAccepted;
}

bool ParseLcdCapability(std::span<const uint8_t> reply, LcdCapability& capability) {
    if (reply.size() < frame::kDataOffset + kLcdCapabilityBytes || !LcdAccepted(reply, kLcdCapabilityCommand))
        return false;
    const std::span<const uint8_t> data = reply.subspan(frame::kDataOffset, kLcdCapabilityBytes);
    // Parsed into a local so that a rejected reply leaves the caller's capability as it was.
    LcdCapability read;
    read.width = Word(data, 0);
    read.height = Word(data, 2);
    read.pixelFormat = data[4];
    read.slotCount = data[5];
    read.capacity = Word(data, 6);
    read.minDelay = Word(data, 8);
    read.maxDelay = Word(data, 10);
    read.version = data[12];
    read.shownSlot = data[13];
    // The frame limit is inclusive: 256 x 128 at two bytes per pixel is exactly 65536 and passes,
    // while 320 x 240 needs 153600 and fails. Equal minimum and maximum delays are accepted.
    if (read.width == 0 || read.height == 0 || read.slotCount == 0 || read.capacity == 0 ||
        read.pixelFormat != kLcdPixelFormatRgb565 || read.FrameBytes() > kLcdMaxFrameBytes ||
        read.minDelay > read.maxDelay)
        return false;
    capability = read;
    return true;
}

std::vector<uint8_t> LcdCapabilityRequest() {
    return Request(kLcdCapabilityCommand, kLcdCapabilityBytes);
}

std::vector<uint8_t> LcdBeginRequest(int slot, int frames) {
    // Three data bytes: the slot, then the frame count as a word from data byte 1.
    std::vector<uint8_t> payload = Request(kLcdBeginCommand, 3);
    payload[frame::kDataOffset] = static_cast<uint8_t>(slot);
    PutWord(payload, 1, frames);
    return payload;
}

std::vector<uint8_t> LcdFrameHeaderRequest(int index, int delay, uint32_t crc) {
    std::vector<uint8_t> payload = Request(kLcdFrameHeaderCommand, 8);
    PutWord(payload, 0, index);
    PutWord(payload, 2, delay);
    // Low word first, so the four bytes form one little-endian value: 0x12345678 goes out as 78 56
    // 34 12.
    PutWord(payload, 4, static_cast<int>(crc & 0xFFFF));
    PutWord(payload, 6, static_cast<int>(crc >> 16));
    return payload;
}

std::vector<uint8_t> LcdCommitRequest(int slot) {
    std::vector<uint8_t> payload = Request(kLcdCommitCommand, 1);
    payload[frame::kDataOffset] = static_cast<uint8_t>(slot);
    return payload;
}

std::vector<uint8_t> LcdShowRequest(int slot) {
    std::vector<uint8_t> payload = Request(kLcdShowCommand, 1);
    payload[frame::kDataOffset] = static_cast<uint8_t>(slot);
    return payload;
}

std::vector<uint8_t> LcdAbortRequest() {
    return Request(kLcdAbortCommand, 0);
}

LcdCommitReply ParseLcdCommit(std::span<const uint8_t> reply) {
    // Three data bytes are needed: the result and the two bytes of the frame number.
    if (reply.size() < frame::kDataOffset + 3 || reply[0] != frame::kMark || reply[1] != kLcdCommitCommand)
        return {};
    const int status = reply[frame::kStatusByte];
    const int result = reply[frame::kDataOffset];
    LcdCommitReply parsed;
    parsed.frame = Word(reply, frame::kDataOffset + 1);
    // Status and result must agree: refused with 2 is Incomplete, but accepted with 2 becomes
    // NoReply. The 1 to 3 check below also keeps the cast on named enumerators. The frame number
    // is filled in either way.
    if (status == frame::kStatusAccepted && result == 0)
        parsed.result = LcdCommitResult::Committed;
    else if (status == frame::kStatusRefused && result >= 1 && result <= 3)
        parsed.result = static_cast<LcdCommitResult>(result);
    else
        parsed.result = LcdCommitResult::NoReply; // a status and a result that disagree
    return parsed;
}

uint32_t LcdFrameCrc(std::span<const uint8_t> frame) {
    // This call returns zlib's starting value, which is also the result for an empty frame.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as uInt; frames are far below that, but stay exact anyway.
    size_t done = 0;
    while (done < frame.size()) {
        const auto chunk = static_cast<uInt>(std::min<size_t>(frame.size() - done, 1u << 30));
        // Feeding the previous value back in makes the chunks give the same checksum as one pass
        // over the whole frame.
        crc = crc32(crc, frame.data() + done, chunk);
        done += chunk;
    }
    return static_cast<uint32_t>(crc);
}

int LcdClampDelay(const LcdCapability& capability, int delay) {
    // std::clamp needs minimum <= maximum, which ParseLcdCapability ensures for what it accepts. A
    // default capability turns every delay into 0.
    return std::clamp(delay, capability.minDelay, capability.maxDelay);
}

} // namespace kivo::protocol
