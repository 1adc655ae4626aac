/*
 * Pins the framing layer in both directions: payloads and block transfers become reports, and
 * replies, notifications and report descriptors become values. The report length ties the steps
 * together: the descriptor gives it with the id byte counted, PageSizeFor turns it into 56 or 24
 * data bytes, PlanPages splits a transfer into pages of that size and BuildPageReport puts each
 * page behind its header. Built reports start with id 0 while replies start at 0xAA, so the same
 * field sits one index lower in a reply. The last test leaves the byte work and runs the hidapi
 * backend on the real system, with or without devices.
 */
#include "device/ReportFrame.h"
#include "platform/HidBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Padded(Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
}

// A page is what remains after the id byte and 8 header bytes: 65 gives 56 and 33 gives 24. 64
// still counts as the large size, while 63 already drops to the small one.
TEST(ReportFrame, PageSizeFollowsOutputReportLength) {
    EXPECT_EQ(PageSizeFor(65), 56u);
    EXPECT_EQ(PageSizeFor(64), 56u);
    EXPECT_EQ(PageSizeFor(63), 24u);
    EXPECT_EQ(PageSizeFor(33), 24u);
}

TEST(ReportFrame, BuildReportPutsIdZeroFirstAndCutsOrPads) {
    const Bytes payload = Padded({0xAA, 0x10}, 64);
    const Bytes full = BuildReport(payload, 65);
    EXPECT_EQ(full, Padded({0x00, 0xAA, 0x10}, 65));
    // The 64-byte payload loses its tail here without an error, so a caller must not put more data
    // into it than the report length can carry.
    const Bytes small = BuildReport(payload, 33);
    EXPECT_EQ(small, Padded({0x00, 0xAA, 0x10}, 33));
    EXPECT_TRUE(BuildReport(payload, 0).empty());
}

TEST(ReportFrame, CommandPayload) {
    EXPECT_EQ(CommandPayload(0x30, 56), Padded({0xAA, 0x30, 0x00, 0x00, 0x38}, 64));
}

// The last page takes only what is left: six pages of 56 cover 336 of 384 bytes, which leaves 48.
// An exact multiple gets no empty page at the end, and a length of zero gives no pages at all.
TEST(ReportFrame, PlanPagesCoversLengthWithShortLastPage) {
    struct Case {
        const char* name;
        size_t total, pageSize;
        std::vector<Page> pages;
    };
    const Case cases[] = {
        {"384 in 56", 384, 56, {{0, 56}, {56, 56}, {112, 56}, {168, 56}, {224, 56}, {280, 56}, {336, 48}}},
        {"56 exactly", 56, 56, {{0, 56}}},
        {"64 in 24", 64, 24, {{0, 24}, {24, 24}, {48, 16}}},
        {"zero", 0, 56, {}},
        {"one byte", 1, 24, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanPages(c.total, c.pageSize), c.pages);
    }
    EXPECT_EQ(PlanPages(384, 24).size(), 16u);
}

TEST(ReportFrame, PageReportPinsOffsetLengthAndData) {
    const Bytes data = {1, 2, 3, 4};
    // Offset 0x150 is written low byte first as 50 01. The page length decides how much is copied,
    // so the fourth data byte stays out.
    const Bytes report = BuildPageReport(0x1B, {0x150, 3}, data, 65);
    EXPECT_EQ(report, Padded({0x00, 0xAA, 0x1B, 0x50, 0x01, 0x03, 0x00, 0x00, 0x00, 1, 2, 3}, 65));
    // A 32-byte report carries at most 24 data bytes, whatever the caller gives.
    const Bytes many(56, 0xEE);
    const Bytes small = BuildPageReport(0x14, {0, 24}, many, 33);
    ASSERT_EQ(small.size(), 33u);
    EXPECT_EQ(small[5], 24);
    // Index 32 is the last byte of the report: one id byte, 8 header bytes and 24 data bytes fill
    // it exactly.
    EXPECT_EQ(small[32], 0xEE);
}

// A reply belongs to a request only if both command and offset match; otherwise an answer for
// another page could be taken for this one. The offset is in bytes 2 and 3 and the status in byte
// 7, and a reply too short to hold them gives false or -1.
TEST(ReportFrame, ReplyChecksRejectShortReplies) {
    const Bytes reply = {0xAA, 0x34, 0x38, 0x00, 0x38, 0x00, 0x00, 0x55};
    EXPECT_TRUE(ReplyEchoes(reply, 0x34, 56));
    EXPECT_FALSE(ReplyEchoes(reply, 0x34, 0));
    EXPECT_FALSE(ReplyEchoes(reply, 0x36, 56));
    EXPECT_FALSE(ReplyEchoes(Bytes{0xAA, 0x34, 0x38}, 0x34, 56));
    EXPECT_EQ(ReplyStatus(reply), 0x55);
    EXPECT_EQ(ReplyStatus(Bytes{0xAA, 0x34}), -1);
    EXPECT_FALSE(IsNotification(Bytes{0xAA}));
    EXPECT_TRUE(IsNotification(Bytes{0xAA, 0xD0}));
}

TEST(ReportFrame, ReceiverStatusFromNotificationFrame) {
    ReceiverStatus status;
    // The vendor id is in bytes 9 and 10 and the product id in 11 and 12, both low byte first.
    // Byte 13 tells the state: 4 is online, and the 2 further down is not.
    const Bytes online = Padded({0xAA, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x36, 0x01, 0x30, 0x04}, 64);
    ASSERT_TRUE(ParseReceiverStatus(online, status));
    EXPECT_EQ(status.vendorId, 0x36B0);
    EXPECT_EQ(status.productId, 0x3001);
    EXPECT_TRUE(status.online);

    const Bytes asleep = Padded({0xAA, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x36, 0x01, 0x30, 0x02}, 64);
    ASSERT_TRUE(ParseReceiverStatus(asleep, status));
    EXPECT_FALSE(status.online);

    EXPECT_FALSE(ParseReceiverStatus(Padded({0xAA, 0x10}, 64), status));
    // Thirteen bytes hold both ids but end before the state byte, so the frame is refused.
    EXPECT_FALSE(ParseReceiverStatus(Bytes{0xAA, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0x36, 0x01, 0x30}, status));
}

TEST(ReportFrame, BeginIdentityNeedsVendorBytes) {
    uint16_t pid = 0;
    EXPECT_TRUE(
        ParseBeginIdentity(Padded({0xAA, 0x10, 0, 0, 0, 0, 0, 0x55, 0, 0xB0, 0x36, 0x02, 0x30}, 64), pid));
    EXPECT_EQ(pid, 0x3002);
    // The status is 0x55 here as well; the reply is refused because the vendor bytes are zero.
    EXPECT_FALSE(ParseBeginIdentity(Padded({0xAA, 0x10, 0, 0, 0, 0, 0, 0x55}, 64), pid));
}

// A vendor interface with 64-byte input and output reports and no report ids.
const Bytes kVendorDescriptor = {
    0x06, 0x60, 0xFF,                                                             // usage page 0xFF60
    0x09, 0x61,                                                                   // usage 0x61
    0xA1, 0x01,                                                                   // collection (application)
    0x09, 0x62, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x95, 0x40, 0x75, 0x08, 0x81, 0x02, // input 64 x 8
    0x09, 0x63, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x95, 0x40, 0x75, 0x08, 0x91, 0x02, // output 64 x 8
    0xC0,
};

// Count 0x40 times 8 bits is 64 bytes, and one more is added for the id even though the descriptor
// declares no report ids.
TEST(ReportDescriptor, VendorCollectionLengthsCountTheIdByte) {
    size_t in = 0, out = 0;
    ASSERT_TRUE(ReportLengthsFromDescriptor(kVendorDescriptor, 0xFF60, 0x61, in, out));
    EXPECT_EQ(in, 65u);
    EXPECT_EQ(out, 65u);
}

// Both collections declare report ids, and the id byte still counts only once: 32 + 1 = 33 and 8 +
// 1 = 9.
TEST(ReportDescriptor, PicksTheRequestedCollectionAndCountsReportIds) {
    // A boot keyboard collection (8-byte input) with report id 1, then a 32-byte vendor
    // collection with report id 2.
    const Bytes descriptor = {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08,
        0x81, 0x02, 0xC0, 0x06, 0x60, 0xFF, 0x09, 0x61, 0xA1, 0x01, 0x85, 0x02,
        0x75, 0x08, 0x95, 0x20, 0x81, 0x02, 0x95, 0x20, 0x91, 0x02, 0xC0,
    };
    size_t in = 0, out = 0;
    ASSERT_TRUE(ReportLengthsFromDescriptor(descriptor, 0xFF60, 0x61, in, out));
    EXPECT_EQ(in, 33u);
    EXPECT_EQ(out, 33u);
    ASSERT_TRUE(ReportLengthsFromDescriptor(descriptor, 0x0001, 0x06, in, out));
    EXPECT_EQ(in, 9u);
    // out still held 33 from the call before, so a collection without output reports has to set it
    // to 0.
    EXPECT_EQ(out, 0u);
}

// A failed parse returns false but still sets both lengths to 65, so the caller has a usable size
// either way.
TEST(ReportDescriptor, MalformedOrEmptyFallsBackTo65) {
    size_t in = 0, out = 0;
    EXPECT_FALSE(ReportLengthsFromDescriptor({}, 0xFF60, 0x61, in, out));
    EXPECT_EQ(in, 65u);
    EXPECT_EQ(out, 65u);
    const Bytes truncated = {0x06, 0x60}; // item says two data bytes, one is there
    EXPECT_FALSE(ReportLengthsFromDescriptor(truncated, 0xFF60, 0x61, in, out));
    EXPECT_EQ(in, 65u);
    // A lone end-of-collection item with nothing open.
    const Bytes unbalanced = {0xC0};
    EXPECT_FALSE(ReportLengthsFromDescriptor(unbalanced, 0xFF60, 0x61, in, out));
}

TEST(HidapiBackend, EnumeratesWithoutDevicesAndFailsToOpenMissingNode) {
    std::unique_ptr<HidBackend> backend = CreateHidapiBackend();
    const std::vector<HidDeviceInfo> devices = backend->Enumerate();
    // With no devices attached the list may be empty and the loop checks nothing; what counts then
    // is that enumeration returns.
    for (const HidDeviceInfo& info : devices)
        EXPECT_FALSE(info.path.empty());
    std::string error;
    OpenFault fault = OpenFault::None;
    // A failed open reports in three ways: a null pointer, a message and a fault that is no longer
    // None.
    EXPECT_EQ(backend->Open("/dev/hidraw-kivo-missing", &error, &fault), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fault, OpenFault::Other);
}

} // namespace
} // namespace kivo
