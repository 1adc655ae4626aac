// Direct colours over the virtual keyboards: the per-LED and matrix frames on the wire, the
// newest picture winning over those handed over before it was sent, and the gate.
#include "core/DirectLights.h"
#include "device/SimFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo {
namespace {

using test::Bytes;

// Hands pictures to DirectLights with Show and then plays the worker by calling Step for as long
// as Wanted says something is due. The result is read back from the simulator, either as report
// headers or as the colours the keyboard now shows. Ready has to run first, because Wanted depends
// on the current model and the online flag, and the opening report depends on streamBeginNeeded.
// Colours carry red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr protocol::Colour kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

class DirectLightsTest : public test::SimFixture {
protected:
    void Ready(int model) {
        node = PlugNew(model, sim::kSimCable);
        Discover(model);
        context.keyboardOnline = true;
        context.currentModel = model;
        context.streamBeginNeeded = true;
    }
    DirectPicture Picture(int model, protocol::Colour colour, int entries) {
        DirectPicture picture;
        picture.model = model;
        picture.entries = entries;
        for (int led = 0; led < entries; ++led)
            picture.leds.emplace_back(led, colour);
        return picture;
    }
    // Steps the worker's share until nothing is left to send (at most `limit` steps).
    int Drain(int limit = 50) {
        // The step limit keeps a picture that stays wanted after failed sends from looping
        // forever.
        int steps = 0;
        while (lights.Wanted() && steps < limit) {
            lights.Step();
            ++steps;
        }
        return steps;
    }
    struct Report {
        // Header of one raw report: byte 2 is the command, bytes 3 and 4 the offset with the low
        // byte first, byte 5 the payload length. The payload itself starts at byte 9.
        int command, offset, length;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> Reports() {
        std::vector<Report> reports;
        for (const Bytes& r : sim->Received(node))
            reports.push_back({r[2], r[3] | (r[4] << 8), r[5]});
        return reports;
    }
    std::vector<uint8_t> Shown() {
        std::vector<uint8_t> shown;
        sim->WithKeyboard(keyboards[0],
                          [&](sim::VirtualKeyboard& keyboard) { shown = keyboard.LiveColours(); });
        return shown;
    }

    // Must stay declared before lights, whose initialiser takes it: members are built in
    // declaration order.
    AppContext context;
    DirectLights lights{context, manager};
    std::string node;
};

TEST_F(DirectLightsTest, PictureGoesOutAsTheLedFrameThenTheMatrixFrame) {
    Ready(102);
    DirectPicture picture = Picture(102, kRed, 107);
    picture.matrix.emplace();
    picture.matrix->fill(kBlue);
    lights.Show(picture);
    Drain();
    // One begin, then pages of at most 56 bytes. 107 LEDs at two bytes each make 214 bytes, which
    // is 3 * 56 + 46; the matrix takes 98, which is 56 + 42. No end report follows, as the stream
    // stays open.
    const std::vector<Report> expected{{0x10, 0, 0},    {0x2E, 0, 56}, {0x2E, 56, 56}, {0x2E, 112, 56},
                                       {0x2E, 168, 46}, {0x3C, 0, 56}, {0x3C, 56, 42}};
    EXPECT_EQ(Reports(), expected);
    // Report 0 is the begin, so 1 is the first LED page and 5 the first matrix page. Red is 0xF800
    // in RGB565 and travels low byte first.
    const Bytes frame = sim->Received(node)[1];
    EXPECT_EQ(Bytes(frame.begin() + 9, frame.begin() + 13), (Bytes{0x00, 0xF8, 0x00, 0xF8}))
        << "red in RGB565";
    const Bytes matrix = sim->Received(node)[5];
    EXPECT_EQ(Bytes(matrix.begin() + 9, matrix.begin() + 11), (Bytes{0x1F, 0x00})) << "blue in RGB565";
    EXPECT_EQ(lights.FramesSent(), 1u);
    const auto shown = Shown();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_GT(shown[0], 200);
    EXPECT_EQ(shown[1], 0);
}

TEST_F(DirectLightsTest, NewestPictureWinsAndNothingQueuesUp) {
    Ready(101);
    // An app far faster than the link: 200 pictures before the worker gets to send one.
    for (int i = 0; i < 200; ++i)
        lights.Show(Picture(101, i % 2 ? kGreen : kRed, 87));
    lights.Show(Picture(101, kBlue, 87));
    Drain();
    EXPECT_EQ(lights.FramesSent(), 1u);
    EXPECT_EQ(lights.PicturesShown(), 201u);
    const auto shown = Shown();
    EXPECT_EQ((Bytes{shown[0], shown[1]}), (Bytes{0, 0})) << "not the blue of the newest picture";
    EXPECT_GT(shown[2], 200);

    // One handed over after the last was sent goes out next; one begin for the whole stream.
    lights.Show(Picture(101, kRed, 87));
    EXPECT_TRUE(lights.Wanted());
    Drain();
    EXPECT_EQ(lights.FramesSent(), 2u);
    int begins = 0;
    for (const Report& report : Reports())
        begins += report.command == 0x10;
    EXPECT_EQ(begins, 1);
}

TEST_F(DirectLightsTest, PicturesFromAnotherThreadAreNeverLostAtTheEnd) {
    Ready(103);
    std::thread app([&] {
        for (int i = 0; i < 300; ++i)
            lights.Show(Picture(103, i == 299 ? kGreen : kRed, 82));
    });
    for (int i = 0; i < 300; ++i)
        if (lights.Wanted())
            lights.Step();
    // The join has to come before Drain: only then is picture 299, the green one, certain to be
    // the newest when the last step runs.
    app.join();
    Drain();
    const auto shown = Shown();
    EXPECT_EQ(shown[0], 0);
    EXPECT_GT(shown[1], 200) << "the last picture was not the last sent";
}

TEST_F(DirectLightsTest, StreamsOnlyToTheCurrentOnlineKeyboardUntilStopped) {
    Ready(101);
    lights.Show(Picture(102, kRed, 107));
    EXPECT_FALSE(lights.Wanted()) << "a picture for another model";
    lights.Show(Picture(101, kRed, 87));
    context.keyboardOnline = false;
    // The gate is asked afresh on each call, so the picture is held while the keyboard is offline
    // and is wanted again once it returns.
    EXPECT_FALSE(lights.Wanted());
    context.keyboardOnline = true;
    EXPECT_TRUE(lights.Wanted());
    lights.Stop();
    EXPECT_FALSE(lights.Active());
    EXPECT_FALSE(lights.Wanted());
    EXPECT_TRUE(sim->Received(node).empty());
}

TEST_F(DirectLightsTest, LostFrameOpensANewTransactionForTheNext) {
    Ready(101);
    lights.Show(Picture(101, kRed, 87));
    Drain();
    // Makes the LED pages of the green frame fail; the call with a count of zero below lifts the
    // refusal.
    sim->RefusePages(node, 20, 0x2E);
    lights.Show(Picture(101, kGreen, 87));
    Drain();
    EXPECT_TRUE(context.streamBeginNeeded.load());
    sim->RefusePages(node, 0, 0x2E);
    sim->ClearWire();
    lights.Show(Picture(101, kBlue, 87));
    Drain();
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().front().command, 0x10);
}

} // namespace
} // namespace kivo
