// The four exchange styles of DeviceManager against the virtual keyboard, asserting the reports
// on the wire.
#include "device/SimFixture.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <functional>
#include <thread>

namespace kivo::test {
namespace {

using sim::kSimBluetooth;
using sim::kSimCable;
using sim::kSimReceiver;

// Runs DeviceManager against a simulated HID link and compares the reports received by the
// keyboard, the caller's buffer and the recorded pauses with what each style of exchange promises.
// A test plugs a keyboard and calls Discover() for its model first, because the operations fail
// without a selected device. Faults are armed on the node before the exchange that is to meet
// them. Buffers work both ways: they carry the request in and, on success, the reply out. A full
// report of 65 bytes is one id byte, an 8-byte header with command, offset and length, and up to
// 56 data bytes.
class Transport : public SimFixture {
protected:
    // Returns the node, since wire records and faults are addressed by node and not by keyboard
    // number. Report length is a property of the plugged link, so it has to be given here, before
    // discovery.
    std::string Cable(sim::PlugOptions options = {}) {
        const std::string node = PlugNew(101, kSimCable, options);
        Discover(101);
        return node;
    }
    // The number must belong to an existing keyboard: `found` points somewhere only once the
    // callback has run.
    sim::VirtualKeyboard& Firmware(int keyboard) {
        sim::VirtualKeyboard* found = nullptr;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) { found = &kb; });
        return *found; // tests use it between exchanges, from the test thread only
    }
};

// Model 101 is plugged in but 102 is selected, so no device is current. Payload and data have
// valid sizes, which leaves the missing device as the only cause of failure. The empty sleep list
// shows that the check comes before the pacing pause.
TEST_F(Transport, WithoutDeviceEveryOperationFailsAtOnceWithoutIo) {
    const std::string node = PlugNew(101, kSimCable);
    Discover(102); // a model that is not present
    Bytes payload = Padded({0xAA, 0x10}, 64);
    Bytes data(64, 0);
    EXPECT_FALSE(manager.SendRequest(payload));
    EXPECT_FALSE(manager.SendFastRequest(payload));
    EXPECT_FALSE(manager.TransferPages(0x14, data));
    EXPECT_FALSE(manager.TransferPagesChecked(0x34, data));
    EXPECT_TRUE(sim->Wire(node).empty());
    EXPECT_TRUE(Sleeps().empty());
}

// The payload is one byte longer than fits: the id takes the first of the 65 report bytes, so only
// payload[0] to payload[63] travel. The reply comes back without an id byte, which puts its 0x55
// at index 7.
TEST_F(Transport, SendRequestWritesIdZeroAndReturnsTheReply) {
    const std::string node = Cable();
    Bytes payload = Padded({0xAA, 0x10}, 65);
    ASSERT_TRUE(manager.SendRequest(payload));
    EXPECT_EQ(sim->Received(node), std::vector<Bytes>{Padded({0x00, 0xAA, 0x10}, 65)});
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8), (Bytes{0xAA, 0x10, 0, 0, 0, 0, 0, 0x55}));
    EXPECT_EQ(payload[64], 0) << "the spare byte is left alone";
    EXPECT_EQ(Sleeps(), std::vector<int>{2}) << "cable pace";
}

// A 33-byte report has room for 33 - 1 - 8 = 24 data bytes, so the requested length 0x38 (56) goes
// out as 0x18 (24).
TEST_F(Transport, SendRequestCapsTheLengthToTheSmallPage) {
    sim::PlugOptions small;
    small.reportLength = 33;
    const std::string node = Cable(small);
    Bytes payload = Padded({0xAA, 0x31, 0x00, 0x00, 0x38}, 64);
    ASSERT_TRUE(manager.SendRequest(payload));
    EXPECT_EQ(sim->Received(node), std::vector<Bytes>{Padded({0x00, 0xAA, 0x31, 0x00, 0x00, 0x18}, 33)});
    EXPECT_EQ(payload[7], 0x55);
    EXPECT_EQ(payload[40], 0) << "a short reply leaves the rest zero";
}

// Two bytes hold only the start of a header. A device is present here, so the refusal is due to
// the size alone.
TEST_F(Transport, ShortPayloadIsRejected) {
    Cable();
    Bytes payload = {0xAA, 0x10};
    EXPECT_FALSE(manager.SendRequest(payload));
}

// Uses the same 33-byte link as the capping test, but the length byte stays 0x38 and the report is
// still 65 bytes long. A caller of the fast path has to choose a fitting length itself.
TEST_F(Transport, SendFastRequestIsUnpacedUncappedAnd65Bytes) {
    sim::PlugOptions small;
    small.reportLength = 33;
    const std::string node = Cable(small);
    Bytes payload = Padded({0xAA, 0x2D, 0x38, 0x00, 0x38, 0, 0, 0, 0xAA, 0x55}, 64);
    ASSERT_TRUE(manager.SendFastRequest(payload));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Padded({0x00, 0xAA, 0x2D, 0x38, 0x00, 0x38, 0, 0, 0, 0xAA, 0x55}, 65));
    EXPECT_TRUE(Sleeps().empty());
}

// 384 bytes split into six pages of 56 and a last one of 48.
TEST_F(Transport, PagedReadOf384BytesGoesAsSevenPages) {
    const std::string node = Cable();
    Bytes data(384, 0);
    ASSERT_TRUE(manager.TransferPages(0x1A, data));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 7u);
    // Offsets are little-endian byte positions: page 5 starts at 280 = 0x118, sent as 24, 1, and
    // page 6 at 336 = 0x150, sent as 80, 1.
    const uint8_t offsets[7][2] = {{0, 0}, {56, 0}, {112, 0}, {168, 0}, {224, 0}, {24, 1}, {80, 1}};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            Bytes(sent[i].begin(), sent[i].begin() + 9),
            (Bytes{0x00, 0xAA, 0x1A, offsets[i][0], offsets[i][1], uint8_t(i == 6 ? 48 : 56), 0, 0, 0}));
    }
    EXPECT_EQ(data, Firmware(keyboards[0]).keyMaps[0]);
    // Esc at position 0, as the keyboard's own table has it.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{0x10, 0x00, 0x29}));
    // The pause is taken once per transfer, not once per page: seven reports, one sleep.
    EXPECT_EQ(Sleeps(), std::vector<int>{2});
}

// With 24 data bytes per report, 384 bytes need exactly 16 pages. The last starts at 15 * 24 = 360
// = 0x168, sent as 0x68, 0x01, and is a full page of 0x18 bytes.
TEST_F(Transport, SmallReportsPageBy24) {
    sim::PlugOptions small;
    small.reportLength = 33;
    const std::string node = Cable(small);
    Bytes data(384, 0);
    ASSERT_TRUE(manager.TransferPages(0x1A, data));
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(Bytes(sent[15].begin(), sent[15].begin() + 6), (Bytes{0x00, 0xAA, 0x1A, 0x68, 0x01, 0x18}));
    EXPECT_EQ(data, Firmware(keyboards[0]).keyMaps[0]);
}

TEST_F(Transport, PagedWriteStoresAndEchoes) {
    const std::string node = Cable();
    Bytes block(64);
    // Distinct values make a shifted or swapped page visible: the second page starts at index 56
    // and so must begin with 57.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    // Kept apart because the transfer overwrites `block` with the replies; comparing the block
    // with itself would prove nothing.
    const Bytes written = block;
    ASSERT_TRUE(manager.TransferPages(0x15, block));
    EXPECT_EQ(block, written) << "the device echoes what it stored";
    EXPECT_EQ(Firmware(keyboards[0]).settings, written);
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 11),
              (Bytes{0x00, 0xAA, 0x15, 56, 0, 8, 0, 0, 0, 57, 58}));
}

// There is no page to send, so both styles report failure instead of an empty success, and nothing
// reaches the keyboard.
TEST_F(Transport, ZeroLengthTransferFails) {
    const std::string node = Cable();
    Bytes none;
    EXPECT_FALSE(manager.TransferPages(0x14, none));
    EXPECT_FALSE(manager.TransferPagesChecked(0x14, none));
    EXPECT_TRUE(sim->Received(node).empty());
}

TEST_F(Transport, RefusedPagesAreRetriedUpToSixTimes) {
    struct Case {
        const char* name;
        int refusals;
        bool ok;
        size_t reports;
    };
    // The limit counts attempts per page. After five refusals the sixth attempt at page 0 succeeds
    // and page 1 follows, 6 + 1 = 7 reports; after six refusals the transfer ends without page 1.
    const Case cases[] = {{"five refusals", 5, true, 7}, {"six refusals", 6, false, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string node = Cable();
        sim->RefusePages(node, c.refusals, 0x15);
        Bytes block(64, 0x11);
        EXPECT_EQ(manager.TransferPages(0x15, block), c.ok);
        const std::vector<Bytes> sent = sim->Received(node);
        EXPECT_EQ(sent.size(), c.reports);
        for (size_t i = 0; i < std::min<size_t>(6, sent.size()); ++i)
            EXPECT_EQ(sent[i][3], 0) << "page 0 again";
        // Each case plugs a new keyboard of the same model, so the old one has to go first or two
        // would be present.
        sim->Unplug(node);
    }
}

// 120 bytes make three pages of 56, 56 and 8. The caller's buffer must keep its old content even
// though page 0 was read successfully, so a failed transfer can't be mistaken for a partly valid
// one.
TEST_F(Transport, LaterPageNeverAcceptedFailsTheWholeTransfer) {
    const std::string node = Cable();
    sim->DelayFaults(node, 1); // page 0 is answered properly
    sim->AnswerWithNotification(node, 6);
    Bytes data(120, 0xCD);
    EXPECT_FALSE(manager.TransferPages(0x14, data));
    EXPECT_EQ(data, Bytes(120, 0xCD)) << "no partial or shifted result";
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 7u) << "page 0 once, page 1 six times, never page 2";
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i][3], 56);
}

// Silence is treated differently from a refusal or a notification: the unchecked style gives up
// after the first unanswered report instead of sending the page again.
TEST_F(Transport, UncheckedTransferStopsAtAMissingReply) {
    const std::string node = Cable();
    sim->DropReplies(node, 1);
    Bytes data(64, 0);
    EXPECT_FALSE(manager.TransferPages(0x14, data));
    EXPECT_EQ(sim->Received(node).size(), 1u);
}

// A request whose reply came too late leaves that reply waiting; the next read must not take
// it for its own first page (the settings block would be stored from the information block).
TEST_F(Transport, UncheckedTransferPassesOverALateReplyOfAnEarlierRequest) {
    const std::string node = Cable();
    // Read before the fault is armed, this copy is the reference for the second read.
    Bytes block(64, 0);
    ASSERT_TRUE(manager.TransferPages(0x14, block));

    sim->Hang(node, 300); // past the 200 ms an unchecked reply is waited for
    Bytes info(64, 0);
    info[0] = 0xAA;
    info[1] = 0x12;
    info[4] = 0x38;
    EXPECT_FALSE(manager.SendRequest(info));
    Bytes again(64, 0);
    ASSERT_TRUE(manager.TransferPages(0x14, again));
    EXPECT_EQ(again, block);
}

// A wrong echo and a missing reply both make the checked style send the page again. Two faults
// cost two extra reports, 3 + 6 = 9 for seven pages; a sixth fault uses up the last attempt and
// the transfer fails on page 0.
TEST_F(Transport, CheckedTransferIsUnpacedAndIgnoresMismatchedOrMissingReplies) {
    const std::string node = Cable();
    sim->MisechoReplies(node, 2);
    Bytes data(384, 0);
    ASSERT_TRUE(manager.TransferPagesChecked(0x34, data));
    EXPECT_EQ(sim->Received(node).size(), 9u) << "page 0 three times, then six pages";
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{0xFF, 0xFF, 0xFF})) << "factory white backlight";

    // Received() adds up over the life of the node, so the record is emptied to count each part on
    // its own.
    sim->ClearWire();
    sim->DropReplies(node, 2);
    ASSERT_TRUE(manager.TransferPagesChecked(0x34, data));
    EXPECT_EQ(sim->Received(node).size(), 9u);

    sim->ClearWire();
    sim->MisechoReplies(node, 6);
    EXPECT_FALSE(manager.TransferPagesChecked(0x34, data));
    EXPECT_EQ(sim->Received(node).size(), 6u);
}

TEST_F(Transport, CheckedTransferSurvivesALateReply) {
    const std::string node = Cable();
    sim->Hang(node, 60); // longer than the 36 ms a checked page waits
    // 214 bytes are below 256, so no value repeats and a late reply stored under the wrong page
    // would show up in the comparison.
    Bytes frame(214, 0);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    const Bytes sentFrame = frame;
    ASSERT_TRUE(manager.TransferPagesChecked(0x2E, frame));
    EXPECT_EQ(frame, sentFrame);
}

// Only one waiting frame is drained before the write. With two queued, the second is read where
// the reply is expected; the request is not repeated, and the caller finds the notification in its
// payload.
TEST_F(Transport, WaitingNotificationIsDrainedAndPosted) {
    const std::string node = PlugNew(101, kSimReceiver);
    Discover(101);
    sim->SetAsleep(keyboards[0], true);
    sim->SetAsleep(keyboards[0], false); // two frames wait: asleep, then online
    Bytes payload = Padded({0xAA, 0x10}, 64);
    ASSERT_TRUE(manager.SendRequest(payload));
    // The drain took the first frame; the second came back as the "reply".
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, 1715);
    EXPECT_EQ(messages[0].lParam, 0);
    EXPECT_EQ(messages[1].lParam, 1);
    EXPECT_EQ(payload[1], 0xD0) << "a notification in place of a reply still counts as answered";
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 0x00);
    EXPECT_EQ(Sleeps(), std::vector<int>{6}) << "receiver pace";
}

TEST_F(Transport, NotificationMidTransferIsPostedAndThePageRetried) {
    const std::string node = PlugNew(102, kSimReceiver);
    Discover(102);
    // Pages 0 and 1 are answered normally and page 2 meets the notification, so one page is sent
    // twice: 7 + 1 = 8 reports.
    sim->DelayFaults(node, 2);
    sim->AnswerWithNotification(node, 1);
    Bytes data(384, 0);
    ASSERT_TRUE(manager.TransferPages(0x16, data));
    EXPECT_EQ(sim->Received(node).size(), 8u);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].lParam, 1);
}

// A stream or an upload skips the drain right after a transfer that left nothing unread. A
// report that arrives unasked in that moment is passed over like a drained one: no page is
// sent twice, and the notification is still posted.
TEST_F(Transport, UnaskedReportBetweenStreamFramesCostsNoExtraPage) {
    struct Case {
        const char* name;
        DeviceManager::Drain drain;
        bool requestBetween;
    };
    const Case cases[] = {
        {"always drained", DeviceManager::Drain::Always, false},
        {"right after a clean frame", DeviceManager::Drain::WhenUnsettled, false},
        {"a request between the frames", DeviceManager::Drain::WhenUnsettled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string node = PlugNew(102, kSimReceiver);
        Discover(102);
        Bytes frame(214, 0x21);
        ASSERT_TRUE(manager.TransferPagesCheckedAt(0x2E, 0, frame, c.drain));
        if (c.requestBetween) {
            Bytes payload = Padded({0xAA, 0x10}, 64);
            ASSERT_TRUE(manager.SendRequest(payload));
        }
        sim->SendNotification(node);
        sim->ClearWire();
        // Counted after the notification is queued but before the transfer, so the increase by one
        // shows that the transfer itself posts it.
        const size_t posted = sink.Messages().size();
        ASSERT_TRUE(manager.TransferPagesCheckedAt(0x2E, 0, frame, c.drain));
        // 214 bytes are three pages of 56 and one of 46, so four reports mean that nothing was
        // repeated.
        EXPECT_EQ(sim->Received(node).size(), 4u);
        EXPECT_EQ(sink.Messages().size(), posted + 1);
        sim->Unplug(node);
    }
}

// Here the notification replaces the reply instead of arriving ahead of it. Passing over it is not
// enough, so page 0 is sent again and the four-page frame takes five reports.
TEST_F(Transport, CheckedPageAnsweredWithANotificationIsRetried) {
    const std::string node = PlugNew(102, kSimReceiver);
    Discover(102);
    sim->AnswerWithNotification(node, 1);
    Bytes frame(214, 0x21);
    ASSERT_TRUE(manager.TransferPagesCheckedAt(0x2E, 0, frame, DeviceManager::Drain::WhenUnsettled));
    EXPECT_EQ(sim->Received(node).size(), 5u) << "page 0 twice: its own reply never came";
}

// The record stays readable after the unplug, and it shows that no further pages are tried once
// the device is gone. The later request fails too, without a new discovery.
TEST_F(Transport, UnplugMidTransferFailsAndLaterOperationsFail) {
    const std::string node = Cable();
    sim->UnplugAfterReports(node, 3);
    Bytes data(384, 0);
    EXPECT_FALSE(manager.TransferPages(0x1A, data));
    EXPECT_EQ(sim->Received(node).size(), 3u);
    Bytes payload = Padded({0xAA, 0x10}, 64);
    EXPECT_FALSE(manager.SendRequest(payload));
}

// 56 bytes fit in one page, and Pace() reports the same 2 that was slept, against 6 for the
// receiver.
TEST_F(Transport, BluetoothIsPacedLikeTheCable) {
    const std::string node = PlugNew(103, kSimBluetooth);
    Discover(103);
    Bytes data(56, 0);
    ASSERT_TRUE(manager.TransferPages(0x3E, data));
    EXPECT_EQ(Sleeps(), std::vector<int>{2});
    EXPECT_EQ(manager.Pace(), 2);
}

// Each exchange waits on its pace, its drain and every reply; with the system's default timer
// slack each of those waits ends up to 50 us late, a tenth of the traffic time at 1 ms per
// report. The thread running the exchanges (a fresh one here, like the worker) must lift it.
TEST_F(Transport, ExchangeThreadWaitsWithoutTimerSlack) {
#if defined(__linux__)
    const std::string node = Cable();
    struct Case {
        const char* name;
        std::function<bool(DeviceManager&)> exchange;
    };
    const Case cases[] = {
        {"SendRequest",
         [](DeviceManager& m) {
             Bytes payload = Padded({0xAA, 0x10}, 64);
             return m.SendRequest(payload);
         }},
        {"TransferPagesChecked",
         [](DeviceManager& m) {
             Bytes data(56, 0);
             return m.TransferPagesChecked(0x34, data);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        // Stays -1 if the assertion in the thread returns early, so the checks after the join fail
        // as well.
        long slack = -1;
        std::thread worker([&] {
            // A thread inherits its creator's slack; start from the system default.
            ASSERT_EQ(prctl(PR_SET_TIMERSLACK, 50000UL, 0UL, 0UL, 0UL), 0);
            ok = c.exchange(manager);
            // Slack belongs to a thread, so it has to be read in the one that ran the exchange.
            // The lowest value that can be set is 1 ns, because 0 restores the default.
            slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        });
        worker.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(slack, 1);
    }
#else
    GTEST_SKIP() << "timer slack is a Linux setting";
#endif
}

} // namespace
} // namespace kivo::test
