// The matrix screen page in the main window on Qt's offscreen platform, over the virtual
// keyboards: the seeded rows and the controls they drive, the painted picture read, painted and
// written back, the streamed presets that leave that picture alone, the enable switch, and a
// keyboard without a matrix screen.
#include "core/FrameIds.h"
#include "core/MatrixRules.h"
#include "matrix/MatrixEngine.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/matrix/MatrixPage.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MatrixScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Pump;

// Tests pick modes, presets and colours through the window's notifications and compare the
// controls, the stored settings, the reports on the wire and the virtual keyboard's memory. The
// keyboard holds the painted picture (matrix) apart from the streamed one (matrixLive), and
// several tests depend on the first staying intact while the second changes.
class MatrixPageTest : public test::ConnectedWindowFixture {
protected:
    // Opening the tab may itself cause traffic, so it settles before the wire is cleared; what
    // Commands returns later comes from the test's own steps.
    void Start(int model) {
        Connect(model);
        ShowPage(frame::kTabMatrix);
        ASSERT_TRUE(Settle());
        sim->ClearWire();
    }
    MatrixPage& Page() { return *window->FindPage<MatrixPage>(); }
    MatrixScreen& Screen() { return *window->GetControlAs<MatrixScreen>(MatrixPage::kIdScreen); }
    // The pointer to member lets one helper copy any byte vector of the keyboard, such as matrix,
    // matrixLive or settings. The copy is made inside WithKeyboard, so the caller can compare it
    // at leisure.
    Bytes Keyboard(std::vector<uint8_t> sim::VirtualKeyboard::*field) {
        Bytes bytes;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { bytes = k.*field; });
        return bytes;
    }
    // Finds the item by its data value, not its row, then sends the click with the row that value
    // has. It waits for the keyboard, so callers can check the wire or memory straight after.
    void Pick(int listId, int value) {
        auto* list = window->GetControlAs<MComboBox>(listId);
        ASSERT_TRUE(list->SelectByData(value));
        Click(listId, list->GetCurSel());
        ASSERT_TRUE(Settle());
    }
    // Folds a run of reports with the same command into one entry, because a long read or write
    // takes several: 10 3A 3A 3A 11 becomes 10 3A 11. The begin (0x10) and end (0x11) of a
    // transaction are kept each time, so back-to-back transactions stay countable.
    std::vector<int> Commands() {
        std::vector<int> commands;
        for (const Bytes& r : sim->Received(node))
            if (commands.empty() || commands.back() != r[2] || r[2] == 0x10 || r[2] == 0x11)
                commands.push_back(r[2]);
        return commands;
    }
    std::string Config(const char* key) {
        std::string value;
        (void)ConfigStore().GetConfigValue(Profile(), key, value);
        return value;
    }
};

TEST_F(MatrixPageTest, SeededRowsFillTheControls) {
    Start(102);
    std::vector<LightRecord> rows;
    // Stopping here unless there are eight rows also keeps seeds[i] within its table below. Rows
    // are compared by index, so their order counts as well.
    ASSERT_EQ(KeyboardDB::Instance().ListLights(Profile(), kLightZoneMatrix, rows), 8);
    struct Seed {
        int mode, name, config;
    };
    const Seed seeds[] = {{0, 900, 0x013}, {1, 901, 0x033}, {2, 902, 0x033}, {3, 903, 0x033},
                          {4, 904, 0x033}, {5, 905, 0x131}, {6, 906, 0x131}, {128, 907, 0x433}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(seeds[i].mode);
        EXPECT_EQ(rows[i].mode, seeds[i].mode);
        // The name column holds a number as text, not a readable title.
        EXPECT_EQ(rows[i].name, std::to_string(seeds[i].name));
        EXPECT_EQ(rows[i].config_func, seeds[i].config);
        EXPECT_EQ(std::vector<int>({rows[i].brightness, rows[i].speed, rows[i].direction, rows[i].colorful,
                                    rows[i].colorindex, rows[i].color_value}),
                  std::vector<int>({80, 3, 0, 1, 0, 255}));
    }
    EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(Profile(), kLightZoneMatrix), 0);
    EXPECT_EQ(Page().MatrixMode(), 0);
    EXPECT_EQ(window->GetControlAs<MComboBox>(MatrixPage::kIdModeList)->GetCount(), 8);
    // The sliders end at the keyboard's maxima; the seeded 80 shows as the most there is.
    auto* brightness = window->GetControlAs<MSlider>(MatrixPage::kIdBrightness);
    EXPECT_EQ(brightness->GetRangeMax(), 5);
    EXPECT_EQ(brightness->GetPos(), 5);
    EXPECT_EQ(window->GetControlAs<MSlider>(MatrixPage::kIdSpeed)->GetRangeMax(), 4);
    // A new profile's stored preset "1" is no item: the first item stands.
    auto* presets = window->GetControlAs<MComboBox>(MatrixPage::kIdPresetList);
    EXPECT_EQ(presets->GetCount(), 18);
    EXPECT_EQ(presets->GetItemData(presets->GetCurSel()), 4);
    EXPECT_EQ(Page().Preset(), 4);
    EXPECT_FALSE(Visible(MatrixPage::kIdPresetList)) << "mode 0 has no presets";
    EXPECT_FALSE(window->Context().matrixStream.load());
}

TEST_F(MatrixPageTest, PaintedPictureIsReadPaintedAndWrittenBack) {
    Start(102);
    Bytes stored(147);
    // Each byte holds its own index, so a swapped channel or a picture shifted by one LED would
    // show up in the colours below.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i);
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { k.matrix = stored; });
    Pick(MatrixPage::kIdModeList, 5);
    // The settings (with the announce), then the 49 colours.
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x3D, 0x14, 0x15, 0x11, 0x10, 0x3A, 0x11}));
    EXPECT_TRUE(Screen().IsEditable());
    // Three bytes per LED in the order red, green, blue, while the colour value keeps red in its
    // low byte: bytes 0, 1, 2 give 0x020100. LED 48 reads bytes 144 to 146 (0x90, 0x91, 0x92),
    // hence 0x929190.
    EXPECT_EQ(Screen().GetItemColor(0), 0x020100u);
    EXPECT_EQ(Screen().GetItemColor(48), 0x929190u);

    // A stroke in the chosen colour goes back to the keyboard; the rest of the picture stays.
    window->OnMessage(MatrixPage::kIdSwatchFirst + 3, kNotifyClick, 0, 0); // green
    // No mouse paints here, so the test colours the cell itself; the click on the screen below
    // then tells the page that a stroke was made.
    Screen().SetItemColor(24, Screen().PaintColor());
    sim->ClearWire();
    Click(MatrixPage::kIdScreen, 24);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x3B, 0x11}));
    Bytes expected = stored;
    // LED 24 starts at byte 24 * 3 = 72. Green is 00 FF 00, and the other 144 bytes must come back
    // as they were read.
    expected[72] = 0x00, expected[73] = 0xFF, expected[74] = 0x00;
    EXPECT_EQ(Keyboard(&sim::VirtualKeyboard::matrix), expected);
}

TEST_F(MatrixPageTest, AFailedReadLeavesThePictureForTheNextStroke) {
    Start(102);
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { k.matrix.assign(147, 0x40); });
    Pick(MatrixPage::kIdModeList, 5);
    // Leaving mode 5 and coming back makes the page read the picture a second time; that second
    // read is the one refused.
    Pick(MatrixPage::kIdModeList, 6);
    sim->RefusePages(node, 100, 0x3A);
    Pick(MatrixPage::kIdModeList, 5);
    EXPECT_EQ(Screen().GetItemColor(10), 0x404040u) << "the picture read before is still shown";
    sim->ClearWire();
    // No cell is painted before this click, so what is written is just the picture the page holds.
    // Had the failed read emptied it, zeros would replace the 0x40 bytes.
    Click(MatrixPage::kIdScreen, 10);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Keyboard(&sim::VirtualKeyboard::matrix), Bytes(147, 0x40)) << "no black written over it";
}

TEST_F(MatrixPageTest, StreamedPresetsShowLiveAndKeepThePaintedPicture) {
    Start(102);
    // A non-zero fill, so that both a cleared picture and one overwritten by the stream would
    // differ from it.
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { k.matrix.assign(147, 0x21); });
    Pick(MatrixPage::kIdModeList, 128);
    EXPECT_TRUE(window->Context().matrixStream.load());
    EXPECT_TRUE(Visible(MatrixPage::kIdPresetList));
    EXPECT_FALSE(Screen().IsEditable());
    // The rainbow swirl reaches the keyboard's live buffer.
    ASSERT_TRUE(Pump([&] {
        // The stream runs on its own time, so the live buffer is polled until any byte is lit
        // instead of being read once.
        const Bytes live = Keyboard(&sim::VirtualKeyboard::matrixLive);
        return std::any_of(live.begin(), live.end(), [](uint8_t b) { return b != 0; });
    }));
    EXPECT_EQ(Keyboard(&sim::VirtualKeyboard::matrix), Bytes(147, 0x21));

    // Each preset shows one of two sliders, amplitude or speed, so a single flag describes both.
    struct Row {
        int preset;
        bool amplitude; // else the speed slider
    };
    // From 22 on, each pick swaps the visible slider, which tests hiding as well as showing.
    // Ending on 27 leaves the amplitude slider up for the step after the loop.
    for (const Row row : {Row{21, false}, Row{22, true}, Row{4, false}, Row{27, true}}) {
        SCOPED_TRACE(row.preset);
        Pick(MatrixPage::kIdPresetList, row.preset);
        EXPECT_EQ(Page().Engine().PresetMode(), row.preset);
        EXPECT_EQ(Visible(MatrixPage::kIdAmplitude), row.amplitude);
        EXPECT_EQ(Visible(MatrixPage::kIdSpeed), !row.amplitude);
        EXPECT_EQ(Config(config_key::kMatrixLightPresetMode), std::to_string(row.preset));
    }
    // The new value travels in the notification and must reach both the stored setting and the
    // running engine.
    window->OnMessage(MatrixPage::kIdAmplitude, kNotifyClick, 35, 0);
    EXPECT_EQ(Config(config_key::kMatrixLightAmplitude), "35");
    EXPECT_EQ(Page().Engine().Settings().amplitude, 35);
}

TEST_F(MatrixPageTest, SwitchingOffSendsModeZeroAndIsStored) {
    Start(102);
    Pick(MatrixPage::kIdModeList, 128);
    sim->ClearWire();
    Click(MatrixPage::kIdEnableSwitch, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Config(config_key::kEnableMatrixScreen), "0");
    EXPECT_FALSE(window->Context().matrixStream.load()) << "an off screen streams nothing";
    // Off is sent as mode 0, with the settings of mode 0's own row and not those of mode 128. The
    // stored colour 255 has only its low byte set, which is red, so the group ends in FF 00 00.
    const Bytes settings = Keyboard(&sim::VirtualKeyboard::settings);
    // Mode 0 with its stored values: brightness 80 cut to 5, speed 3 of 4.
    EXPECT_EQ(Bytes(settings.begin() + 29, settings.begin() + 38), (Bytes{0, 0, 5, 1, 1, 0, 0xFF, 0, 0}));
    // No mode is picked again: 128 has to survive the time switched off and start the stream anew.
    Click(MatrixPage::kIdEnableSwitch, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Config(config_key::kEnableMatrixScreen), "1");
    EXPECT_EQ(Page().MatrixMode(), 128);
    EXPECT_TRUE(window->Context().matrixStream.load());
}

TEST_F(MatrixPageTest, AKeyboardWithoutAMatrixScreenHasNoPageAndNoStream) {
    // Connect is used instead of Start, which would open the matrix tab that this model does not
    // show.
    Connect(101);
    EXPECT_FALSE(window->View().IsTabVisible(frame::kTabMatrix));
    EXPECT_EQ(window->GetControlAs<MComboBox>(MatrixPage::kIdModeList)->GetCount(), 0);
    EXPECT_FALSE(window->Context().matrixStream.load());
    EXPECT_FALSE(Page().Rules().StreamWanted());
}

// The matrix zone's colour picker sent colourful = 1 with every picked colour, so a keyboard
// effect kept cycling its hues. A pick now switches colourful off, and the one settings write
// carries both: group D of the block (data bytes 29-37) on the wire.
TEST_F(MatrixPageTest, PickingAColourSwitchesColourfulOffOnTheWire) {
    Start(102);
    Pick(MatrixPage::kIdModeList, 1); // a keyboard effect with a colour; seeded colourful
    auto* tick = window->GetControlAs<CCheckButton>(MatrixPage::kIdColourful);
    // The tick must be on to begin with, or finding it off after a pick would prove nothing.
    ASSERT_TRUE(tick->GetCheck());
    struct Case {
        const char* name;
        std::function<void()> pick;
        Bytes group; // +0 .. +8: 0, mode, brightness, speed byte, colourful, index, R, G, B
    };
    // The order matters, as each case starts from the colour the last one left. The wheel's
    // 0x8040FF is red FF, green 40, blue 80; the edit then changes blue alone, so FF 40 carries
    // over.
    const Case cases[] = {
        {"swatch",
         [&] { window->OnMessage(MatrixPage::kIdSwatchFirst + 3, kNotifyClick, 0, 0); },
         {0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00}},
        {"wheel",
         [&] { window->OnMessage(MatrixPage::kIdPalette, kNotifyColorChanged, 0x8040FF, 0); },
         {0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0xFF, 0x40, 0x80}},
        {"edits",
         [&] {
             // The third edit is blue. 300 does not fit a byte and is cut to 255, so the wire
             // carries FF.
             window->GetControlAs<MEdit>(MatrixPage::kIdRgbEditFirst + 2)->SetTitle("300");
             window->OnMessage(MatrixPage::kIdRgbEditFirst + 2, kNotifyEditChanged, 0, 0);
         },
         {0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0xFF, 0x40, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pick switched colourful off, so it is switched on again for each case. That
        // causes a write of its own, which must settle before the wire is cleared or it would be
        // counted with the pick's.
        tick->SetCheck(true);
        window->OnMessage(MatrixPage::kIdColourful, kNotifyClick, 1, 0);
        ASSERT_TRUE(Settle());
        sim->ClearWire();
        c.pick();
        ASSERT_TRUE(Settle());
        std::vector<Bytes> writes;
        // A settings write can span several reports; only the one with zeros in bytes 3 and 4 is
        // kept, so each write counts once. Its data starts at byte 9, which puts the nine bytes of
        // the group at 38 to 46.
        for (const Bytes& r : sim->Received(node))
            if (r[2] == 0x15 && r[3] == 0 && r[4] == 0)
                writes.push_back(r);
        ASSERT_EQ(writes.size(), 1u) << "one settings write per pick";
        EXPECT_EQ(Bytes(writes[0].begin() + 9 + 29, writes[0].begin() + 9 + 38), c.group);
        EXPECT_FALSE(tick->GetCheck());
        LightRecord record;
        // Colourful must be off in the stored row of mode 1 too, not just on the wire and in the
        // tick.
        ASSERT_TRUE(KeyboardDB::Instance().GetLight(Profile(), kLightZoneMatrix, 1, record));
        EXPECT_EQ(record.colorful, 0);
    }
    EXPECT_EQ(window->GetControlAs<MEdit>(MatrixPage::kIdRgbEditFirst + 2)->GetTitle(), "255")
        << "an edit past 255 is rewritten";
}

} // namespace
} // namespace kivo
