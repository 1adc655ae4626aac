// The music page in the main window on Qt's offscreen platform, over the virtual keyboards:
// the stream it starts and the light page stops, what is stored per profile, and the picture
// mode from the chosen file to the keyboard.
#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "catalog/KeyboardLayout.h"
#include "core/FrameIds.h"
#include "core/MusicStream.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/music/MusicPage.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/SoundServer.h"
#include "support/TempEnv.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/NimbusEffect.h"
#include "ui/toolkit/PictureFrames.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Pump;

// Start leaves the wire log as it is, so counts include frames streamed since the connection until
// a test calls ClearWire. The helpers change controls the way a user would, by setting the control
// and then sending its notification, and Shown() reads the result back from the same controls.
class MusicPageTest : public test::ConnectedWindowFixture {
protected:
    void Start(int model) {
        Connect(model);
        ShowPage(frame::kTabMusic);
        ASSERT_TRUE(Settle());
    }
    MusicPage& Page() { return *window->FindPage<MusicPage>(); }
    // Counts the reports with command 0x2E since the log was last cleared. The log is copied
    // first, so the count is taken over a fixed list even while the stream goes on.
    int FrameReports() {
        const auto wire = sim->Received(node);
        return static_cast<int>(
            std::count_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x2E; }));
    }
    // The style is item data; the click carries the index that selecting it produced.
    void PickStyle(int list, int style) {
        auto* combo = window->GetControlAs<MComboBox>(list);
        ASSERT_TRUE(combo->SelectByData(style));
        Click(list, combo->GetCurSel());
    }
    // The position goes to the control and again with the click, so the slider and the value the
    // page receives agree.
    void Slide(int slider, int position) {
        window->GetControlAs<MSlider>(slider)->SetPos(position);
        Click(slider, position);
    }
    // The tabs report the mode itself as the last argument of the message, unlike the lists, whose
    // click carries an index.
    void PickMode(int mode) {
        auto* tabs = window->GetControlAs<TabCtrlEx>(MusicPage::kIdModeTabs);
        ASSERT_TRUE(tabs->SelectByData(mode));
        window->OnMessage(MusicPage::kIdModeTabs, kNotifyClick, 0, mode);
    }
    // The stored active profile and the window's context both change before the reload, so
    // LoadMusicLayer meets the new profile in either place. Reloading first would show the
    // previous one.
    void UseProfile(int profile) {
        (void)KeyboardDB::Instance().SetActiveProfile(profile);
        window->Context().currentProfile = profile;
        Page().LoadMusicLayer();
    }
    // What the page's controls show of the music layer: mode, foreground, amplitude, background,
    // both brightnesses.
    std::vector<int> Shown() {
        // The mode tabs and both combo boxes are read through their common type MListControl, so
        // one lambda serves all three.
        const auto data = [this](int id) {
            auto* list = window->GetControlAs<MListControl>(id);
            return static_cast<int>(list->GetItemData(list->GetCurSel()));
        };
        const auto pos = [this](int id) {
            return window->GetControlAs<MSlider>(id)->GetPos();
        };
        // The order is the one the expected vectors are written in; a change here must be made in
        // them too.
        return {data(MusicPage::kIdModeTabs),      data(MusicPage::kIdForeList),
                pos(MusicPage::kIdAmplitude),      data(MusicPage::kIdBackList),
                pos(MusicPage::kIdForeBrightness), pos(MusicPage::kIdBackBrightness)};
    }
    // Qt picks the file format from the name's ending, so the name needs a picture suffix. The
    // path is returned even when saving fails; that failure is recorded by the EXPECT.
    std::string WritePicture(const std::string& name, QRgb colour, int width = 8, int height = 4) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = (DataFolder() / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
};

TEST_F(MusicPageTest, StreamStopsOnTheLightPageAndResumesOnReturn) {
    Start(102);
    EXPECT_TRUE(window->GetControl(frame::kIdNimbusEffect)->IsVisible());
    EXPECT_FALSE(window->GetControl(frame::kIdKeyboard)->IsVisible());
    // The stream must be seen running first, or the silence checked later would prove nothing.
    ASSERT_TRUE(Pump([&] { return FrameReports() >= 8; })) << "no stream on the music page";

    EXPECT_TRUE(Page().GetVisualizer().IsEnabled());
    ShowPage(frame::kTabLight);
    EXPECT_FALSE(window->Context().musicStream.load());
    // Both the shared flag and the stream's own wish are down as soon as the page has changed; the
    // renderer's stop is waited for, since it may follow a little later.
    EXPECT_FALSE(Page().Stream().Wanted());
    // Nothing reads the music picture now: the renderer rests.
    EXPECT_TRUE(Pump([&] { return !Page().GetVisualizer().IsEnabled(); }));
    ASSERT_TRUE(Settle());
    // Whether a transaction is open on the link after `records`, given what held before them.
    const auto openAfter = [](const std::vector<Bytes>& records, size_t end, bool open) {
        // Walks the first `end` records and lets the last 0x10 or 0x11 decide. From a closed link,
        // 10 2E 11 gives closed and 10 2E gives open; with neither command in range, the state
        // passed in stands.
        for (size_t i = 0; i < end && i < records.size(); ++i) {
            if (records[i][2] == 0x10)
                open = true;
            else if (records[i][2] == 0x11)
                open = false;
        }
        return open;
    };
    // The log is read before it is cleared, because a transaction opened earlier may still be open
    // and its 0x10 would be lost with the log. Its state is carried over in openAtClear.
    const std::vector<Bytes> before = sim->Received(node);
    const bool openAtClear = openAfter(before, before.size(), false);
    sim->ClearWire();
    PumpEvents(150); // several worker periods
    EXPECT_EQ(FrameReports(), 0);

    ShowPage(frame::kTabMusic);
    ASSERT_TRUE(Pump([&] { return FrameReports() >= 4; })) << "the stream did not come back";
    EXPECT_TRUE(Page().GetVisualizer().IsEnabled());
    // Whatever ran meanwhile (the light page's commands, its preview), the first frame goes out
    // inside an open transaction, and no end comes between frames.
    const auto wire = sim->Received(node);
    // The wait above has already seen four frames, so a first one exists in this copy of the log.
    const auto firstFrame =
        std::find_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x2E; });
    // Only records before the first frame count here, starting from the state that held when the
    // log was cleared.
    EXPECT_TRUE(openAfter(wire, static_cast<size_t>(firstFrame - wire.begin()), openAtClear));
    EXPECT_FALSE(std::any_of(firstFrame, wire.end(), [](const Bytes& r) { return r[2] == 0x11; }))
        << "a transaction end between frames";
}

// The capture listens only while the stream wants the sound: not at rest on the home page, yes
// on the music page, no more on the light page. Without a sound server the music page says so.
TEST_F(MusicPageTest, ListensOnlyWhileStreamingAndSaysWhenNoSoundServerRuns) {
    struct NoServer {
        const char* old = std::getenv("PULSE_SERVER");
        std::string saved = old ? old : "";
        NoServer() { setenv("PULSE_SERVER", "unix:/nonexistent/kivo-no-sound-server/native", 1); }
        ~NoServer() {
            if (old)
                setenv("PULSE_SERVER", saved.c_str(), 1);
            else
                unsetenv("PULSE_SERVER");
        }
    } noServer;
    Connect(102);
    EXPECT_FALSE(window->Context().audioDemand.Wanted());
    EXPECT_TRUE(Pump([&] { return window->Session().Audio().GetStatus().asleep; }))
        << "the capture wakes at rest";
    EXPECT_EQ(window->Session().Audio().GetStatus().connectTries, 0u);
    auto* notice = window->GetControlAs<MControlFont>(MusicPage::kIdNoSoundServer);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->IsVisible());

    ShowPage(frame::kTabMusic);
    ASSERT_TRUE(Pump([&] { return FrameReports() >= 4; }));
    EXPECT_TRUE(window->Context().audioDemand.Holds(AudioUse::MusicStream));
    ASSERT_TRUE(Pump([&] { return notice->IsVisible(); })) << "no word of the missing sound server";
    EXPECT_EQ(notice->GetTitle(), LanguageText("KB.DIALOG", 1320));

    ShowPage(frame::kTabLight);
    EXPECT_TRUE(Pump([&] { return !window->Context().audioDemand.Wanted(); }));
    EXPECT_TRUE(Pump([&] { return window->Session().Audio().GetStatus().asleep; }))
        << "retries go on with nobody listening";
}

TEST_F(MusicPageTest, ModeAndMusicLayerAreStoredPerProfile) {
    Start(103);
    const std::vector<int> defaults{1, 4, 30, 0, 100, 100};
    EXPECT_EQ(Shown(), defaults);
    PickMode(nimbus::kAmbient);
    PickMode(nimbus::kMusic);
    PickStyle(MusicPage::kIdForeList, 7);
    PickStyle(MusicPage::kIdBackList, 11);
    Slide(MusicPage::kIdAmplitude, 45);
    Slide(MusicPage::kIdForeBrightness, 70);
    Slide(MusicPage::kIdBackBrightness, 20);
    PickMode(nimbus::kLayers);
    const std::vector<int> chosen{2, 7, 45, 11, 70, 20};
    EXPECT_EQ(Shown(), chosen);
    // The Visualizer and the capture took the values at once.
    EXPECT_EQ(Page().GetVisualizer().ForeMode(), 7);
    EXPECT_EQ(Page().GetVisualizer().BackBrightness(), 20);
    EXPECT_EQ(window->Session().Audio().Gain(), 450);

    const int first = Profile();
    MusicLayerRecord layer;
    ASSERT_TRUE(KeyboardDB::Instance().GetMusicLayerOfProfile(first, layer));
    EXPECT_EQ(std::vector<int>({layer.foremode, layer.fore_amplitude, layer.backmode, layer.light_right,
                                layer.backb_right}),
              std::vector<int>({7, 450, 11, 70, 20}));
    std::string mode;
    ASSERT_TRUE(ConfigStore().GetConfigValue(first, config_key::kNimbusMode, mode));
    EXPECT_EQ(mode, "2");

    const int second = first == 1 ? 2 : 1;
    UseProfile(second);
    EXPECT_EQ(Shown(), defaults);
    EXPECT_EQ(Page().Engine().NimbusMode(), nimbus::kMusic);
    UseProfile(first);
    EXPECT_EQ(Shown(), chosen);
    EXPECT_EQ(Page().Engine().NimbusMode(), nimbus::kLayers);
    EXPECT_EQ(window->Session().Audio().Gain(), 450);
}

TEST_F(MusicPageTest, LayerIsFoundByItsProfileWhenIdsDrift) {
    Start(103);
    // A layer row without its profile (an insert that went wrong) moves every later profile's
    // layer off its profile id.
    KeyboardDB& db = KeyboardDB::Instance();
    // Profile 999 matches no profile of this test; the row is there to use up a layer id.
    const int stray = db.AddMusicLayer(999, "stray");
    ASSERT_NE(stray, 0);
    ProfileRecord record;
    record.name = "Later";
    const int later = db.AddProfile(record);
    ASSERT_NE(later, 0);
    db.InsertDefaultConfig(later);
    MusicLayerRecord own;
    ASSERT_TRUE(db.GetMusicLayerOfProfile(later, own));
    // The precondition of the whole test: if both ids were equal, a lookup by the wrong one would
    // pass unnoticed.
    ASSERT_NE(own.layer_id, later);

    UseProfile(later);
    // Position 55 is stored as 550, and it must land in the row whose profile is `later`.
    Slide(MusicPage::kIdAmplitude, 55);
    ASSERT_TRUE(db.GetMusicLayerOfProfile(later, own));
    EXPECT_EQ(own.fore_amplitude, 550);
    // Whatever row carries the later profile's id as its layer id is left alone.
    MusicLayerRecord other;
    // Such a row need not exist, so the check is conditional. If it does, it must still hold the
    // default amplitude, 30 × 10 = 300.
    if (db.GetMusicLayer(later, other)) {
        EXPECT_NE(other.profile, later);
        EXPECT_EQ(other.fore_amplitude, 300);
    }
}

TEST_F(MusicPageTest, APictureColoursTheKeysTheEffectAndTheKeyboard) {
    Start(103);
    // The name says PNG and the content is plain text, so a check of the suffix alone would accept
    // it.
    const std::string notAPicture = test::WriteFile(DataFolder() / "notes.png", "plain text").string();
    const std::string red = WritePicture("red.png", qRgb(255, 0, 0));
    struct Row {
        const char* name;
        std::string path;
        bool taken;
    };
    // The two refused files come first and the accepted one last, so the edit field must end up
    // with the red picture's path.
    for (const Row& row : {Row{"missing file", (DataFolder() / "none.png").string(), false},
                           Row{"text named .png", notAPicture, false}, Row{"red picture", red, true}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Page().ChooseImage(row.path), row.taken);
    }
    EXPECT_EQ(window->GetControlAs<MEdit>(MusicPage::kIdFileEdit)->GetTitle(), red);

    PickMode(nimbus::kPicture);
    EXPECT_TRUE(window->GetControl(MusicPage::kIdBrowse)->IsVisible());
    EXPECT_FALSE(window->GetControl(MusicPage::kIdForeList)->IsVisible());
    // Two frames beyond the current count, so that a frame already being rendered when the mode
    // changed is not the one judged.
    const uint64_t after = Page().Engine().FramesRendered() + 2;
    ASSERT_TRUE(Pump([&] { return Page().Engine().FramesRendered() >= after; }));
    // The keyboard shows it (RGB565 red, F8 00 on the wire, widened back to full red).
    Bytes streamed;
    // The first byte is red's, which turns nonzero once a red frame has arrived; until then the
    // buffer may be empty or hold something darker.
    ASSERT_TRUE(Pump([&] {
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { streamed = k.streamed; });
        return streamed.size() >= 3 && streamed[0] != 0;
    }));
    // LED 0 is the first, 40 lies in the middle and 81 is the last of the 82 keys; its three bytes
    // start at 81 × 3 = 243.
    for (int led : {0, 40, 81})
        EXPECT_EQ(Bytes(streamed.begin() + led * 3, streamed.begin() + led * 3 + 3), (Bytes{0xFF, 0, 0}))
            << "LED " << led;
    // And the effect's picture paints the same frame.
    auto* effect = window->GetControlAs<NimbusEffect>(frame::kIdNimbusEffect);
    std::vector<KeyItem> keys;
    ASSERT_TRUE(Pump([&] {
        effect->RefreshFrame(); // repaints at most every kMinRepaintMs
        keys = effect->GetKeyItems();
        // Red is the low byte of a key's colour, so full red is 0x0000FF here although the wire
        // carries FF 00 00.
        return !keys.empty() && keys[0].color == 0x0000FFu;
    }));
    ASSERT_EQ(keys.size(), 82u);
    for (const KeyItem& key : keys)
        EXPECT_EQ(key.color, 0x0000FFu) << key.name;
}

TEST_F(MusicPageTest, HugePicturesAreDecodedSmall) {
    Start(103);
    // 3000 × 1500 is the size to be shrunk; the checks below hold the result to the two maxima
    // without fixing an exact size.
    const std::string big = WritePicture("big.png", qRgb(0, 0, 255), 3000, 1500);
    PictureFrames frames;
    ASSERT_TRUE(DecodePictureFrames(big, frames));
    EXPECT_LE(frames.width, kPictureFramesMaxWidth);
    EXPECT_LE(frames.height, kPictureFramesMaxHeight);
    ASSERT_EQ(frames.frames.size(), 1u);
    // One colour per pixel, so the buffer has to match the reduced size and not the file's.
    EXPECT_EQ(frames.frames[0].size(), static_cast<size_t>(frames.width * frames.height));
    // Pure blue lands in the high byte: qRgb(0, 0, 255) becomes 0xFF0000.
    EXPECT_EQ(frames.frames[0][0], 0xFF0000u);
}

// The light layers take the music colour from the picker; a pick ends colourful there too.
TEST_F(MusicPageTest, PickedColourReachesTheEffectAndEndsColourful) {
    Start(101);
    PickMode(nimbus::kLayers);
    ASSERT_TRUE(Settle());
    auto* tick = window->GetControlAs<CCheckButton>(MusicPage::kIdColourful);
    tick->SetCheck(true);
    window->OnMessage(MusicPage::kIdColourful, kNotifyClick, 1, 0);
    EXPECT_TRUE(Page().Engine().Settings().colourful);
    window->OnMessage(MusicPage::kIdSwatchFirst + 8, kNotifyClick, 0, 0);
    EXPECT_FALSE(Page().Engine().Settings().colourful);
    EXPECT_EQ(Page().Engine().Settings().colour, 0x8000FFu);
    EXPECT_FALSE(tick->GetCheck());
    EXPECT_EQ(window->GetControlAs<MEdit>(MusicPage::kIdRgbEditFirst + 2)->GetTitle(), "128");
}

// Music from the sound server to the keys: pink noise (about music's spread of loudness over
// the octaves) played on a sound server of the test's own, through capture, the music picture
// and the stream, read back from what the virtual keyboard shows. Loud music lights the top
// row of every model as it lights the others; quiet music keeps the upper rows dark.
class MusicRowsTest : public MusicPageTest, public testing::WithParamInterface<int> {
protected:
    // Of the frames the keyboard showed over `duration`, the share of each grid row's keys
    // that were lit, top row first.
    std::vector<double> LitShareByRow(const KeyboardLayout& layout, std::chrono::milliseconds duration) {
        std::vector<int> lit(static_cast<size_t>(layout.rowCount)), keys(lit.size());
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            PumpEvents(16);
            Bytes streamed;
            sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { streamed = k.streamed; });
            for (const LayoutKey& key : layout.keys) {
                if (key.row < 0 || key.row >= layout.rowCount || key.lightIndex < 0)
                    continue;
                const size_t at = static_cast<size_t>(key.lightIndex) * 3;
                ++keys[static_cast<size_t>(key.row)];
                lit[static_cast<size_t>(key.row)] +=
                    (streamed[at] | streamed[at + 1] | streamed[at + 2]) != 0;
            }
        }
        std::vector<double> share(lit.size());
        for (size_t r = 0; r < lit.size(); ++r)
            share[r] = keys[r] ? static_cast<double>(lit[r]) / keys[r] : 0.0;
        return share;
    }
};

TEST_P(MusicRowsTest, LoudMusicLightsTheTopRowAndQuietMusicOnlyTheLowerRows) {
    const int model = GetParam();
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.Ready()) << "pulseaudio did not start (./kivo installs it): " << server.Log();
    const auto loud = server.Folder() / "loud.wav", quiet = server.Folder() / "quiet.wav";
    // About -14 and -44 dBFS RMS: loud mastered music, and music turned well down.
    ASSERT_TRUE(test::PrivateSoundServer::WritePinkNoise(loud, 30, 0.9));
    ASSERT_TRUE(test::PrivateSoundServer::WritePinkNoise(quiet, 30, 0.03));
    Start(model);
    KeyboardLayout layout;
    std::string error;
    ASSERT_TRUE(LoadLayout(LayoutFilePath(catalogue.FindKeyboard(model)->layoutName), layout, &error))
        << error;
    ASSERT_GE(layout.rowCount, 5);

    ASSERT_TRUE(server.Play(loud));
    // The wave's rms: about 600 x the signal's at the default amplitude.
    const auto rms = [&] {
        return window->Session().Audio().GetStatus().rms;
    };
    ASSERT_TRUE(Pump([&] { return rms() > 50.0f; })) << "the music was not heard";
    PumpEvents(300); // the wave and the bars fill
    const std::vector<double> whenLoud = LitShareByRow(layout, std::chrono::milliseconds(1500));
    for (size_t r = 0; r < whenLoud.size(); ++r)
        EXPECT_GE(whenLoud[r], 0.1) << "loud music, row " << r;

    server.StopPlaying();
    ASSERT_TRUE(server.Play(quiet));
    ASSERT_TRUE(Pump([&] { return rms() > 0.0f && rms() < 10.0f; })) << "the quiet music was not heard";
    PumpEvents(300);
    const std::vector<double> whenQuiet = LitShareByRow(layout, std::chrono::milliseconds(1000));
    for (size_t r = 0; r + 2 < whenQuiet.size(); ++r)
        EXPECT_LE(whenQuiet[r], 0.02) << "quiet music, row " << r;
    EXPECT_GT(whenQuiet.back(), 0.0) << "quiet music shows nothing at all";
    ShowPage(frame::kTabLight); // the capture lets go of the server before it stops
}

INSTANTIATE_TEST_SUITE_P(EveryMusicModel, MusicRowsTest, testing::Values(101, 102, 103),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Model" + std::to_string(info.param);
                         });

} // namespace
} // namespace kivo
