// The screen commands' bytes: requests pinned byte for byte, replies read only when they are
// what they claim to be.
#include "device/protocol/LcdCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Payloads in these tests have no report id in front: 0xAA is byte 0, the command byte 1 and the
// data starts at byte 8. A head longer than size would be cut.
Bytes Padded(Bytes head, size_t size = 64) {
    head.resize(size, 0);
    return head;
}

// The K68 Screen's answer: 240 x 135, RGB565, 1 slot of 256 frames, 20-1000 ms, version 1.
const Bytes kK68Capability = Padded({0xAA, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x55, 0xF0, 0x00, 0x87, 0x00,
                                     0x01, 0x01, 0x00, 0x01, 0x14, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x00, 0x00});

// Byte 4 is the number of data bytes: 3 for begin (slot and 16-bit frame count), 8 for a frame
// header (two 16-bit values and the 32-bit CRC). Values wider than a byte go low byte first, so
// 300 frames, 0x012C, become 2C 01.
TEST(LcdCodecTest, RequestsCarryTheirFieldsAtPinnedOffsets) {
    struct Row {
        const char* name;
        Bytes payload;
        Bytes expected;
    };
    const Row rows[] = {
        {"capability", LcdCapabilityRequest(), {0xAA, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}},
        {"begin slot 0, 30 frames",
         LcdBeginRequest(0, 30),
         {0xAA, 0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x00}},
        {"begin slot 2, 300 frames",
         LcdBeginRequest(2, 300),
         {0xAA, 0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x2C, 0x01}},
        {"header",
         LcdFrameHeaderRequest(0x0102, 80, 0x12345678u),
         {0xAA, 0x42, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x01, 0x50, 0x00, 0x78, 0x56, 0x34, 0x12}},
        {"header, CRC with the top bit set",
         LcdFrameHeaderRequest(0, 1000, 0xCBF43926u),
         {0xAA, 0x42, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x26, 0x39, 0xF4, 0xCB}},
        {"commit", LcdCommitRequest(1), {0xAA, 0x44, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {"show", LcdShowRequest(0), {0xAA, 0x45, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"abort", LcdAbortRequest(), {0xAA, 0x46}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Comparing all 64 bytes also catches a stray value behind the last field.
        EXPECT_EQ(row.payload, Padded(row.expected));
    }
}

TEST(LcdCodecTest, CapabilityIsReadFromAnAcceptedReply) {
    LcdCapability capability;
    ASSERT_TRUE(ParseLcdCapability(kK68Capability, capability));
    // The 16-bit fields are read low byte first: F0 00 is 240, 87 00 is 135, 00 01 is 256 frames,
    // 14 00 is 20 ms and E8 03 is 1000 ms.
    const LcdCapability expected{240, 135, 1, 1, 256, 20, 1000, 1, 0};
    EXPECT_EQ(capability, expected);
    // 240 x 135 pixels at two bytes each.
    EXPECT_EQ(capability.FrameBytes(), 64800u);
}

// Every row spoils one byte of a reply that is otherwise accepted, so a refusal can only come from
// that byte. Height byte 11 set to 1 gives 0x0187 = 391 lines, and 240 x 391 x 2 = 187680 bytes is
// over the 64 KiB limit. Delay byte 17 set to 5 gives 0x0514 = 1300 ms.
TEST(LcdCodecTest, CapabilityThatDescribesNoUsableScreenIsRefused) {
    struct Row {
        const char* name;
        size_t at; // payload byte to change
        uint8_t value;
    };
    const Row rows[] = {
        {"refused (no screen)", 7, 0x0F},
        {"reply to another command", 1, 0x12},
        {"not a frame", 0, 0x00},
        {"width 0", 8, 0x00},
        {"height 0", 10, 0x00},
        {"other pixel format", 12, 0x02},
        {"no slots", 13, 0x00},
        {"capacity 0 (low byte already 0)", 15, 0x00},
        {"frame beyond 64 KiB", 11, 0x01}, // 240 x 391
        {"delays upside down", 17, 0x05},  // shortest 1300 ms > longest 1000
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes reply = kK68Capability;
        reply[row.at] = row.value;
        // The ones differ from the 240, 135 and 256 in the reply, so a parser that fills its
        // output before it has checked everything is caught.
        LcdCapability capability{1, 1, 1, 1, 1, 1, 1, 1, 1};
        const LcdCapability before = capability;
        EXPECT_FALSE(ParseLcdCapability(reply, capability));
        EXPECT_EQ(capability, before) << "left untouched";
    }
    LcdCapability capability;
    // Twenty bytes end just after the longest delay; the version at byte 20 is missing.
    EXPECT_FALSE(ParseLcdCapability(Bytes(kK68Capability.begin(), kK68Capability.begin() + 20), capability))
        << "short reply";
}

// Byte 7 is the status (0x55 accepted, 0x0F refused), byte 8 the result and bytes 9 and 10 the
// frame, low byte first. Accepted goes only with result 0 and refused only with a fault; a
// contradiction counts as no reply, so it can never pass for a finished upload.
TEST(LcdCodecTest, CommitReplyNeedsStatusAndResultToAgree) {
    struct Row {
        const char* name;
        Bytes reply;
        LcdCommitResult result;
        int frame;
    };
    const Row rows[] = {
        {"committed", {0xAA, 0x44, 0, 0, 1, 0, 0, 0x55, 0x00, 0x00, 0x00}, LcdCommitResult::Committed, 0},
        {"CRC of frame 4",
         {0xAA, 0x44, 0, 0, 1, 0, 0, 0x0F, 0x03, 0x04, 0x00},
         LcdCommitResult::CrcMismatch,
         4},
        {"frame 0x0102 short",
         {0xAA, 0x44, 0, 0, 1, 0, 0, 0x0F, 0x02, 0x02, 0x01},
         LcdCommitResult::Incomplete,
         0x0102},
        {"nothing open", {0xAA, 0x44, 0, 0, 1, 0, 0, 0x0F, 0x01, 0x00, 0x00}, LcdCommitResult::NoUpload, 0},
        {"accepted with a fault result",
         {0xAA, 0x44, 0, 0, 1, 0, 0, 0x55, 0x03, 0x00, 0x00},
         LcdCommitResult::NoReply,
         0},
        {"refused without a result",
         {0xAA, 0x44, 0, 0, 1, 0, 0, 0x0F, 0x00, 0x00, 0x00},
         LcdCommitResult::NoReply,
         0},
        {"zeroed reply", Bytes(64, 0), LcdCommitResult::NoReply, 0},
        {"another command", {0xAA, 0x45, 0, 0, 1, 0, 0, 0x55, 0x00, 0x00, 0x00}, LcdCommitResult::NoReply, 0},
        {"short", {0xAA, 0x44, 0, 0, 1, 0, 0, 0x55}, LcdCommitResult::NoReply, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LcdCommitReply reply = ParseLcdCommit(row.reply);
        EXPECT_EQ(reply.result, row.result);
        // Without a valid result the frame number has no meaning, so it is not compared.
        if (row.result != LcdCommitResult::NoReply) {
            EXPECT_EQ(reply.frame, row.frame);
        }
    }
}

TEST(LcdCodecTest, FrameCrcIsZlibsCrc32) {
    const std::string check = "123456789"; // the CRC-32 check value
    EXPECT_EQ(LcdFrameCrc({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    // The CRC-32 of no data is 0; an empty span must give that value too.
    EXPECT_EQ(LcdFrameCrc({}), 0u);
    const Bytes black(64800, 0);
    Bytes onePixel = black;
    // 64799 is the last index of a 240 x 135 frame at two bytes per pixel. A CRC that stopped one
    // byte early would give the same value for both frames.
    onePixel[64799] = 1;
    EXPECT_NE(LcdFrameCrc(black), LcdFrameCrc(onePixel)) << "the last byte counts";
}

// A delay outside the range is moved to the nearer end instead of being refused: 0 becomes 20 and
// 5000 becomes 1000, while 80 lies inside and stays.
TEST(LcdCodecTest, DelaysAreLimitedToTheScreensRange) {
    const LcdCapability capability{240, 135, 1, 1, 256, 20, 1000, 1, 0};
    EXPECT_EQ(LcdClampDelay(capability, 0), 20);
    EXPECT_EQ(LcdClampDelay(capability, 80), 80);
    EXPECT_EQ(LcdClampDelay(capability, 5000), 1000);
}

} // namespace
} // namespace kivo::protocol
