#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo {

// Report frame of the keyboard family's vendor interface (usage page 0xFF60, usage 0x61).
// Payload bytes: 0 frame mark 0xAA, 1 command, 2-3 page offset (LE), 4 data length,
// 7 reply status, 8.. data. On the wire a report-id byte 0 comes first.
namespace frame {
constexpr uint8_t kMark = 0xAA;
constexpr size_t kPayloadSize = 64;
constexpr size_t kDataOffset = 8;
constexpr size_t kStatusByte = 7;
constexpr uint8_t kStatusAccepted = 0x55;
constexpr uint8_t kStatusRefused = 0x0F;
constexpr uint8_t kCommandBegin = 0x10;
constexpr uint8_t kCommandEnd = 0x11;
constexpr uint8_t kCommandBattery = 0x30;
constexpr uint8_t kCommandReceiver = 0xD0;
constexpr uint16_t kVendorUsagePage = 0xFF60;
constexpr uint16_t kVendorUsage = 0x61;
constexpr uint8_t kLinkOnline = 4; // notification byte 13
constexpr size_t kLargePage = 56;
constexpr size_t kSmallPage = 24;
constexpr int kMaxTries = 6;
} // namespace frame

// Data bytes per report: 56 when the output report (with its id byte) is 64 bytes or longer,
// else 24.
size_t PageSizeFor(size_t outputReportLength);

// The report to write for a 64-byte payload: id byte 0, then the payload, cut or zero-padded
// to `reportLength` bytes in all.
std::vector<uint8_t> BuildReport(std::span<const uint8_t> payload, size_t reportLength);

// A request payload: 0xAA, `command`, zero offset, length byte `length`, no data.
std::vector<uint8_t> CommandPayload(uint8_t command, uint8_t length);

// One page of a paged transfer.
struct Page {
    size_t offset = 0;
    size_t length = 0;
    bool operator==(const Page&) const = default;
};
// Pages covering `total` bytes with `pageSize` bytes each (the last one shorter). Empty for 0.
std::vector<Page> PlanPages(size_t total, size_t pageSize);

// The report for one page: id 0, 0xAA, command, offset LE, length, data from byte 8 (the
// report is `reportLength` bytes; data is cut to what fits).
std::vector<uint8_t> BuildPageReport(uint8_t command, const Page& page, std::span<const uint8_t> data,
                                     size_t reportLength);

// Reply checks. `reply` is what a read returned (no id byte). All false for short replies.
bool IsNotification(std::span<const uint8_t> reply);
bool ReplyEchoes(std::span<const uint8_t> reply, uint8_t command, size_t offset);
// Reply status byte, or -1 when the reply is too short to carry one.
int ReplyStatus(std::span<const uint8_t> reply);

// What a receiver says about the keyboard behind it (0xD0 notification or reply).
struct ReceiverStatus {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool online = false;
};
// Parses a 0xD0 frame: vendor id bytes 9-10, product id 11-12 (LE), online when byte 13 is 4.
// False when `reply` is not a notification frame or too short.
[[nodiscard]] bool ParseReceiverStatus(std::span<const uint8_t> reply, ReceiverStatus& status);
// A receiver's reply to begin (0x10) names the keyboard when bytes 9-10 are 0xB0 0x36; then
// sets the product id from bytes 11-12 and returns true.
[[nodiscard]] bool ParseBeginIdentity(std::span<const uint8_t> reply, uint16_t& productId);

} // namespace kivo
