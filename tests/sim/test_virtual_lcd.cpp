// The virtual screen, request by request with literal bytes: what it accepts, what it refuses,
// and that a slot changes only with a commit that checks out.
#include "sim/VirtualKeyboard.h"

#include <gtest/gtest.h>

namespace kivo::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// The default size is one whole frame without the leading byte that a HID handle expects.
Bytes Padded(Bytes head, size_t size = 64) {
    head.resize(size, 0);
    return head;
}

// Puts the data after the 8 header bytes and its count in byte 4. More than 56 bytes would be cut
// by Padded while the count still named them all.
Bytes Request(uint8_t command, size_t offset, const Bytes& data) {
    Bytes request = {0xAA, command, uint8_t(offset & 0xFF), uint8_t(offset >> 8), uint8_t(data.size()), 0,
                     0,    0};
    request.insert(request.end(), data.begin(), data.end());
    return Padded(request);
}

// Frames of a 4 x 2 screen: 16 bytes. CRC-32 values worked out with Python's zlib.crc32.
const Bytes kFrame0 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; // CRC 0xCECEE288
// Two bytes per pixel make 4 * 2 * 2 = 16 bytes for a frame.
const Bytes kFrame1 = Bytes(16, 0xFF);                                        // CRC 0x3FB3C61A
// Header layout, low bytes first: frame index in bytes 0 and 1, delay in 2 and 3, CRC in 4 to 7.
// 0x0064 is 100, and 0xCECEE288 is sent as 88 E2 CE CE.
const Bytes kHeader0 = {0x00, 0x00, 0x64, 0x00, 0x88, 0xE2, 0xCE, 0xCE};      // frame 0, 100 ms
const Bytes kHeader1 = {0x01, 0x00, 0x32, 0x00, 0x1A, 0xC6, 0xB3, 0x3F};      // frame 1, 50 ms

// Holds a model 160 keyboard whose screen is shrunk so that a whole frame fits into one request.
// Slot 0 starts with a known animation, which lets a test see whether an upload replaced it or
// left it alone.
class VirtualLcdTest : public ::testing::Test {
public: // the case tables arrange through these
    VirtualLcdTest() : kb(*FindModel(160), BuiltInFactoryData(*FindModel(160))) {
        kb.lcd->width = 4;
        kb.lcd->height = 2;
        // The limit is small so that a begin with 4 frames is already one too many.
        kb.lcd->capacity = 3;
        kb.lcd->SetSlot(0, {{Bytes(16, 0x11), 200}}); // the old animation
    }
    // Returns the whole 64-byte reply, so reply data starts at index 8. The refusal status is not
    // a failure here; callers compare it themselves.
    Bytes Send(uint8_t command, size_t offset = 0, const Bytes& data = {}) {
        auto reply = kb.Handle(Request(command, offset, data), 64);
        EXPECT_TRUE(reply.has_value());
        return reply ? *reply : Bytes{};
    }
    uint8_t Status(uint8_t command, size_t offset = 0, const Bytes& data = {}) {
        return Send(command, offset, data)[7];
    }
    // Begin, both headers and all pages of the two frames (8-byte pages).
    void SendTwoFrames() {
        // The data is the slot number followed by the frame count, low byte first: slot 0, 2
        // frames.
        ASSERT_EQ(Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
        ASSERT_EQ(Status(0x42, 0, kHeader0), 0x55);
        ASSERT_EQ(Status(0x43, 0, Bytes(kFrame0.begin(), kFrame0.begin() + 8)), 0x55);
        ASSERT_EQ(Status(0x43, 8, Bytes(kFrame0.begin() + 8, kFrame0.end())), 0x55);
        // This header is accepted only because all 16 bytes of frame 0 have arrived. Page offsets
        // count within the current frame, so the next page starts at 0 again.
        ASSERT_EQ(Status(0x42, 0, kHeader1), 0x55);
        ASSERT_EQ(Status(0x43, 0, kFrame1), 0x55);
    }
    // Must equal the animation the constructor puts into slot 0, as tests compare the slot with
    // it.
    const VirtualLcd::Animation kOld = {{Bytes(16, 0x11), 200}};
    VirtualKeyboard kb;
};

TEST_F(VirtualLcdTest, CapabilityOfTheK68ScreenAndRefusalWithoutAScreen) {
    // A separate keyboard is needed because the fixture has changed the size and capacity of its
    // own screen.
    VirtualKeyboard k68(*FindModel(160), BuiltInFactoryData(*FindModel(160)));
    EXPECT_EQ(*k68.Handle(Request(0x40, 0, {}), 64),
              Padded({0xAA, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0xF0, 0x00, 0x87,
                      0x00, 0x01, 0x01, 0x00, 0x01, 0x14, 0x00, 0xE8, 0x03, 0x01, 0x00}));
    EXPECT_EQ(k68.info[38], 1) << "the information block names the screen";

    VirtualKeyboard k87(*FindModel(101), BuiltInFactoryData(*FindModel(101)));
    // Without a screen each command from 0x40 to 0x46 is answered with 0x0F, not met with silence.
    for (uint8_t command = 0x40; command <= 0x46; ++command) {
        SCOPED_TRACE(command);
        EXPECT_EQ((*k87.Handle(Request(command, 0, {0}), 64))[7], 0x0F);
    }
}

TEST_F(VirtualLcdTest, CommitReplacesTheSlotAndPagesAreEchoed) {
    ASSERT_EQ(Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
    ASSERT_EQ(Status(0x42, 0, kHeader0), 0x55);
    // The reply to a page repeats its data as well as the header, so a sender can compare what was
    // received.
    const Bytes page = Send(0x43, 0, Bytes(kFrame0.begin(), kFrame0.begin() + 8));
    EXPECT_EQ(page, Padded({0xAA, 0x43, 0x00, 0x00, 0x08, 0x00, 0x00, 0x55, 0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(Status(0x43, 8, Bytes(kFrame0.begin() + 8, kFrame0.end())), 0x55);
    ASSERT_EQ(Status(0x42, 0, kHeader1), 0x55);
    ASSERT_EQ(Status(0x43, 0, kFrame1), 0x55);
    // Both frames are complete by now, yet the slot still holds the old animation: the upload is
    // kept apart until the commit.
    EXPECT_EQ(kb.lcd->Slot(0), kOld) << "nothing changes before the commit";

    EXPECT_EQ(Send(0x44, 0, {0x00}),
              Padded({0xAA, 0x44, 0x00, 0x00, 0x01, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00}));
    const VirtualLcd::Animation expected = {{kFrame0, 100}, {kFrame1, 50}};
    // The delays of 100 and 50 come from the headers, so this checks the header values along with
    // the pixels.
    EXPECT_EQ(kb.lcd->Slot(0), expected);
    EXPECT_FALSE(kb.lcd->UploadOpen());
}

TEST_F(VirtualLcdTest, RefusedCommitKeepsTheOldAnimation) {
    struct Row {
        const char* name;
        // Receives the fixture as an argument, since the lambdas in the table capture nothing.
        std::function<void(VirtualLcdTest&)> arrange;
        Bytes commit;   // data of the commit
        Bytes expected; // reply data bytes 0-2 (status 0x0F)
    };
    // The first expected byte is the reason: 1 when no upload is open for that slot, 2 when a
    // frame is incomplete, 3 when a CRC differs. The next two hold the index of the frame
    // concerned, low byte first, so 02 01 00 means frame 1 is incomplete.
    const Row rows[] = {
        {"nothing open", [](VirtualLcdTest&) {}, {0x00}, {0x01, 0x00, 0x00}},
        {"another slot", [](VirtualLcdTest& t) { t.SendTwoFrames(); }, {0x01}, {0x01, 0x00, 0x00}},
        {"second frame short",
         [](VirtualLcdTest& t) {
             ASSERT_EQ(t.Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
             ASSERT_EQ(t.Status(0x42, 0, kHeader0), 0x55);
             ASSERT_EQ(t.Status(0x43, 0, kFrame0), 0x55);
             ASSERT_EQ(t.Status(0x42, 0, kHeader1), 0x55);
             // Only 8 of the 16 bytes are sent. The page itself is accepted, and the shortage
             // comes to light at the commit.
             ASSERT_EQ(t.Status(0x43, 0, Bytes(8, 0xFF)), 0x55);
         },
         {0x00},
         {0x02, 0x01, 0x00}},
        {"second frame never started",
         [](VirtualLcdTest& t) {
             ASSERT_EQ(t.Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
             ASSERT_EQ(t.Status(0x42, 0, kHeader0), 0x55);
             ASSERT_EQ(t.Status(0x43, 0, kFrame0), 0x55);
         },
         {0x00},
         {0x02, 0x01, 0x00}},
        {"second frame does not match its CRC",
         [](VirtualLcdTest& t) {
             ASSERT_EQ(t.Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
             ASSERT_EQ(t.Status(0x42, 0, kHeader0), 0x55);
             ASSERT_EQ(t.Status(0x43, 0, kFrame0), 0x55);
             ASSERT_EQ(t.Status(0x42, 0, kHeader1), 0x55);
             Bytes damaged = kFrame1;
             // One changed byte at the end keeps the length right, so only the CRC can reveal it.
             damaged[15] = 0xFE;
             ASSERT_EQ(t.Status(0x43, 0, damaged), 0x55);
         },
         {0x00},
         {0x03, 0x01, 0x00}},
        {"aborted",
         [](VirtualLcdTest& t) {
             t.SendTwoFrames();
             ASSERT_EQ(t.Status(0x46), 0x55);
         },
         {0x00},
         {0x01, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one keyboard, so the slot is put back first and a change made by one row
        // cannot affect the next.
        kb.lcd->SetSlot(0, kOld);
        row.arrange(*this);
        const Bytes reply = Send(0x44, 0, row.commit);
        EXPECT_EQ(reply[7], 0x0F);
        EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 11), row.expected);
        EXPECT_EQ(kb.lcd->Slot(0), kOld);
        EXPECT_FALSE(kb.lcd->UploadOpen()) << "a refused commit drops the upload";
    }
}

TEST_F(VirtualLcdTest, RequestsOutOfTurnAreRefused) {
    struct Row {
        const char* name;
        bool begun; // after begin (slot 0, 2 frames) and header 0
        uint8_t command;
        size_t offset;
        Bytes data;
    };
    // The values lie just outside the limits: 4 frames against a capacity of 3, delays of 0x0013 =
    // 19 and 0x03E9 = 1001 against a range of 20 to 1000, and 17 bytes for a 16-byte frame. The
    // gap row starts at offset 8 when no byte of the frame has arrived.
    const Row rows[] = {
        {"begin of a slot that does not exist", false, 0x41, 0, {0x01, 0x01, 0x00}},
        {"begin beyond the capacity", false, 0x41, 0, {0x00, 0x04, 0x00}},
        {"header without begin", false, 0x42, 0, kHeader0},
        {"data without begin", false, 0x43, 0, kFrame0},
        {"header skipping a frame", true, 0x42, 0, {0x02, 0x00, 0x64, 0x00, 0, 0, 0, 0}},
        {"next header before the frame is whole", true, 0x42, 0, kHeader1},
        {"delay below the range", true, 0x42, 0, {0x00, 0x00, 0x13, 0x00, 0, 0, 0, 0}},
        {"delay above the range", true, 0x42, 0, {0x00, 0x00, 0xE9, 0x03, 0, 0, 0, 0}},
        {"page leaving a gap", true, 0x43, 8, Bytes(8, 1)},
        {"page beyond the frame", true, 0x43, 0, Bytes(17, 1)},
        {"show of a slot that does not exist", false, 0x45, 0, {0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what the previous row left open. An abort succeeds with nothing open too, as the
        // first row needs.
        ASSERT_EQ(Status(0x46), 0x55);
        if (row.begun) {
            ASSERT_EQ(Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
            ASSERT_EQ(Status(0x42, 0, kHeader0), 0x55);
        }
        EXPECT_EQ(Status(row.command, row.offset, row.data), 0x0F);
    }
}

TEST_F(VirtualLcdTest, RepeatedPagesAndHeadersAreTakenAgain) {
    // A lost reply makes the program send the same page or header again.
    ASSERT_EQ(Status(0x41, 0, {0x00, 0x02, 0x00}), 0x55);
    ASSERT_EQ(Status(0x42, 0, kHeader0), 0x55);
    // These bytes are wrong for frame 0 on purpose; if the repeated header did not discard them,
    // the offsets or the CRC would no longer fit.
    ASSERT_EQ(Status(0x43, 0, Bytes(8, 0xAB)), 0x55);
    ASSERT_EQ(Status(0x42, 0, kHeader0), 0x55) << "the frame starts over";
    ASSERT_EQ(Status(0x43, 0, Bytes(kFrame0.begin(), kFrame0.begin() + 8)), 0x55);
    // The same page again must not count as new data: the following page still continues at offset
    // 8.
    ASSERT_EQ(Status(0x43, 0, Bytes(kFrame0.begin(), kFrame0.begin() + 8)), 0x55);
    ASSERT_EQ(Status(0x43, 8, Bytes(kFrame0.begin() + 8, kFrame0.end())), 0x55);
    ASSERT_EQ(Status(0x42, 0, kHeader1), 0x55);
    ASSERT_EQ(Status(0x43, 0, kFrame1), 0x55);
    // The commit compares the CRC of both frames, so success shows that the repeats left the
    // content right.
    EXPECT_EQ(Send(0x44, 0, {0x00})[7], 0x55);
}

TEST_F(VirtualLcdTest, EmptyUploadEmptiesTheSlot) {
    // A frame count of 0 is allowed, and the commit can follow at once with no header or page.
    ASSERT_EQ(Status(0x41, 0, {0x00, 0x00, 0x00}), 0x55);
    EXPECT_EQ(Send(0x44, 0, {0x00})[7], 0x55);
    EXPECT_TRUE(kb.lcd->Slot(0).empty());
    // With no frame to show the index is -1, so a caller must check it before using it.
    EXPECT_EQ(kb.lcd->FrameIndexAfter(milliseconds(500)), -1);
}

TEST_F(VirtualLcdTest, ScreenPlaysEachFrameForItsDelay) {
    SendTwoFrames();
    ASSERT_EQ(Send(0x44, 0, {0x00})[7], 0x55);
    struct Row {
        int elapsed;
        int frame;
    };
    // The two delays add up to a cycle of 150 ms. A frame ends just before its delay is over: 99
    // still shows frame 0 and 100 shows frame 1. Seven cycles end at 1050, which shows frame 0
    // again, and 1150 is 100 ms into the eighth, so frame 1.
    for (const Row row : {Row{0, 0}, {99, 0}, {100, 1}, {149, 1}, {150, 0}, {1050, 0}, {1150, 1}}) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_EQ(kb.lcd->FrameIndexAfter(milliseconds(row.elapsed)), row.frame);
    }
}

} // namespace
} // namespace kivo::sim
