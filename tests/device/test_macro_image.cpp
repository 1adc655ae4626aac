// The macro area image against literal bytes, and its upload on the virtual keyboard.
#include "device/protocol/MacroImageCodec.h"
#include "device/protocol/MacroProtocol.h"

#include "SimFixture.h"
#include "catalog/KeyCodes.h"

#include <gtest/gtest.h>

namespace kivo::protocol {
namespace {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<MacroStepRecord>;

// value is a virtual-key code for keys, a button number for mouse buttons and the length in
// milliseconds for a pause. The wheel steps below have value 0 for both directions, so only desc
// tells them apart.
MacroStepRecord Step(int type, int value, int delay, std::string desc = {}) {
    MacroStepRecord step;
    step.type = type;
    step.value = value;
    step.delay_time = delay;
    step.desc = std::move(desc);
    return step;
}

// "A" pressed and released 50 ms later.
Steps TapA() {
    // A step's delay counts from that step to the next one. The 50 on the press therefore ends up
    // in the release action, and the 10 on the last step has nothing to delay and is not sent.
    return {Step(kStepKeyDown, 0x41, 50), Step(kStepKeyUp, 0x41, 10)};
}

// The image is an 8-byte header with the total size at byte 2 and the macro count at byte 4, then
// a 16-bit offset per macro, then the blocks. A block takes 4 bytes for its action count and 4 per
// action, so one tap gives 8 + 2 + 4 + 8 = 22 bytes.
TEST(MacroImage, OneMacro) {
    const std::vector<Steps> macros = {TapA()};
    const MacroImage image = BuildMacroImage(macros, 4096);
    EXPECT_EQ(image.bytes, (Bytes{0xAA, 0x55, 0x16, 0x00, 0x01, 0x00, 0x00, 0x00, // header, 22 bytes
                                  0x0A, 0x00,                                     // block at 10
                                  0x02, 0x00, 0x00, 0x00,                         // two actions
                                  0x00, 0x00, 0x04, 0x81,                         // A down at once
                                  0x32, 0x00, 0x04, 0x01}));                      // A up after 50 ms
    EXPECT_TRUE(image.leftOut.empty());
    EXPECT_EQ(image.wantedBytes, 22u);
}

// Offsets count from the start of the image. The table ends at 8 + 10 x 2 = 28, where the first
// block starts; each tap block takes 12 bytes, which gives 28, 40, 52 and a total of 64. Offset 0
// would point at the header, so it can stand for a macro without a block while the later ones keep
// their numbers.
TEST(MacroImage, TenMacrosKeepListPositionsAndEmptyOnesGetOffsetZero) {
    std::vector<Steps> macros(10);
    macros[0] = TapA();
    macros[3] = {Step(kStepKeyDown, 0xA0, 10), Step(kStepKeyUp, 0xA0, 10)}; // left Shift
    // The labels start with a UTF-8 down or up arrow, and the steps must still come out as the
    // right button.
    macros[9] = {Step(kStepMouseDown, kMouseButtonRight, 20, "\xE2\x86\x93  MouseR"),
                 Step(kStepMouseUp, kMouseButtonRight, 10, "\xE2\x86\x91  MouseR")};
    const MacroImage image = BuildMacroImage(macros, 4096);
    const Bytes expected = {
        0xAA, 0x55, 0x40, 0x00, 0x0A, 0x00, 0x00, 0x00,                         // 64 bytes, ten macros
        0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,             // offsets 28, 0, 0, 40, 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00,             // 0, 0, 0, 0, 52
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x81, 0x32, 0x00, 0x04, 0x01, // M1
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x82, 0x0A, 0x00, 0x02, 0x02, // M4: Shift bit
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x83, 0x14, 0x00, 0x02, 0x03, // M10: right button
    };
    EXPECT_EQ(image.bytes, expected);
}

TEST(MacroImage, ThreeMacrosWithAnEmptyMiddleOne) {
    const std::vector<Steps> macros = {TapA(), {}, TapA()};
    const MacroImage image = BuildMacroImage(macros, 4096);
    ASSERT_GE(image.bytes.size(), 14u);
    // The table ends at 8 + 3 x 2 = 14. The empty macro takes no space, so the third block follows
    // the first directly at 14 + 12 = 26, and the image ends at 38.
    EXPECT_EQ(Bytes(image.bytes.begin() + 8, image.bytes.begin() + 14), (Bytes{14, 0, 0, 0, 26, 0}));
    EXPECT_EQ(image.bytes.size(), 38u);
}

// An action is listed as delay, code, kind. For keys, modifiers and buttons the kind is 1, 2 or 3,
// with 0x80 added for a press. skipped counts the steps that could not be turned into an action;
// pauses are not among them.
struct ActionCase {
    const char* name;
    Steps steps;
    std::vector<MacroAction> actions;
    int skipped = 0;
};

// The delay of an action is all the time gathered since the previous action. In the first row that
// is 30 + 200 + 5 = 235: a pause adds its value, and its own delay of 10 is ignored. Skipped steps
// still add their delays, 10 + 7 + 3 + 2 = 22, so the rest of the macro keeps its timing. The sum
// must fit 16 bits, so 70000 is capped at 65535.
TEST(MacroImage, ActionsFromSteps) {
    // Whatever is still held at the end is released in reverse order, so no key stays down after
    // playback. The first added release waits for the last step's delay and the others follow at
    // once. The wheel has nothing to release; its two directions differ in the last byte of the
    // second action, 0x01 for up and 0xFF for down.
    const ActionCase cases[] = {
        {"pauses add to the next action's delay; a pause's own delay is not used",
         {Step(kStepKeyDown, 0x41, 30), Step(kStepPause, 200, 10, "200 ms"), Step(kStepPause, 5, 10),
          Step(kStepKeyUp, 0x41, 10)},
         {{0, 0x04, 0x81}, {235, 0x04, 0x01}}},
        {"a long delay is capped at 65535 ms",
         {Step(kStepKeyDown, 0x41, 60000), Step(kStepPause, 10000, 10), Step(kStepKeyUp, 0x41, 10)},
         {{0, 0x04, 0x81}, {0xFFFF, 0x04, 0x01}}},
        {"a missing release is appended with the last step's delay",
         {Step(kStepKeyDown, 0x41, 40)},
         {{0, 0x04, 0x81}, {40, 0x04, 0x01}}},
        {"a chord left open is released latest press first",
         {Step(kStepKeyDown, 0xA2, 10), Step(kStepKeyDown, 0xA0, 10), Step(kStepKeyDown, 0x7A, 25),
          Step(kStepMouseDown, kMouseButtonLeft, 10, "MouseL")},
         {{0, 0x01, 0x82},
          {10, 0x02, 0x82},
          {10, 0x44, 0x81},
          {25, 0x01, 0x83},
          {10, 0x01, 0x03},
          {0, 0x44, 0x01},
          {0, 0x02, 0x02},
          {0, 0x01, 0x02}}},
        {"the wheel is sent as 0x44 and never held",
         {Step(kStepMouseDown, 0, 10, "Scroll Up"), Step(kStepMouseUp, 0, 10, "Scroll Up"),
          Step(kStepMouseDown, 0, 10, "Scroll Down"), Step(kStepMouseUp, 0, 10, "Scroll Down")},
         {{0, 0x44, 0x07}, {10, 0x44, 0x01}, {10, 0x44, 0x07}, {10, 0x44, 0xFF}}},
        {"unknown kinds, keys without a usage and odd buttons are skipped, keeping their time",
         {Step(kStepKeyDown, 0x41, 10), Step(kStepMouseAction3, 1, 7), Step(kStepKeyDown, 0xFF, 3),
          Step(kStepMouseDown, 3, 2, "MouseL"), Step(kStepKeyUp, 0x41, 10)},
         {{0, 0x04, 0x81}, {22, 0x04, 0x01}},
         3},
        {"the generic Shift plays as left Shift",
         {Step(kStepKeyDown, 0x10, 10), Step(kStepKeyUp, 0x10, 10)},
         {{0, 0x02, 0x82}, {10, 0x02, 0x02}}},
        {"nothing but pauses gives no actions", {Step(kStepPause, 100, 10)}, {}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that the count is set even when nothing was skipped.
        int skipped = -1;
        EXPECT_EQ(MacroActions(c.steps, &skipped), c.actions);
        EXPECT_EQ(skipped, c.skipped);
    }
}

// A macro of 250 taps is 4 + 2000 bytes; with one macro the image wants 10 + 2004.
std::vector<Steps> BigMacroThenTap(int taps) {
    // Each tap is two actions of 4 bytes, so the size grows by 8 per tap.
    Steps big;
    for (int i = 0; i < taps; ++i) {
        big.push_back(Step(kStepKeyDown, 0x41, 10));
        big.push_back(Step(kStepKeyUp, 0x41, 10));
    }
    // The big macro is index 0 and the small one index 1; the tests below check leftOut and the
    // offset table by these positions.
    return {big, TapA()};
}

TEST(MacroImage, AnAreaThatIsExactlyFullTakesEverything) {
    const std::vector<Steps> macros = BigMacroThenTap(250);
    // 8 + 4 + (4 + 2000) + (4 + 8) = 2028
    const MacroImage image = BuildMacroImage(macros, 2028);
    EXPECT_EQ(image.wantedBytes, 2028u);
    EXPECT_EQ(image.bytes.size(), 2028u);
    // 0x07EC is 2028, the total. The offsets that follow are 12, just behind the two table
    // entries, and 0x07E0 = 2016, which is 12 + 2004.
    EXPECT_EQ(Bytes(image.bytes.begin() + 2, image.bytes.begin() + 4), (Bytes{0xEC, 0x07}));
    EXPECT_EQ(Bytes(image.bytes.begin() + 8, image.bytes.begin() + 12), (Bytes{0x0C, 0x00, 0xE0, 0x07}));
    EXPECT_TRUE(image.leftOut.empty());
}

TEST(MacroImage, OneByteOverLeavesTheLastMacroOutWhole) {
    const std::vector<Steps> macros = BigMacroThenTap(250);
    const MacroImage image = BuildMacroImage(macros, 2027);
    // leftOut holds list indexes, not sizes.
    EXPECT_EQ(image.leftOut, std::vector<int>{1});
    ASSERT_EQ(image.bytes.size(), 2016u) << "no part of the second macro is sent";
    EXPECT_EQ(Bytes(image.bytes.begin() + 2, image.bytes.begin() + 4), (Bytes{0xE0, 0x07}));
    // The table keeps an entry for the macro that was left out, with offset 0 as for an empty one,
    // so the first block still starts at 12.
    EXPECT_EQ(Bytes(image.bytes.begin() + 8, image.bytes.begin() + 12), (Bytes{0x0C, 0x00, 0x00, 0x00}));
}

// Each macro is tried against the room that is left, and one that does not fit does not end the
// search. The table takes 12 bytes, the 2004-byte block is passed over, and the 12-byte tap
// follows at offset 12 for a total of 24.
TEST(MacroImage, ALaterSmallMacroStillFitsAfterABigOneIsLeftOut) {
    std::vector<Steps> macros = BigMacroThenTap(250);
    const MacroImage image = BuildMacroImage(macros, 100);
    EXPECT_EQ(image.leftOut, std::vector<int>{0});
    EXPECT_EQ(image.bytes.size(), 24u);
    EXPECT_EQ(Bytes(image.bytes.begin() + 8, image.bytes.begin() + 12), (Bytes{0x00, 0x00, 0x0C, 0x00}));
}

TEST(MacroImage, AnAreaTooSmallForTheTableSendsNothing) {
    const std::vector<Steps> macros = {TapA(), {}};
    const MacroImage image = BuildMacroImage(macros, 0);
    EXPECT_TRUE(image.bytes.empty());
    // The empty second macro is not listed, because leaving it out loses nothing.
    EXPECT_EQ(image.leftOut, std::vector<int>{0});
}

// 10 bytes of header and table, 4 for the count and 3000 actions of 4 bytes make 12014, well
// inside an area of 65280 bytes.
TEST(MacroImage, LargeAreasAreBuiltBeyondTheOldFixedBuffer) {
    Steps big;
    for (int i = 0; i < 1500; ++i) {
        big.push_back(Step(kStepKeyDown, 0x41, 10));
        big.push_back(Step(kStepKeyUp, 0x41, 10));
    }
    const std::vector<Steps> macros = {big};
    const MacroImage image = BuildMacroImage(macros, 255 * 256);
    EXPECT_EQ(image.bytes.size(), 10u + 4u + 12000u);
    EXPECT_TRUE(image.leftOut.empty());
}

class MacroUpload : public test::SimFixture {};

TEST_F(MacroUpload, PagesFollowTheReportLengthOnA32ByteLink) {
    sim::PlugOptions small;
    // 33 counts the report id, which leaves 32 payload bytes; with 8 header bytes there is room
    // for 24 bytes of data.
    small.reportLength = 33;
    const std::string node = PlugNew(101, sim::kSimCable, small);
    Discover(101);
    Bytes image(60);
    // Counting from 1 makes every byte different and none zero, so neither padding nor a page from
    // the wrong place can pass for image data.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(UploadMacroImage(manager, image));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 5u) << "begin, three pages, end";
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 3), (Bytes{0x00, 0xAA, 0x10}));
    // Offset and length of each page: 60 bytes split into 24, 24 and 12.
    const uint8_t pages[3][2] = {{0, 24}, {24, 24}, {48, 12}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Bytes& report = sent[i + 1];
        ASSERT_EQ(report.size(), 33u);
        // Nine bytes are the report id and the page header; the data starts at index 9, where the
        // value is the page's offset plus one because of the fill above.
        EXPECT_EQ(Bytes(report.begin(), report.begin() + 9),
                  (Bytes{0x00, 0xAA, 0x2D, pages[i][0], 0x00, pages[i][1], 0, 0, 0}));
        EXPECT_EQ(report[9], pages[i][0] + 1);
    }
    EXPECT_EQ(Bytes(sent[4].begin(), sent[4].begin() + 3), (Bytes{0x00, 0xAA, 0x11}));
    // The reports alone do not prove that the pages join up, so the stored area is compared with
    // the image as well.
    sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& keyboard) {
        EXPECT_EQ(Bytes(keyboard.macroArea.begin(), keyboard.macroArea.begin() + 60), image)
            << "every byte arrives, none lost to a page larger than the report";
    });
}

TEST_F(MacroUpload, CableGoesIn56BytePages) {
    const std::string node = PlugNew(101, sim::kSimCable);
    Discover(101);
    const Bytes image(100, 0x5A);
    ASSERT_TRUE(UploadMacroImage(manager, image));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 4u);
    // Index 0 of the log is the begin command, so the pages are entries 1 and 2. Byte 5 of a
    // report is the page length and byte 3 the low byte of its offset: 100 bytes go as 56 at
    // offset 0 and 44 at offset 56.
    EXPECT_EQ(sent[1][5], 56);
    EXPECT_EQ(sent[2][5], 44);
    EXPECT_EQ(sent[2][3], 56);
}

TEST(MacroPages, ShortPagesOnTheReceiverAndSmallReportsAndAnEmptyLastPageAfterAFullOne) {
    struct Case {
        const char* name;
        int link;
        size_t reportLength;
        size_t total;
        std::vector<Page> pages;
    };
    const Case cases[] = {
        {"receiver, 100 bytes", 1, 65, 100, {{0, 24}, {24, 24}, {48, 24}, {72, 24}, {96, 4}}},
        {"receiver, exactly two pages", 1, 65, 48, {{0, 24}, {24, 24}, {48, 0}}},
        {"cable, 100 bytes", 0, 65, 100, {{0, 56}, {56, 44}}},
        {"cable, exactly two pages", 0, 65, 112, {{0, 56}, {56, 56}, {112, 0}}},
        {"bluetooth, 32-byte reports", 2, 33, 24, {{0, 24}, {24, 0}}},
        {"less than a page", 0, 65, 3, {{0, 3}}},
        {"nothing", 1, 65, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanMacroPages(c.total, MacroPageSize(c.link, c.reportLength)), c.pages);
    }
}

TEST_F(MacroUpload, ReceiverGoesIn24BytePagesEndingWithAnEmptyPage) {
    const std::string node = PlugNew(101, sim::kSimReceiver);
    Discover(101);
    Bytes image(48);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0x80 + i);
    ASSERT_TRUE(UploadMacroImage(manager, image));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 5u) << "begin, 24 + 24 + an empty page, end";
    const uint8_t pages[3][2] = {{0, 24}, {24, 24}, {48, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bytes(sent[i + 1].begin(), sent[i + 1].begin() + 6),
                  (Bytes{0x00, 0xAA, 0x2D, pages[i][0], 0x00, pages[i][1]}));
    }
    EXPECT_EQ(sent[3][9], 0) << "the empty page carries no data";
    EXPECT_EQ(Bytes(sent[4].begin(), sent[4].begin() + 3), (Bytes{0x00, 0xAA, 0x11}));
    sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& keyboard) {
        EXPECT_EQ(Bytes(keyboard.macroArea.begin(), keyboard.macroArea.begin() + 48), image);
    });
}

TEST_F(MacroUpload, NothingToSendOrNoKeyboardFails) {
    // This call has to come before PlugNew. Once a keyboard is connected, the second failure can
    // only come from the empty image.
    EXPECT_FALSE(UploadMacroImage(manager, Bytes(20, 1))) << "no keyboard";
    PlugNew(101, sim::kSimCable);
    Discover(101);
    EXPECT_FALSE(UploadMacroImage(manager, Bytes{}));
}

} // namespace
} // namespace kivo::protocol
