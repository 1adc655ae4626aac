// The matrix screen over the virtual keyboards: the settings write (14) with and without group
// D, the painted picture read and written in three pages (15, 16) and its round trip, a failed
// read that keeps the picture, and the preset stream (0x3C) with its gate, its frames and its
// place after the music frame in one worker period.
#include "audio/NimbusEngine.h"
#include "catalog/KeyboardLayout.h"
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/LightRules.h"
#include "core/MatrixRules.h"
#include "core/MusicStream.h"
#include "matrix/MatrixEngine.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {
namespace {

using test::Bytes;

// Stands in for the screen that shows the painted picture, keeping it in memory. Both overrides
// copy the whole array under the mutex, so a reader never gets half of one picture and half of
// another. The tests themselves read and fill items directly, without the lock, while no rule is
// running.
class PictureItems : public MatrixView {
public:
    protocol::MatrixColours Items() const override {
        std::lock_guard guard(lock);
        return items;
    }
    void SetItems(const protocol::MatrixColours& colours) override {
        std::lock_guard guard(lock);
        items = colours;
    }
    // Mutable because the const Items() has to lock it too.
    mutable std::mutex lock;
    protocol::MatrixColours items{};
};

// Joins the real rules to a virtual keyboard. A test arranges the keyboard and the database, calls
// one method of the rules, then checks two sides: the reports on the wire (Headers, Commands) and
// what the keyboard holds afterwards (Keyboard).
class MatrixRulesTest : public test::DeviceDataTest {
protected:
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and so
    // cannot be used in a constructor.
    MatrixRulesTest() {
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    }

    // A keyboard of `model` whose device data has been read; the wire starts empty.
    void Ready(int model, int layoutVersion = -1) {
        Connect(model);
        // A negative version leaves the virtual keyboard's own value. The byte has to be changed
        // before ReadDeviceData below, which is where the rules' side learns about the keyboard.
        if (layoutVersion >= 0)
            Arrange([&](sim::VirtualKeyboard& k) { k.info[8] = static_cast<uint8_t>(layoutVersion); });
        context.deviceAvailable = true;
        context.keyboardOnline = true;
        context.currentModel = model;
        context.currentLink = sim::kSimCable;
        ASSERT_TRUE(data.ReadDeviceData());
        // Drops the reports of the read above, so that the tests can compare the whole wire with
        // what their own call sent.
        sim->ClearWire();
    }
    // Stores the values as given, without limiting them, so a row can hold a brightness of 80 and
    // leave the clamping to the code under test. The colour has red in its lowest byte.
    void StoreMatrixRow(int mode, int brightness, int speed) {
        LightRecord record;
        record.profile = 1;
        record.type = kLightZoneMatrix;
        record.mode = mode;
        record.brightness = brightness;
        record.speed = speed;
        record.colorful = 1;
        record.colorindex = 2;
        record.color_value = 0x563412; // red 0x12, green 0x34, blue 0x56
        EXPECT_NE(KeyboardDB::Instance().AddLight(record), 0);
    }
    // Copies the chosen field inside Arrange, so the caller compares a snapshot that later traffic
    // does not change.
    Bytes Keyboard(std::vector<uint8_t> sim::VirtualKeyboard::*field) {
        Bytes bytes;
        Arrange([&](sim::VirtualKeyboard& k) { bytes = k.*field; });
        return bytes;
    }
    struct Header {
        int command, offset, length;
        bool operator==(const Header&) const = default;
    };
    // Reads the command from byte 2, the offset from bytes 3 and 4 (low byte first) and the
    // payload length from byte 5. Begin (0x10) and end (0x11) get zeros for offset and length, so
    // they compare by command alone.
    std::vector<Header> Headers() {
        std::vector<Header> headers;
        for (const Bytes& r : sim->Received(node)) {
            const bool transaction = r[2] == 0x10 || r[2] == 0x11;
            headers.push_back({r[2], transaction ? 0 : r[3] | (r[4] << 8), transaction ? 0 : r[5]});
        }
        return headers;
    }

    Catalogue catalogue;
    PictureItems picture;
    MatrixEngine engine;
    test::NullConnectionView connection;
    // Has to stay the last member: it is built from the members above, and members are initialised
    // in the order of their declaration.
    MatrixRules rules{context, manager, data, catalogue, connection, picture, engine};
};

// The settings go out inside one transaction, and group D is then checked in the keyboard's own
// memory, so the test covers the stored result as well as the reports.
TEST_F(MatrixRulesTest, SettingsAnnounceThenFillGroupDClampedToTheMaxima) {
    struct Row {
        const char* name;
        int mode, brightness, speed;
        // Speed is written reversed, as the maximum minus the stored speed: with a maximum of 4,
        // speed 1 becomes 3 and speed 3 becomes 1. Speed 6 is first cut to 4 and gives 0; without
        // the cut, 4 - 6 would wrap to 254 in a byte.
        Bytes groupD; // settings bytes 29-37 after the write
    };
    // Model 102 says brightness up to 5 and speed up to 4.
    const Row rows[] = {
        {"in range", 6, 3, 1, {0, 6, 3, 3, 1, 2, 0x12, 0x34, 0x56}},
        {"seeded row clamped", 1, 80, 3, {0, 1, 5, 1, 1, 2, 0x12, 0x34, 0x56}},
        {"speed above the maximum does not wrap", 2, 5, 6, {0, 2, 5, 0, 1, 2, 0x12, 0x34, 0x56}},
    };
    Ready(102);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StoreMatrixRow(row.mode, row.brightness, row.speed);
        // The rows of earlier passes stay in the database, each under its own mode, so the mode
        // has to be chosen again before each send.
        rules.SetMode(row.mode);
        sim->ClearWire();
        EXPECT_TRUE(rules.SendMatrixSettings());
        EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x3D, 0x14, 0x15, 0x11}));
        const Bytes announce = sim->Received(node)[1];
        // Bytes 3 and 4 are the offset 0 and byte 5 is the length 56, the same header places that
        // Headers() reads.
        EXPECT_EQ(Bytes(announce.begin() + 1, announce.begin() + 9), (Bytes{0xAA, 0x3D, 0, 0, 56, 0, 0, 0}));
        const Bytes settings = Keyboard(&sim::VirtualKeyboard::settings);
        EXPECT_EQ(Bytes(settings.begin() + 29, settings.begin() + 38), row.groupD);
    }
}

// With layout version 1 the sequence of commands is the same as with group D, but the block
// written back equals the one before. The stored row differs from the defaults only in the
// database, never in the keyboard's settings.
TEST_F(MatrixRulesTest, SettingsBelowLayoutTwoLeaveGroupDButStillWriteTheBlock) {
    Ready(102, 1);
    StoreMatrixRow(6, 3, 1);
    rules.SetMode(6);
    const Bytes before = Keyboard(&sim::VirtualKeyboard::settings);
    EXPECT_TRUE(rules.SendMatrixSettings());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x3D, 0x14, 0x15, 0x11}));
    EXPECT_EQ(Keyboard(&sim::VirtualKeyboard::settings), before);
}

// The picture is 49 colours of three bytes, 147 in all, which makes pages of 56, 56 and 35 bytes.
TEST_F(MatrixRulesTest, PaintedPictureGoesBothWaysInThreePages) {
    Ready(102);
    // Neighbouring channels and items get different values, so a swapped channel or a misplaced
    // page shows. Item 0 gives the bytes 0, 1, 2 with red first, and the last item, 48, gives 48,
    // 49, 50.
    for (size_t i = 0; i < picture.items.size(); ++i)
        picture.items[i] = static_cast<protocol::Colour>(i | (i + 1) << 8 | (i + 2) << 16);
    EXPECT_TRUE(rules.WriteMatrixColors());
    EXPECT_EQ(Headers(), (std::vector<Header>{
                             {0x10, 0, 0}, {0x3B, 0, 56}, {0x3B, 56, 56}, {0x3B, 112, 35}, {0x11, 0, 0}}));
    const Bytes stored = Keyboard(&sim::VirtualKeyboard::matrix);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), (Bytes{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(Bytes(stored.end() - 3, stored.end()), (Bytes{48, 49, 50}));

    const protocol::MatrixColours written = picture.items;
    // Emptied first, so that the equality at the end can only come from the read.
    picture.items.fill(0);
    sim->ClearWire();
    EXPECT_TRUE(rules.ReadMatrixColors());
    EXPECT_EQ(Headers(), (std::vector<Header>{
                             {0x10, 0, 0}, {0x3A, 0, 56}, {0x3A, 56, 56}, {0x3A, 112, 35}, {0x11, 0, 0}}));
    EXPECT_EQ(picture.items, written);
}

TEST_F(MatrixRulesTest, AFailedReadKeepsThePictureAndStillEndsTheTransaction) {
    Ready(102);
    picture.items.fill(0x00FF00);
    // Far more refusals than the three pages of a read, so that trying a page again does not save
    // it.
    sim->RefusePages(node, 100, 0x3A);
    EXPECT_FALSE(rules.ReadMatrixColors());
    EXPECT_EQ(Commands().back(), 0x11);
    // The picture has to keep every item: a failed read must not clear it or fill part of it.
    for (protocol::Colour colour : picture.items)
        ASSERT_EQ(colour, 0x00FF00u);
}

// Each row after the first changes one condition of the wanted case. No keyboard is connected
// here; the answer comes from the context fields and the model alone.
TEST_F(MatrixRulesTest, StreamsOnlyOnAnOnlineMatrixKeyboardWithTheFlagOn) {
    struct Row {
        const char* name;
        int model;
        bool online, flag;
        bool wanted;
    };
    const Row rows[] = {
        {"matrix keyboard", 102, true, true, true}, {"flag off", 102, true, false, false},
        {"offline", 102, false, true, false},       {"no matrix screen", 101, true, true, false},
        {"LCD screen", 103, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.currentModel = row.model;
        context.keyboardOnline = row.online;
        context.matrixStream = row.flag;
        EXPECT_EQ(rules.StreamWanted(), row.wanted);
    }
}

// A stream frame carries 16 bits per pixel, so 49 pixels take 98 bytes, in pages of 56 and 42. No
// end (0x11) follows, because the transaction stays open for the next frame.
TEST_F(MatrixRulesTest, StreamFramesFollowThePresetAndLeaveThePaintedPicture) {
    Ready(102);
    // A known painted picture, so that the check below can tell that the frames went only to the
    // live one.
    Arrange([](sim::VirtualKeyboard& k) { k.matrix.assign(147, 0x33); });
    context.matrixStream = true;
    context.streamBeginNeeded = true;
    engine.SetPresetMode(matrix::kKeyboardEffect + 6); // one steady colour
    engine.SetMatrixScreenColorful(false);
    engine.SetMatrixScreenColor(0x0000FF);
    rules.StreamMatrix();
    EXPECT_EQ(Headers(), (std::vector<Header>{{0x10, 0, 0}, {0x3C, 0, 56}, {0x3C, 56, 42}}));
    EXPECT_FALSE(context.streamBeginNeeded.load());
    // Report 0 is the begin, so report 1 is the first page, with its payload from byte 9. Red
    // 0x0000FF becomes 0xF800 in 16 bits and is sent low byte first, as 00 F8.
    const Bytes first = sim->Received(node)[1];
    EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 13), (Bytes{0x00, 0xF8, 0x00, 0xF8}));
    const Bytes live = Keyboard(&sim::VirtualKeyboard::matrixLive);
    EXPECT_EQ(Bytes(live.end() - 3, live.end()), (Bytes{0xFF, 0x00, 0x00}));
    EXPECT_EQ(Keyboard(&sim::VirtualKeyboard::matrix), Bytes(147, 0x33));
    EXPECT_EQ(rules.FramesSent(), 1u);

    // A failed frame: the next one opens a new transaction.
    sim->RefusePages(node, 6, 0x3C);
    // This frame fails, which must raise the flag again; the wire is then cleared so that the next
    // frame's begin is the first report seen.
    rules.StreamMatrix();
    EXPECT_TRUE(context.streamBeginNeeded.load());
    sim->ClearWire();
    rules.StreamMatrix();
    EXPECT_EQ(Headers().front().command, 0x10);
}

TEST_F(MatrixRulesTest, MusicPresetIsBlackInSilenceAndMovesWithATone) {
    Ready(102);
    context.matrixStream = true;
    engine.SetPresetMode(22); // spectrum bars
    // Sends one frame and returns its pixels: the payloads of the 0x3C reports joined in order,
    // with any begin left out. The engine is moved on by a tick first, so that new audio levels
    // can reach the picture.
    const auto frame = [&] {
        sim->ClearWire();
        engine.Tick(16);
        rules.StreamMatrix();
        Bytes bytes;
        for (const Bytes& r : sim->Received(node))
            if (r[2] == 0x3C)
                bytes.insert(bytes.end(), r.begin() + 9, r.begin() + 9 + r[5]);
        return bytes;
    };
    const float silence[7] = {};
    engine.SetAudioData(silence, 7);
    EXPECT_EQ(frame(), Bytes(98, 0));
    const float tone[7] = {0.9f, 0.6f, 0.3f, 0.1f, 0, 0, 0};
    engine.SetAudioData(tone, 7);
    const Bytes loud = frame();
    EXPECT_NE(loud, Bytes(98, 0));
    // The weight moves from the low bands to the high ones, so the bars have to differ from the
    // previous frame's and not merely be lit.
    const float other[7] = {0, 0, 0, 0.2f, 0.5f, 0.8f, 1.0f};
    engine.SetAudioData(other, 7);
    EXPECT_NE(frame(), loud);
}

// Both streams share the one streamBeginNeeded flag: the music frame uses it up with its begin,
// and the matrix frame goes into the same open transaction without a second 0x10.
TEST_F(MatrixRulesTest, MatrixFrameFollowsTheMusicFrameInOnePeriod) {
    Ready(102);
    KeyboardLayout layout;
    std::string error;
    ASSERT_TRUE(LoadLayout(LayoutFilePath(catalogue.FindKeyboard(102)->layoutName), layout, &error)) << error;
    NimbusEngine nimbus;
    nimbus.SetLayout(NimbusLayoutOf(layout));
    MusicStream music(context, manager, catalogue, connection, nimbus);
    WorkerHost host;
    DeviceWorker worker(context, manager, host);
    music.Register(worker);
    rules.Register(worker);
    context.musicStream = true;
    context.matrixStream = true;
    context.streamBeginNeeded = true;
    worker.RunBody();
    EXPECT_EQ(Headers(), (std::vector<Header>{{0x10, 0, 0},
                                              {0x2E, 0, 56},
                                              {0x2E, 56, 56},
                                              {0x2E, 112, 56},
                                              {0x2E, 168, 46},
                                              {0x3C, 0, 56},
                                              {0x3C, 56, 42}}));
}

// A stream -> Home -> the keyboard shows its stored light mode again, not the last frame.
TEST_F(MatrixRulesTest, AStreamStoppedByHomeGivesTheKeyboardItsLightsBack) {
    // Lets the test switch to the Home page between two worker bodies, which is the only thing
    // that stops the stream here; the stream flags in the context stay on.
    struct HomeView : test::NullConnectionView {
        bool IsPageLayoutShown() const override { return home.load(); }
        std::atomic<bool> home{false};
    };
    // LightRules needs a view to paint on, but this test looks only at the keyboard, so painting
    // does nothing and there are no LEDs.
    struct NoPicture : LightView {
        void PaintAllKeys(Colour) override {}
        void PaintKeys(const std::vector<std::pair<int, Colour>>&) override {}
        std::vector<std::pair<int, int>> LayoutLeds() const override { return {}; }
    };
    enum class Stream { Music, Matrix };
    for (const Stream kind : {Stream::Music, Stream::Matrix}) {
        SCOPED_TRACE(kind == Stream::Music ? "music" : "matrix");
        Ready(102);
        KeyboardDB& db = KeyboardDB::Instance();
        (void)ConfigStore().SetConfigValue(1, "enable_light", "1");
        (void)SeedLightRows(db, 1, false);
        // The backlight gets mode 3 and the matrix screen mode 2, so the two settings bytes
        // checked below cannot be mistaken for each other.
        ASSERT_TRUE(db.SetActiveLightMode(1, kLightZoneKeys, 3));
        StoreMatrixRow(2, 3, 3);
        ASSERT_TRUE(db.SetActiveLightMode(1, kLightZoneMatrix, 2));

        KeyboardLayout layout;
        std::string error;
        ASSERT_TRUE(LoadLayout(LayoutFilePath(catalogue.FindKeyboard(102)->layoutName), layout, &error));
        NimbusEngine nimbus;
        nimbus.SetLayout(NimbusLayoutOf(layout));
        HomeView home;
        NoPicture keys;
        LightRules light(context, manager, data, keys);
        MusicStream music(context, manager, catalogue, home, nimbus);
        MatrixRules screen(context, manager, data, catalogue, home, picture, engine);
        // Both streams report their end to the same restore, so either one brings back the
        // backlight and the matrix screen together. The lambdas hold a reference to light, which
        // is declared before the streams and so outlives them.
        music.SetStreamEnded([&light] { (void)light.RestoreStoredLights(); });
        screen.SetStreamEnded([&light] { (void)light.RestoreStoredLights(); });
        WorkerHost host;
        DeviceWorker worker(context, manager, host);
        // Each body call one stream period later.
        auto now = std::chrono::steady_clock::now();
        worker.SetClock([&now] { return now += std::chrono::milliseconds(MusicStream::kPeriodMs); });
        music.Register(worker);
        screen.Register(worker);
        context.musicStream = kind == Stream::Music;
        context.matrixStream = kind == Stream::Matrix;
        context.streamBeginNeeded = true;
        worker.RunBody();
        worker.RunBody();
        bool streaming = false;
        // Each kind of stream sets its own flag in the keyboard, so either one counts. Without
        // this check the test could pass with no stream ever started.
        Arrange([&](sim::VirtualKeyboard& k) { streaming = k.streaming || k.matrixStreaming; });
        ASSERT_TRUE(streaming);

        home.home = true;
        sim->ClearWire();
        // One body is enough: it has to notice the Home page, end the stream and write the stored
        // modes.
        worker.RunBody();
        Bytes settings;
        Arrange([&](sim::VirtualKeyboard& k) {
            streaming = k.streaming || k.matrixStreaming;
            settings = k.settings;
        });
        EXPECT_FALSE(streaming);
        EXPECT_EQ(settings[2], 3);  // the backlight's stored mode
        EXPECT_EQ(settings[30], 2); // the matrix screen's
        // Once: an idle Home page sends nothing more.
        sim->ClearWire();
        worker.RunBody();
        worker.RunBody();
        EXPECT_TRUE(Headers().empty());
        context.musicStream = false;
        context.matrixStream = false;
    }
}

// The share is brightness over maximum, held between 0 and 1: 2 of 4 gives 0.5, 80 of 5 is cut to
// 1 and -3 is raised to 0. A maximum of 0 gives full brightness instead of a division.
TEST(MatrixBrightness, IsAShareOfTheMaximumAndNeverDividesByZero) {
    struct Row {
        int brightness, maximum;
        float share;
    };
    const Row rows[] = {{5, 5, 1.0f}, {2, 4, 0.5f}, {0, 5, 0.0f}, {80, 5, 1.0f}, {-3, 5, 0.0f}, {3, 0, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.brightness) + " of " + std::to_string(row.maximum));
        EXPECT_FLOAT_EQ(MatrixBrightness(row.brightness, row.maximum), row.share);
    }
}

} // namespace
} // namespace kivo
