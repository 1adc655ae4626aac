// The light page in the main window on Qt's offscreen platform, over the virtual keyboards:
// what a user's picks store, and what reaches the keyboard.
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "device/protocol/LightCodec.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/lighting/LightPage.h"
#include "pages/system/SystemPage.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/KeyboardCtrl.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Pump;

constexpr int kEsc = 41;

class LightPageTest : public test::ConnectedWindowFixture {
protected:
    void Start(int model) {
        Connect(model);
        ShowPage(frame::kTabLight);
        ASSERT_TRUE(Settle());
        sim->ClearWire();
    }
    LightPage& Page() { return *window->FindPage<LightPage>(); }
    KeyboardCtrl& Picture() { return *window->GetControlAs<KeyboardCtrl>(frame::kIdKeyboard); }
    Bytes Settings() {
        Bytes settings;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { settings = k.settings; });
        return settings;
    }
    Bytes Slot(int index) {
        Bytes slot;
        sim->WithKeyboard(keyboard,
                          [&](sim::VirtualKeyboard& k) { slot = k.customSlots[static_cast<size_t>(index)]; });
        return slot;
    }
    void PickMode(int mode) {
        auto* modes = window->GetControlAs<MComboBox>(LightPage::kIdModeList);
        ASSERT_TRUE(modes->SelectByData(mode));
        Click(LightPage::kIdModeList, modes->GetCurSel());
    }
};

// The connection may show the light page itself (a tab the model lacks falls back to it): the
// page is filled as after a click.
TEST_F(LightPageTest, ThePageTheConnectionShowsIsFilled) {
    Connect(101);
    window->View().SelectTab(frame::kTabLight); // what the connection does, without a click
    ASSERT_TRUE(Pump([&] { return window->Context().currentPage.load() == frame::kTabLight; }));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(window->GetControl(LightPage::kIdSlotList)->IsVisible()) << "no custom slot is shown";
    EXPECT_EQ(window->GetControlAs<MEdit>(LightPage::kIdRgbEditFirst)->GetTitle(), "255");
}

// The zones the keyboard reports get their tabs; the K80 Matrix calls its second group light bars.
TEST_F(LightPageTest, ZoneTabsFollowTheKeyboard) {
    Start(102);
    auto* tabs = window->GetControlAs<TabCtrlEx>(LightPage::kIdZoneTabs);
    EXPECT_TRUE(tabs->IsItemVisible(1));
    EXPECT_TRUE(tabs->IsItemVisible(2));
    EXPECT_EQ(tabs->GetItemText(2), "Light Bars");
    window->OnMessage(LightPage::kIdZoneTabs, kNotifyClick, 2, 2); // index and zone
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Page().Rules().Zone(), 2);
}

// A change of language while the page is shown renames every zone tab.
TEST_F(LightPageTest, ZoneTabsFollowALiveChangeOfLanguage) {
    Start(102);
    auto* tabs = window->GetControlAs<TabCtrlEx>(LightPage::kIdZoneTabs);
    ASSERT_NE(tabs, nullptr);
    SetCurrentLanguage(2052);
    window->RefreshTexts();
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(tabs->GetItemText(index), LanguageText("KB.DIALOG", 170 + index));
    }
    SetCurrentLanguage(1033);
    window->RefreshTexts();
}

TEST_F(LightPageTest, PickingAModeReachesTheKeyboard) {
    Start(101);
    EXPECT_TRUE(Picture().IsVisible());
    EXPECT_EQ(window->GetControlAs<MComboBox>(LightPage::kIdModeList)->GetCount(), 22); // 0-20 and one custom
    PickMode(3);
    ASSERT_TRUE(Settle());
    const Bytes settings = Settings();
    EXPECT_EQ(settings[2], 3);
    EXPECT_LE(settings[3], 5); // brightness within the keyboard's maximum
    EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(Profile(), 0), 3);

    Click(LightPage::kIdEnableSwitch, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[2], 0);
    PickMode(4); // switches lighting back on
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[2], 4);
    EXPECT_TRUE(window->GetControlAs<CSwitchButton>(LightPage::kIdEnableSwitch)->GetCheck());
}

TEST_F(LightPageTest, PaintingEscRedInACustomSlot) {
    Start(101);
    PickMode(protocol::kFirstSlotMode);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[2], 0xFD);
    EXPECT_EQ(Settings()[10], 0);
    auto* slotList = window->GetControlAs<MComboBox>(LightPage::kIdSlotList);
    ASSERT_TRUE(slotList->SelectByData(129));
    Click(LightPage::kIdSlotList, slotList->GetCurSel());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[10], 1);

    ASSERT_TRUE(Picture().SetSelectKey(kEsc));
    window->OnMessage(frame::kIdKeyboard, kNotifyClick, kEsc, 0);
    window->OnMessage(LightPage::kIdPalette, kNotifyColorChanged, 0x0000FF, 0);
    ASSERT_TRUE(Settle());
    std::vector<UserLightColor> rows;
    ASSERT_GT(KeyboardDB::Instance().ListUserLightColors(Profile(), 129, rows), 0);
    int red = 0;
    for (const UserLightColor& row : rows)
        red += row.key_code == kEsc && row.key_rgb == 0x0000FF ? 1 : 0;
    EXPECT_EQ(red, 1);
    const int led = Data().Snapshot().ledOfCode.at(kEsc);
    const Bytes slot = Slot(1);
    EXPECT_EQ(slot[static_cast<size_t>(led) * 3], 0xFF);
    EXPECT_EQ(slot[static_cast<size_t>(led) * 3 + 1], 0);
}

TEST_F(LightPageTest, SliderMovesCoalesceAndTheLastOneArrives) {
    Start(101);
    PickMode(1);
    ASSERT_TRUE(Settle());
    window->Context().paused = true; // hold the worker so the moves pile up if they could
    for (int position = 0; position <= 5; ++position)
        Page().OnBrightness(position);
    EXPECT_LE(window->Context().queue.Size(), 1u);
    Page().OnBrightness(2);
    window->Context().paused = false;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[3], 2);
}

TEST_F(LightPageTest, LivePreviewShowsTheKeyboardsColours) {
    Start(102);
    PickMode(1);
    ASSERT_TRUE(Settle());
    window->Show();
    Click(LightPage::kIdPreviewSwitch, 1);
    Bytes live;
    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) { live = k.LiveColours(); });
    const int led = Data().Snapshot().ledOfCode.at(kEsc);
    const size_t at = static_cast<size_t>(led) * 3;
    const Color expected = protocol::ScaleLiveColour(live[at], live[at + 1], live[at + 2]);
    EXPECT_TRUE(Pump([&] { return Picture().GetKeyColor(kEsc) == expected; }));

    // Leaving the page stops the reads.
    Click(frame::kIdTabs, frame::kTabCustomKey);
    EXPECT_FALSE(window->Context().livePreview.load());
}

// A custom slot chosen from the command line or the bus: the page paints into it like one
// picked on the page, instead of silently refusing to save.
TEST_F(LightPageTest, ASlotSetFromOutsideThePageTakesPaint) {
    Start(102);
    ASSERT_TRUE(window->Session().SetLightMode(0, protocol::kFirstSlotMode));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Picture().SetSelectKey(kEsc));
    window->OnMessage(frame::kIdKeyboard, kNotifyClick, kEsc, 0);
    window->OnMessage(LightPage::kIdPalette, kNotifyColorChanged, 0x0000FF, 0);
    ASSERT_TRUE(Settle());
    std::vector<UserLightColor> rows;
    ASSERT_GT(KeyboardDB::Instance().ListUserLightColors(Profile(), protocol::kFirstSlotMode, rows), 0);
    int red = 0;
    for (const UserLightColor& row : rows)
        red += row.key_code == kEsc && row.key_rgb == 0x0000FF ? 1 : 0;
    EXPECT_EQ(red, 1);
    const int led = Data().Snapshot().ledOfCode.at(kEsc);
    EXPECT_EQ(Slot(0)[static_cast<size_t>(led) * 3], 0xFF);
}

// A profile switch stops the preview: the switch must not stay drawn on.
TEST_F(LightPageTest, ProfileSwitchTurnsThePreviewSwitchOffWithThePreview) {
    Start(102);
    PickMode(1);
    ASSERT_TRUE(Settle());
    window->Show();
    Click(LightPage::kIdPreviewSwitch, 1);
    auto* preview = window->GetControlAs<CSwitchButton>(LightPage::kIdPreviewSwitch);
    ASSERT_TRUE(preview->GetCheck());
    for (int index : {1, 0}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(window->Session().SelectProfile(index, ProfileApply::Queue), ProfileResult::Done);
        ASSERT_TRUE(Settle());
        EXPECT_FALSE(window->Context().livePreview.load());
        EXPECT_FALSE(preview->GetCheck());
    }
    // Switched on again it really runs.
    Click(LightPage::kIdPreviewSwitch, 1);
    EXPECT_TRUE(window->Context().livePreview.load());
    EXPECT_TRUE(preview->GetCheck());
}

// A picked colour switches colourful off, in the record and in the one settings write that
// carries the colour: group A of the block (data bytes 1-9) on the wire.
TEST_F(LightPageTest, PickingAColourSwitchesColourfulOffOnTheWire) {
    Start(101);
    PickMode(1);
    ASSERT_TRUE(Settle());
    auto* tick = window->GetControlAs<CCheckButton>(LightPage::kIdColourful);
    ASSERT_TRUE(tick->IsVisible());
    tick->SetCheck(true);
    window->OnMessage(LightPage::kIdColourful, kNotifyClick, 1, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[5], 1);
    sim->ClearWire();
    window->OnMessage(LightPage::kIdSwatchFirst + 6, kNotifyClick, 0, 0); // magenta
    ASSERT_TRUE(Settle());
    std::vector<Bytes> writes;
    for (const Bytes& r : sim->Received(node))
        if (r[2] == 0x15 && r[3] == 0 && r[4] == 0)
            writes.push_back(r);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Bytes(writes[0].begin() + 9 + 5, writes[0].begin() + 9 + 10),
              (Bytes{0x00, 0x00, 0xFF, 0x00, 0xFF}))
        << "colourful, colour index, red, green, blue";
    EXPECT_FALSE(tick->GetCheck());
    EXPECT_EQ(window->GetControlAs<MEdit>(LightPage::kIdRgbEditFirst + 1)->GetTitle(), "0");
}

} // namespace
} // namespace kivo
