/*
 * Builds the byte frames written to a keyboard and picks apart the frames that come back.
 * PlanPages cuts a large transfer into pages of a given size, and BuildPageReport wraps one page
 * at a time through BuildReport. Outgoing reports start with an id byte, so payload byte 8 sits at
 * report byte 9, while replies are indexed without it. The functions share no state, and the reply
 * checks test the length before they index.
 */
#include "device/ReportFrame.h"

#include <algorithm>

namespace kivo {

size_t PageSizeFor(size_t outputReportLength) {
    return outputReportLength >= 64 ? frame::kLargePage : frame::kSmallPage;
}

std::vector<uint8_t> BuildReport(std::span<const uint8_t> payload, size_t reportLength) {
    std::vector<uint8_t> report(reportLength, 0);
    // A zero `reportLength` must not reach the subtraction: the unsigned result would wrap and the
    // copy would run past an empty vector.
    const size_t n = std::min(payload.size(), reportLength > 0 ? reportLength - 1 : 0);
    std::copy_n(payload.begin(), n, report.begin() + (reportLength > 0 ? 1 : 0));
    return report;
}

std::vector<uint8_t> CommandPayload(uint8_t command, uint8_t length) {
    std::vector<uint8_t> payload(frame::kPayloadSize, 0);
    payload[0] = frame::kMark;
    payload[1] = command;
    payload[4] = length;
    return payload;
}

std::vector<Page> PlanPages(size_t total, size_t pageSize) {
    std::vector<Page> pages;
    if (pageSize == 0)
        return pages;
    // 130 bytes in pages of 56 give offsets 0, 56 and 112 with lengths 56, 56 and 18.
    for (size_t offset = 0; offset < total; offset += pageSize)
        pages.push_back({offset, std::min(pageSize, total - offset)});
    return pages;
}

// `data` starts at the page's own first byte, not at the start of the transfer; `page.offset` only
// goes into the header.
std::vector<uint8_t> BuildPageReport(uint8_t command, const Page& page, std::span<const uint8_t> data,
                                     size_t reportLength) {
    std::vector<uint8_t> payload(frame::kPayloadSize, 0);
    payload[0] = frame::kMark;
    payload[1] = command;
    payload[2] = static_cast<uint8_t>(page.offset & 0xFF);
    payload[3] = static_cast<uint8_t>((page.offset >> 8) & 0xFF);
    payload[4] = static_cast<uint8_t>(page.length);
    const size_t n = std::min({data.size(), page.length, frame::kPayloadSize - frame::kDataOffset});
    std::copy_n(data.begin(), n, payload.begin() + frame::kDataOffset);
    return BuildReport(payload, reportLength);
}

bool IsNotification(std::span<const uint8_t> reply) {
    return reply.size() >= 2 && reply[0] == frame::kMark && reply[1] == frame::kCommandReceiver;
}

bool ReplyEchoes(std::span<const uint8_t> reply, uint8_t command, size_t offset) {
    return reply.size() >= 4 && reply[1] == command && reply[2] == static_cast<uint8_t>(offset & 0xFF) &&
           reply[3] == static_cast<uint8_t>((offset >> 8) & 0xFF);
}

int ReplyStatus(std::span<const uint8_t> reply) {
    // Status bytes read as 0 to 255, so -1 cannot be mistaken for one.
    return reply.size() > frame::kStatusByte ? reply[frame::kStatusByte] : -1;
}

bool ParseReceiverStatus(std::span<const uint8_t> reply, ReceiverStatus& status) {
    // Byte 13 is the last one read, hence 14 bytes; on false `status` keeps its values.
    if (!IsNotification(reply) || reply.size() < 14)
        return false;
    status.vendorId = static_cast<uint16_t>(reply[9] | (reply[10] << 8));
    status.productId = static_cast<uint16_t>(reply[11] | (reply[12] << 8));
    status.online = reply[13] == frame::kLinkOnline;
    return true;
}

bool ParseBeginIdentity(std::span<const uint8_t> reply, uint16_t& productId) {
    if (reply.size() < 13 || reply[9] != 0xB0 || reply[10] != 0x36)
        return false;
    productId = static_cast<uint16_t>(reply[11] | (reply[12] << 8));
    return true;
}

} // namespace kivo
