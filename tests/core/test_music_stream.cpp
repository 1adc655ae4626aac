// The music stream over the virtual keyboards: the frame's shape on the wire per model, one
// begin and no end between frames, a new begin after a failed frame, the gate, the notice of
// command 23, and frames sliced around queued commands on a slow link.
#include "audio/NimbusEngine.h"
#include "catalog/KeyboardLayout.h"
#include "core/CommandIds.h"
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/MusicStream.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using test::Bytes;

class MusicStreamTest : public test::DeviceDataTest {
protected:
    MusicStreamTest() {
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        // Every LED at half-bright white: the level layer at 127 of 255.
        engine.SetNimbusMode(nimbus::kLayers);
        engine.SetMusicColor(0xFFFFFF);
        engine.DeleteLightLayer(1);
        engine.AddLightLayer(2);
        engine.SetExternalAudioData(0.498f, 0, 0, 49, 0);
    }

    void Ready(int model, int link = sim::kSimCable) {
        Connect(model, link);
        const KeyboardRecord* keyboard = catalogue.FindKeyboard(model);
        ASSERT_NE(keyboard, nullptr);
        KeyboardLayout layout;
        std::string error;
        ASSERT_TRUE(LoadLayout(LayoutFilePath(keyboard->layoutName), layout, &error)) << error;
        engine.SetLayout(NimbusLayoutOf(layout));
        context.deviceAvailable = true;
        context.keyboardOnline = true;
        context.currentModel = model;
        context.currentLink = link;
        context.musicStream = true;
        context.streamBeginNeeded = true;
    }

    // (command, offset, length) of every report written; begin and end count by command only.
    struct Header {
        int command, offset, length;
        bool operator==(const Header&) const = default;
    };
    std::vector<Header> Headers() {
        std::vector<Header> headers;
        for (const Bytes& r : sim->Received(node)) {
            const bool transaction = r[2] == 0x10 || r[2] == 0x11;
            headers.push_back({r[2], transaction ? 0 : r[3] | (r[4] << 8), transaction ? 0 : r[5]});
        }
        return headers;
    }

    Catalogue catalogue;
    WorkerHost host;
    NimbusEngine engine;
    test::NullConnectionView connection;
    MusicStream stream{context, manager, catalogue, connection, engine};
};

TEST_F(MusicStreamTest, FramesHaveTheModelsShapeOnTheWire) {
    struct Row {
        int model;
        std::vector<Header> frame; // the 0x2E reports of one frame
    };
    const Row rows[] = {
        {102, {{0x2E, 0, 56}, {0x2E, 56, 56}, {0x2E, 112, 56}, {0x2E, 168, 46}}}, // 214 bytes
        {103, {{0x2E, 0, 56}, {0x2E, 56, 56}, {0x2E, 112, 52}}},                  // 164 bytes
        {101,
         {{0x2E, 0, 56}, {0x2E, 56, 56}, {0x2E, 112, 56}, {0x2E, 168, 56}, {0x2E, 224, 34}}}, // 129 items
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        Ready(row.model);
        const uint64_t before = stream.FramesSent();
        stream.Step();
        stream.Step();
        // One begin, two whole frames, no end between them.
        std::vector<Header> expected{{0x10, 0, 0}};
        expected.insert(expected.end(), row.frame.begin(), row.frame.end());
        expected.insert(expected.end(), row.frame.begin(), row.frame.end());
        EXPECT_EQ(Headers(), expected);
        EXPECT_FALSE(context.streamBeginNeeded.load());
        // Every LED the model's layout names shows half-bright white.
        const Bytes first = sim->Received(node)[1];
        EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 13), (Bytes{0xEF, 0x7B, 0xEF, 0x7B}));
        std::vector<uint8_t> streamed;
        Arrange([&](sim::VirtualKeyboard& k) { streamed = k.streamed; });
        EXPECT_EQ(Bytes(streamed.begin(), streamed.begin() + 3), (Bytes{0x7B, 0x7D, 0x7B}));
        EXPECT_EQ(stream.FramesSent() - before, 2u);
        sim->ClearWire();
        context.streamBeginNeeded = true;
        manager.CloseAll();
        keyboards.clear();
    }
}

TEST_F(MusicStreamTest, BothLedsOfASharedBarCodeAreStreamed) {
    // Model 101: codes 332 and 333 name LEDs 118/120 and 119/121.
    Ready(101);
    stream.Step();
    std::vector<uint8_t> streamed;
    Arrange([&](sim::VirtualKeyboard& k) { streamed = k.streamed; });
    for (int led : {118, 119, 120, 121, 127})
        EXPECT_EQ(streamed[static_cast<size_t>(led) * 3], 0x7B) << "LED " << led;
}

TEST_F(MusicStreamTest, AFailedFrameOpensANewTransactionFirst) {
    Ready(102);
    sim->RefusePages(node, 6, 0x2E); // every try of the first page
    stream.Step();
    EXPECT_TRUE(context.streamBeginNeeded.load());
    sim->ClearWire();
    stream.Step();
    const std::vector<Header> headers = Headers();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().command, 0x10);
    EXPECT_EQ(headers.size(), 5u);
    EXPECT_FALSE(context.streamBeginNeeded.load());
}

TEST_F(MusicStreamTest, StreamsOnlyWhereAndWhenItShould) {
    struct Row {
        const char* name;
        int model, link;
        bool online, music;
        bool wanted;
    };
    const Row rows[] = {
        {"102 over the cable", 102, 0, true, true, true},
        {"103 over Bluetooth", 103, 2, true, true, true},
        {"101 needs the cable", 101, 1, true, true, false},
        {"101 over the cable", 101, 0, true, true, true},
        {"model without music light in the catalogue", 0, 0, true, true, false},
        {"keyboard offline", 102, 0, false, true, false},
        {"music stream off (light page)", 102, 0, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.currentModel = row.model;
        context.currentLink = row.link;
        context.keyboardOnline = row.online;
        context.musicStream = row.music;
        EXPECT_EQ(stream.Wanted(), row.wanted);
    }
}

TEST_F(MusicStreamTest, NoticeGoesOutOnlyOffTheMusicPage) {
    Ready(103);
    stream.SetMusicPage(true);
    stream.StreamNotice();
    EXPECT_TRUE(sim->Received(node).empty());
    stream.SetMusicPage(false);
    stream.StreamNotice();
    EXPECT_EQ(Headers(), (std::vector<Header>{{0x10, 0, 0}, {0x2F, 0, 56}}));
}

TEST(StreamSlicePagesTest, FitsTheBudget) {
    struct Row {
        double reportMs, budgetMs;
        int total, pages;
    };
    for (const Row row : {Row{0, 8, 4, 4}, Row{1.0, 8, 4, 4}, Row{2.0, 8, 5, 4}, Row{3.0, 8, 4, 2},
                          Row{7.5, 8, 4, 1}, Row{30, 8, 4, 1}, Row{1.0, 8, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << row.reportMs << " ms per report, " << row.total << " pages");
        EXPECT_EQ(StreamSlicePages(row.reportMs, row.budgetMs, row.total), row.pages);
    }
    // The shipped budget on the link kinds: whole 4-page frames up to 3.75 ms per report, two
    // pages at Bluetooth's 7 ms, one page (never none) on slower links.
    struct Link {
        double reportMs;
        int pages;
    };
    for (const Link link :
         {Link{1.0, 4}, Link{3.0, 4}, Link{7.0, 2}, Link{7.4, 2}, Link{15.0, 1}, Link{40, 1}}) {
        SCOPED_TRACE(testing::Message() << link.reportMs << " ms per report");
        EXPECT_EQ(StreamSlicePages(link.reportMs, MusicStream::kSliceBudgetMs, 4), link.pages);
    }
}

TEST_F(MusicStreamTest, OnASlowLinkACommandFollowsTheSliceOfItsPeriod) {
    // 7 ms per report and a 12 ms budget: one page per slice whatever the measured time per
    // report between 6 and 12 ms (a loaded machine adds to it), so after the first (whole,
    // timed) frame each period carries one page, and a queued command follows it in the same
    // period. (The shipped budget per link kind is the table above.)
    Ready(102, sim::kSimBluetooth);
    ASSERT_TRUE(sim->SetLatency(node, std::chrono::microseconds(7000)));
    stream.SetSliceBudget(12.0);
    DeviceWorker worker(context, manager, host);
    // Each body call one worker period later.
    auto now = std::chrono::steady_clock::now();
    worker.SetClock([&now] { return now += std::chrono::milliseconds(MusicStream::kPeriodMs); });
    stream.Register(worker);
    worker.SetOperation(cmd::kWriteSystemSettings, DeviceWorker::Gate::Online, [this] {
        std::array<uint8_t, 64> request{0xAA, 0x11};
        (void)manager.SendRequest(request);
    });
    worker.RunBody(); // begin + the first frame whole
    EXPECT_GT(stream.ReportMs(), 0.0);
    sim->ClearWire();
    worker.RunBody(); // one page of the next frame
    context.queue.Enqueue(cmd::kWriteSystemSettings);
    worker.RunBody(); // the next page, then the command
    worker.RunBody(); // begin again, then the next page
    EXPECT_EQ(Headers(), (std::vector<Header>{
                             {0x2E, 0, 56}, {0x2E, 56, 56}, {0x11, 0, 0}, {0x10, 0, 0}, {0x2E, 112, 56}}));
}

// Everything at once on real threads, as in use: the worker streams the effect to the virtual
// K80 Matrix and runs option writes that one thread queues every 20 ms (changing the stored
// options as it goes), one thread feeds the effect audio every 1 ms as the capture does, and
// one changes the effect's colours, modes and layers. It runs under ThreadSanitizer in the
// suite, which reports any race; the checks below only make sure each kind of work was done.
TEST_F(MusicStreamTest, SoakWithEveryThreadAtWork) {
    using namespace std::chrono_literals;
    Ready(102);
    ASSERT_TRUE(data.ReadDeviceData()); // the keyboard's settings layout, for the option writes
    DeviceWorker worker(context, manager, host);
    stream.Register(worker);
    std::atomic<int> optionWrites{0};
    worker.SetOperation(cmd::kWriteSystemSettings, DeviceWorker::Gate::Online, [&] {
        if (data.WriteSystemSettings())
            optionWrites.fetch_add(1);
    });
    sim->ClearWire();
    ASSERT_TRUE(worker.Start());

    std::atomic<bool> stop{false};
    std::thread options([&] {
        for (int i = 0; !stop.load(); ++i) {
            (void)KeyboardDB::Instance().SetConfigValue(1, config_key::kSleepTime, std::to_string(i % 5));
            (void)context.queue.EnqueueUnique(cmd::kWriteSystemSettings);
            std::this_thread::sleep_for(20ms);
        }
    });
    std::thread capture([&] {
        std::array<float, 32> bands32{};
        std::array<float, 64> bands64{};
        for (int i = 0; !stop.load(); ++i) {
            const float level = static_cast<float>(i % 100) / 100.0f;
            engine.SetExternalAudioData(level, level, level / 2, i % 100, level);
            bands32.fill(level);
            bands64.fill(1.0f - level);
            engine.SetFFTSpectrum(bands32, bands64);
            engine.SetBeatData(i % 50 == 0, level, 120.0f, level, level / 2, level / 3);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread effects([&] {
        for (int i = 0; !stop.load(); ++i) {
            engine.SetMusicColor(0x010203u * static_cast<uint32_t>(i % 80));
            engine.SetMusicColorful(i % 2 == 0);
            engine.SetNimbusMode(i % 3 == 0 ? nimbus::kMusic : nimbus::kLayers);
            if (i % 4 == 0)
                engine.AddLightLayer(1 + i % 12);
            else if (i % 4 == 2)
                engine.DeleteLightLayer(1 + i % 12);
            std::this_thread::sleep_for(5ms);
        }
    });
    std::this_thread::sleep_for(8s);
    stop.store(true);
    options.join();
    capture.join();
    effects.join();
    ASSERT_TRUE(worker.Stop());

    EXPECT_GT(stream.FramesSent(), 10u);
    EXPECT_GT(optionWrites.load(), 3);
    int frameReports = 0, settingsWrites = 0;
    for (const Bytes& report : sim->Received(node)) {
        frameReports += report[2] == 0x2E;
        settingsWrites += report[2] == 0x15;
    }
    EXPECT_GT(frameReports, 10);
    EXPECT_GE(settingsWrites, optionWrites.load()) << "every option write reached the keyboard";
}

} // namespace
} // namespace kivo
