// An animation going to the virtual K68 Screen over the wire: the exact sequence of requests,
// the capacity, failures on the way (the old animation stays) and uploads run in slices.
#include "core/LcdUploader.h"
#include "device/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kivo::test {
namespace {

// 64800 bytes: 240 by 135 pixels at two bytes each. The page counts, last offsets and slice counts
// in the tests below all follow from this number.
constexpr size_t kFrameBytes = 240 * 135 * 2;

// Frame i: every byte i + 1, so frames differ and none is black.
LcdUploadJob Job(int frames, int slot = 0) {
    // The frame takes its size from the capability handed in, not from kFrameBytes, so the job
    // fits whatever size the uploader passes on. Delays rise with the index (40, 41, ...), which
    // lets a swapped pair of frames show in the delay as well as in the pixels.
    return {slot, frames, [](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
                frame.pixels.assign(capability.FrameBytes(), static_cast<uint8_t>(index + 1));
                frame.delay = 40 + index;
                return true;
            }};
}

// The commands of the requests on the wire, runs of one command folded: {command, count}.
std::vector<std::pair<int, int>> Folded(const std::vector<Bytes>& received) {
    // Byte 2 of a report is its command, so each report must be at least three bytes long. Runs
    // keep their order: 0x42, 0x43, 0x43, 0x42 becomes {0x42, 1}, {0x43, 2}, {0x42, 1}, which
    // still shows where one frame ends and the next begins.
    std::vector<std::pair<int, int>> runs;
    for (const Bytes& report : received) {
        const int command = report[2];
        if (!runs.empty() && runs.back().first == command)
            ++runs.back().second;
        else
            runs.push_back({command, 1});
    }
    return runs;
}

class LcdUploadTest : public SimFixture {
protected:
    // Slot 0 holds kOld before every test, so a failed upload can be told from one that emptied or
    // half overwrote the slot.
    void SetUp() override {
        node = PlugNew(160, sim::kSimCable);
        Discover(160);
        sim->WithKeyboard(keyboards[0], [](sim::VirtualKeyboard& kb) { kb.lcd->SetSlot(0, kOld); });
    }
    // Copies the animation out of the callback, so a test compares what the keyboard itself holds
    // and not what the uploader believes it sent.
    sim::VirtualLcd::Animation Slot() {
        sim::VirtualLcd::Animation animation;
        sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& kb) { animation = kb.lcd->Slot(0); });
        return animation;
    }
    bool UploadOpen() {
        bool open = false;
        sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& kb) { open = kb.lcd->UploadOpen(); });
        return open;
    }
    // The fill 0x77 and the delay 300 are far from what Job() produces (fills from 1, delays from
    // 40), so old and new content cannot be mistaken for each other.
    inline static const sim::VirtualLcd::Animation kOld = {{Bytes(kFrameBytes, 0x77), 300}};
    std::string node;
};

TEST_F(LcdUploadTest, WireSequenceOfAnUploadOnBothReportSizes) {
    struct Row {
        const char* name;
        size_t reportLength;
        int pages;          // per frame
        size_t lastOffset;  // of a frame's last page
        uint8_t lastLength; // its length byte
    };
    // Pixel data starts at byte 9 of a report, which leaves 65 - 9 = 56 or 33 - 9 = 24 bytes a
    // page. 1157 pages of 56 reach offset 64792 and leave 8 bytes; 2700 pages of 24 come out even,
    // so that last page is full.
    const Row rows[] = {
        {"64-byte reports", 65, 1158, 64792, 8},
        {"32-byte reports", 33, 2700, 64776, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same keyboard comes back on a new link with another report length. The node changes
        // with it, and Received(node) then covers this row's link.
        sim->Unplug(node);
        sim::PlugOptions options;
        options.reportLength = row.reportLength;
        node = sim->Plug(keyboards[0], sim::kSimCable, options);
        Discover(160);
        LcdUploader uploader(manager, Job(2));
        ASSERT_EQ(uploader.Run(), LcdUploadState::Done);

        const std::vector<Bytes> wire = sim->Received(node);
        // A header (0x42) goes ahead of each frame's pages, and the commit (0x44) waits until both
        // frames are out. The comparison is exact, so an extra, repeated or reordered request
        // fails it.
        const std::vector<std::pair<int, int>> expected = {
            {0x10, 1}, {0x40, 1},         {0x41, 1}, {0x42, 1}, {0x43, row.pages},
            {0x42, 1}, {0x43, row.pages}, {0x44, 1}, {0x45, 1}, {0x11, 1}};
        // Bytes 3 and 4 are the offset, byte 5 the payload length, here 3, and the payload starts
        // at byte 9: the slot, then the frame count as 02 00, low byte first.
        EXPECT_EQ(Folded(wire), expected);
        // Begin: slot 0, 2 frames; the first header: frame 0, 40 ms; the last page of frame 1.
        EXPECT_EQ(Bytes(wire[2].begin() + 1, wire[2].begin() + 12),
                  (Bytes{0xAA, 0x41, 0, 0, 3, 0, 0, 0, 0x00, 0x02, 0x00}));
        // Frame number 0 and delay 0x0028 = 40, both low byte first.
        EXPECT_EQ(Bytes(wire[3].begin() + 9, wire[3].begin() + 13), (Bytes{0x00, 0x00, 0x28, 0x00}));
        // Three reports follow the last page (0x44, 0x45, 0x11), so it is fourth from the end. Its
        // offset is split over two bytes: 64792 is 0xFD18 and travels as 18 FD.
        const Bytes& last = wire[wire.size() - 4];
        EXPECT_EQ(last[3] | (last[4] << 8), static_cast<int>(row.lastOffset));
        EXPECT_EQ(last[5], row.lastLength);

        const sim::VirtualLcd::Animation expectedSlot = {{Bytes(kFrameBytes, 1), 40},
                                                         {Bytes(kFrameBytes, 2), 41}};
        EXPECT_EQ(Slot(), expectedSlot);
        EXPECT_EQ(uploader.Percent(), 100);
    }
}

TEST_F(LcdUploadTest, AtMostTheCapacityIsSent) {
    // The capacity has to change before Run(), which asks the keyboard for it. With five frames in
    // the job and room for three, the upload still ends as Done and the surplus is left out.
    sim->WithKeyboard(keyboards[0], [](sim::VirtualKeyboard& kb) { kb.lcd->capacity = 3; });
    LcdUploader uploader(manager, Job(5));
    ASSERT_EQ(uploader.Run(), LcdUploadState::Done);
    EXPECT_EQ(uploader.FramesToSend(), 3);
    EXPECT_EQ(Slot().size(), 3u);
    int headers = 0;
    // A header is a single report, so counting 0x42 counts the frames that were started, and shows
    // that no header went out for the fourth and fifth.
    for (const Bytes& report : sim->Received(node))
        headers += report[2] == 0x42 ? 1 : 0;
    EXPECT_EQ(headers, 3);
}

TEST_F(LcdUploadTest, EmptyUploadLeavesTheSlotEmpty) {
    LcdUploader uploader(manager, Job(0));
    // No frames is a valid job, not an error: the old animation from SetUp() is gone afterwards,
    // and the progress still ends at 100.
    ASSERT_EQ(uploader.Run(), LcdUploadState::Done);
    EXPECT_TRUE(Slot().empty());
    EXPECT_EQ(uploader.Percent(), 100);
}

TEST_F(LcdUploadTest, FailuresOnTheWayKeepTheOldAnimation) {
    struct Row {
        const char* name;
        // Sets up the row's fault on the link just discovered; rows whose fault lies in the job
        // itself do nothing here.
        std::function<void(sim::VirtualHidBackend&, const std::string& node)> arrange;
        LcdUploadJob job;
        LcdUploadError error;
    };
    // 900 reports end inside the first frame, which takes 1158 or 2700 pages. The error tells the
    // stage apart: a refused begin is Refused, trouble with the pages is TransferFailed, and a
    // refused commit is NoReply.
    const Row rows[] = {
        {"keyboard pulled mid-frame",
         [](sim::VirtualHidBackend& s, const std::string& n) { s.UnplugAfterReports(n, 900); }, Job(2),
         LcdUploadError::TransferFailed},
        {"pages refused", [](sim::VirtualHidBackend& s, const std::string& n) { s.RefusePages(n, 6, 0x43); },
         Job(1), LcdUploadError::TransferFailed},
        {"begin refused", [](sim::VirtualHidBackend& s, const std::string& n) { s.RefusePages(n, 1, 0x41); },
         Job(1), LcdUploadError::Refused},
        {"slot the screen does not have", [](sim::VirtualHidBackend&, const std::string&) {}, Job(1, 1),
         LcdUploadError::Refused},
        {"frame of the wrong size", [](sim::VirtualHidBackend&, const std::string&) {},
         LcdUploadJob{0, 2,
                      [](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
                          // Frame 0 has the right size and frame 1 is one pixel short, 64798 bytes
                          // instead of 64800, so the job cannot be turned down on its first frame.
                          frame.pixels.assign(capability.FrameBytes() - (index == 1 ? 2 : 0), 1);
                          return true;
                      }},
         LcdUploadError::BadFrame},
        {"commit refused", [](sim::VirtualHidBackend& s, const std::string& n) { s.RefusePages(n, 1, 0x44); },
         Job(1), LcdUploadError::NoReply},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row leaves the keyboard unplugged. Plugging in the same keyboard again keeps
        // its slot, so kOld is still the right thing to expect.
        if (sim->Links().empty())
            node = sim->Plug(keyboards[0], sim::kSimCable);
        Discover(160);
        // Comes after Discover(), so that the fault is meant for the upload's requests and not for
        // the discovery.
        row.arrange(*sim, node);
        LcdUploader uploader(manager, row.job);
        EXPECT_EQ(uploader.Run(), LcdUploadState::Failed);
        EXPECT_EQ(uploader.Error(), row.error);
        EXPECT_EQ(Slot(), kOld);
        EXPECT_FALSE(UploadOpen()) << "aborted, or gone with the link";
    }
}

TEST_F(LcdUploadTest, KeyboardWithoutScreenGetsNothingButTheQuestion) {
    // A second keyboard next to the one from SetUp(); Discover(101) makes it the one the manager
    // talks to.
    const std::string k87 = PlugNew(101, sim::kSimCable);
    Discover(101);
    LcdUploader uploader(manager, Job(1));
    EXPECT_EQ(uploader.Run(), LcdUploadState::Failed);
    EXPECT_EQ(uploader.Error(), LcdUploadError::NoScreen);
    // After the capability question (0x40) there is no begin (0x41), yet the transaction is still
    // closed with 0x11.
    EXPECT_EQ(Folded(sim->Received(k87)),
              (std::vector<std::pair<int, int>>{{0x10, 1}, {0x40, 1}, {0x11, 1}}));
}

TEST_F(LcdUploadTest, SlicedUploadEndsItsTransactionBetweenRunsAndReportsRisingProgress) {
    LcdUploader uploader(manager, Job(2));
    std::vector<int> percents;
    uploader.SetProgressListener([&](int percent) { percents.push_back(percent); });
    int runs = 0;
    // A yield callback that says true every time makes Run() return after each slice. The call
    // that commits returns Done and leaves the loop, so it is not counted in runs.
    while (uploader.Run([] { return true; }) == LcdUploadState::Running) {
        ++runs;
        // Stops the test if the upload makes no headway, where the loop would otherwise spin
        // forever.
        ASSERT_LT(runs, 100);
        EXPECT_EQ(Slot(), kOld) << "nothing changes before the commit";
    }
    ASSERT_EQ(uploader.State(), LcdUploadState::Done);
    // A slice is 72 pages, so 1158 pages make 16 full slices and one of 6. Two frames are 34
    // calls, of which the first 33 return Running.
    EXPECT_EQ(runs, 2 * 17 - 1) << "17 slices a frame; the last slice runs on to the commit";
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(Slot().size(), 2u);
    // Every run is one transaction of its own.
    int begins = 0, ends = 0;
    for (const Bytes& report : sim->Received(node)) {
        begins += report[2] == 0x10 ? 1 : 0;
        ends += report[2] == 0x11 ? 1 : 0;
    }
    // The extra one is the final call, which returned Done: 34 begins and 34 ends for 33 counted
    // runs.
    EXPECT_EQ(begins, runs + 1);
    EXPECT_EQ(ends, runs + 1);
}

TEST_F(LcdUploadTest, AbandonedUploadIsAbortedOnTheKeyboard) {
    LcdUploader uploader(manager, Job(2));
    // One slice is out and the transaction is closed, but the keyboard still holds the upload
    // open. Without Abandon() it would stay that way.
    ASSERT_EQ(uploader.Run([] { return true; }), LcdUploadState::Running);
    EXPECT_TRUE(UploadOpen());
    uploader.Abandon();
    EXPECT_FALSE(UploadOpen());
    EXPECT_EQ(Slot(), kOld);
    EXPECT_EQ(uploader.State(), LcdUploadState::Failed);
}

// A cancel takes effect after the slice in flight: the open upload is aborted in the same
// transaction, nothing is committed, and the keyboard takes the next upload as usual.
TEST_F(LcdUploadTest, CancelAbortsAfterTheSliceInFlight) {
    constexpr int kPagesPerSlice = 72;
    // Counts pages from a given position, so that those of an earlier, paused run are left out of
    // the current run's count.
    const auto pagesIn = [](const std::vector<Bytes>& wire, size_t from) {
        return std::count_if(wire.begin() + static_cast<std::ptrdiff_t>(from), wire.end(),
                             [](const Bytes& r) { return r[2] == 0x43; });
    };
    struct Row {
        const char* name;
        int yieldingRuns; // runs paused after their first slice before the cancel
        int cancelAt;     // the request comes once this many pages of this run are out
        int pagesSent;    // pages the run sends: up to the end of the slice in flight
        bool anythingSent;
    };
    // In the second row the request comes at page 154. Two slices are 144 pages, too few, so the
    // third runs to its end and 3 * 72 = 216 pages go out. The paused row sends no further page,
    // just the abort in a transaction of its own.
    const Row rows[] = {
        {"before the upload began", 0, 0, 0, false},
        {"during the third slice", 0, 2 * kPagesPerSlice + 10, 3 * kPagesPerSlice, true},
        {"while paused between runs", 1, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty record; the first row needs it to show that nothing at all
        // was sent.
        sim->ClearWire();
        LcdUploader uploader(manager, Job(2));
        for (int i = 0; i < row.yieldingRuns; ++i)
            ASSERT_EQ(uploader.Run([] { return true; }), LcdUploadState::Running);
        const size_t before = sim->Received(node).size();
        const auto cancelled = [&] {
            return pagesIn(sim->Received(node), before) >= row.cancelAt;
        };

        // An empty yield callback means the run does not pause, so the cancel alone can end it
        // early.
        EXPECT_EQ(uploader.Run({}, cancelled), LcdUploadState::Failed);
        EXPECT_EQ(uploader.Error(), LcdUploadError::Cancelled);

        const std::vector<Bytes> wire = sim->Received(node);
        const std::vector<Bytes> run(wire.begin() + static_cast<std::ptrdiff_t>(before), wire.end());
        if (!row.anythingSent) {
            EXPECT_TRUE(wire.empty());
        } else {
            // Begin, abort and end are the least a cancelled run sends, and the checks below index
            // from both ends of it.
            ASSERT_GE(run.size(), 3u);
            EXPECT_EQ(run.front()[2], 0x10);
            EXPECT_EQ(run[run.size() - 2][2], 0x46) << "aborted";
            EXPECT_EQ(run.back()[2], 0x11) << "in the same transaction";
            EXPECT_EQ(pagesIn(run, 0), row.pagesSent);
        }
        // Looks at the whole record, the paused run included, not just at the run that was
        // cancelled.
        EXPECT_EQ(std::count_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x44; }), 0);
        EXPECT_EQ(Slot(), kOld);
        EXPECT_FALSE(UploadOpen());
        EXPECT_LT(uploader.Percent(), 100);
        EXPECT_EQ(uploader.Run(), LcdUploadState::Failed) << "a cancelled upload stays cancelled";
    }
    // Still answering as usual: the next upload goes in.
    LcdUploader next(manager, Job(1));
    ASSERT_EQ(next.Run(), LcdUploadState::Done);
    EXPECT_EQ(Slot().size(), 1u);
}

} // namespace
} // namespace kivo::test
