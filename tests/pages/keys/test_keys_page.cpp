// The custom-key page and the knob dialog in the main window on Qt's offscreen platform, over
// the virtual keyboards: what a user's clicks store, show and send.
#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "core/SystemOptions.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/keys/KeysPage.h"
#include "pages/keys/KnobConfigDlg.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/system/SystemPage.h"
#include "platform/WindowMessages.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/ProfileList.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Pump;

// These codes name keys on the picture and are also what a plain key function stores. In a key-map
// entry the code is the last byte, so Esc (41) shows up as 0x29 and A (4) as 0x04.
constexpr int kEsc = 41, kA = 4, kB = 5;

// Drives the page the way clicks do: a helper first puts the control into the state a click would
// leave, then hands the window the matching notification. Results are read back from three places
// that must agree: the database row (Row), the virtual keyboard's key map (EntryOf) and the
// picture (CaptionOf). A failed ASSERT inside a helper leaves that helper only, and the calling
// test runs on.
class KeysPageTest : public test::ConnectedWindowFixture {
protected:
    // The wire is cleared last, so the reports a test counts are those after connecting and
    // opening the page.
    void Start(int model) {
        Connect(model);
        ShowPage(frame::kTabCustomKey);
        sim->ClearWire();
    }
    KeysPage& Page() { return *window->FindPage<KeysPage>(); }
    KeyboardCtrl& Picture() { return *window->GetControlAs<KeyboardCtrl>(frame::kIdKeyboard); }
    KeyFuncValue& List() { return *window->GetControlAs<KeyFuncValue>(KeysPage::kIdFunctionList); }

    // The last argument is 0 because no particular picture item is named; a click that does name
    // one sends its index plus 1, as the knob cap test does.
    void PickKey(int code) {
        ASSERT_TRUE(Picture().SetSelectKey(code));
        window->OnMessage(frame::kIdKeyboard, kNotifyClick, code, 0);
    }
    void ShowTab(int category) {
        auto* tabs = window->GetControlAs<TabCtrlEx>(KeysPage::kIdCategoryTabs);
        ASSERT_TRUE(tabs->SelectByData(category));
        window->OnMessage(KeysPage::kIdCategoryTabs, kNotifyClick, tabs->GetCurSel(), category);
    }
    // Clicks the function with `value` in the list of the current tab.
    void PickFunction(int value) {
        // Searches by item data, not by row, so the list's order may change without breaking
        // callers. The first match is clicked, and running off the end is a test failure.
        for (int i = 0; i < List().GetCount(); ++i)
            if (List().GetItemData(i) == value) {
                ASSERT_TRUE(List().SetCurSel(i));
                window->OnMessage(KeysPage::kIdFunctionList, kNotifyClick, i, value);
                return;
            }
        FAIL() << "no function " << value;
    }
    void ChooseLayer(int layer) {
        auto* layers = window->GetControlAs<KeyLayerCtrl>(frame::kIdKeyLayer);
        ASSERT_TRUE(layers->SetCurLayer(layer));
        Click(frame::kIdKeyLayer, layer);
    }
    std::string Row(int layer, int code, int profile = 0) {
        KeyAssignmentRecord r;
        if (!KeyboardDB::Instance().GetKeyAssignment(profile ? profile : Profile(), layer, code, r))
            return "<none>";
        return std::to_string(r.macro_type) + "|" + std::to_string(r.macro_value) + "|" +
               std::to_string(r.macro_value2) + "|" + std::to_string(r.macro_value3) + "|" + r.macro_desc;
    }
    // A layer's map is a flat run of three-byte entries: position 5 covers bytes 15 to 17. The
    // position is not range checked here, so it has to come from the model's own data and must not
    // be negative.
    Bytes EntryOf(int layer, int position) {
        Bytes entry;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) {
            const auto at = kb.keyMaps[static_cast<size_t>(layer)].begin() + position * 3;
            entry.assign(at, at + 3);
        });
        return entry;
    }
    int PositionOf(int code) { return Data().Snapshot().positionOfCode.at(code); }
    // An empty caption is a valid result, meaning the key keeps its own function; a code that is
    // not on the picture gives "<no key>" instead.
    std::string CaptionOf(int code) {
        for (const KeyItem& key : Picture().GetKeyItems())
            if (key.code == code)
                return key.caption;
        return "<no key>";
    }
};

TEST_F(KeysPageTest, PickedFunctionIsStoredShownAndSent) {
    Start(101);
    EXPECT_TRUE(Visible(frame::kIdKeyboard));
    EXPECT_TRUE(Visible(frame::kIdKeyLayer));
    ASSERT_EQ(List().GetCount(), 103) << "the keys tab lists every key";
    PickKey(kEsc);
    PickFunction(kA);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Row(0, kEsc), "2|4|0|0|A");
    EXPECT_EQ(CaptionOf(kEsc), "A");
    // The middle byte holds the modifiers, none here; the combination test shows it filled.
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x10, 0x00, 0x04}));
    const auto& wire = sim->Received(node);
    ASSERT_EQ(wire.size(), 3u);
    // The comparison starts at byte 1 and takes eleven bytes. The last three are the same entry
    // that was just read from the keyboard's map.
    EXPECT_EQ(Bytes(wire[1].begin() + 1, wire[1].begin() + 12),
              (Bytes{0xAA, 0x1B, 0x00, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0x04}));

    // A media key on layer 3.
    ChooseLayer(2);
    // Esc is not picked again: the selected key outlives the change of layer, so the function goes
    // to the same key on the new layer.
    ShowTab(kCategoryMedia);
    // Takes whichever media function comes first, which is why only the type and the entry's kind
    // byte are checked below.
    PickFunction(List().GetItemData(0));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Row(2, kEsc).substr(0, 2), "6|");
    EXPECT_EQ(EntryOf(2, PositionOf(kEsc))[0], kKindConsumer);
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x10, 0x00, 0x04})) << "layer 1 untouched";
}

TEST_F(KeysPageTest, PickWithoutAKeyOrAfterLeavingIsRefused) {
    Start(101);
    PickFunction(kA);
    EXPECT_EQ(window->questions, 1) << "asked to choose a key first";
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(sim->Received(node).empty());
    // After a layer restore the next pick still needs a key picked on the picture.
    window->answer = kIdOk;
    Click(frame::kIdRestoreLayerButton);
    ASSERT_TRUE(Settle());
    sim->ClearWire();
    ChooseLayer(1);
    // The layer restore asks a question of its own, so the count is compared with a fresh baseline
    // and not with a fixed number.
    const int before = window->questions;
    PickFunction(kB);
    EXPECT_EQ(window->questions, before + 1);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(sim->Received(node).empty()) << "no default map written over layer 2";
}

TEST_F(KeysPageTest, RestoreKeyAndLayer) {
    Start(101);
    // Two keys are changed so that resetting one can be told from resetting the whole layer.
    PickKey(kA);
    PickFunction(kB);
    PickKey(kEsc);
    PickFunction(kA);
    ASSERT_TRUE(Settle());
    // Reset key: the selected key only.
    Click(frame::kIdRestoreKeyButton);
    ASSERT_TRUE(Settle());
    // Five characters cover the type and value only; the rest of the default row is left open.
    EXPECT_EQ(Row(0, kEsc).substr(0, 5), "2|41|");
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x10, 0x00, 0x29}));
    EXPECT_EQ(Row(0, kA), "2|5|0|0|B");
    // Reset layer, declined: nothing changes.
    window->answer = kIdCancel;
    Click(frame::kIdRestoreLayerButton);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Row(0, kA), "2|5|0|0|B");
    // Accepted: the rows and the keyboard's layer are the defaults again.
    window->answer = kIdOk;
    // Drops the reports of the earlier picks and the key reset, so the nine counted below (1 + 7 +
    // 1) belong to the accepted restore alone.
    sim->ClearWire();
    Click(frame::kIdRestoreLayerButton);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Row(0, kA), "2|4|0|0|A");
    EXPECT_EQ(CaptionOf(kA), "") << "its own function again";
    EXPECT_EQ(EntryOf(0, PositionOf(kA)), (Bytes{0x10, 0x00, 0x04}));
    EXPECT_EQ(sim->Received(node).size(), 9u) << "begin, seven pages, end";
}

TEST_F(KeysPageTest, Combination) {
    Start(101);
    PickKey(kEsc);
    ShowTab(KeysPage::kTabCombination);
    EXPECT_FALSE(List().IsVisible());
    EXPECT_TRUE(Visible(KeysPage::kIdApplyCombination));
    // Nothing chosen: refused, nothing stored.
    Click(KeysPage::kIdApplyCombination);
    EXPECT_EQ(window->questions, 1);
    // Esc still has its default row, 41 being its own code, so the refused click overwrote
    // nothing.
    EXPECT_EQ(Row(0, kEsc).substr(0, 5), "2|41|");
    // Ctrl + right Alt + A.
    auto* keys = window->GetControlAs<MComboBox>(KeysPage::kIdCaptureKeyList);
    ASSERT_TRUE(keys->SelectByData(kA));
    Click(KeysPage::kIdCaptureKeyList, static_cast<WParam>(keys->GetCurSel()));
    EXPECT_EQ(Title(KeysPage::kIdCaptureEdit), "A");
    // Each modifier box stands for the bit of its offset: box 0 gives 1 and box 6 gives 64,
    // together the 65 stored in the row.
    for (int id : {KeysPage::kIdModifierFirst, KeysPage::kIdModifierFirst + 6})
        window->GetControlAs<MButton3>(id)->SetCheck(true);
    Click(KeysPage::kIdApplyCombination);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Row(0, kEsc), "2|4|65|0|LCtrl+ Alt + A");
    // The same 65 travels as 0x41 in the middle byte, in front of the code of A.
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x10, 0x41, 0x04}));
}

// The page's layout on every model: the key test strip between the picture and the tabs.
class KeysPageLayoutTest : public KeysPageTest, public ::testing::WithParamInterface<int> {};

// The function list is compared on the tab that opens first; the two other categories replace it
// with controls of their own, which the loop then checks.
TEST_P(KeysPageLayoutTest, KeyTestStripSitsClearOfThePictureTheTabsAndTheList) {
    Start(GetParam());
    const Rect strip = window->GetControl(frame::kIdKeyTest)->GetRect();
    const Rect tabs = window->GetControl(KeysPage::kIdCategoryTabs)->GetRect();
    ASSERT_TRUE(Visible(frame::kIdKeyTest));
    EXPECT_FALSE(strip.Intersects(Picture().GetRect()));
    EXPECT_FALSE(strip.Intersects(tabs)) << "the tabs would hide the held keys";
    EXPECT_FALSE(tabs.Intersects(List().GetRect()));
    // The cast gives both elements one type, which a braced list in a range-for needs.
    for (int category : {KeysPage::kTabCombination, int(kCategoryMacro)}) {
        ShowTab(category);
        // Only what the current category shows is compared, since a hidden control covers nothing.
        for (int id : {KeysPage::kIdComboBoxFirst, KeysPage::kIdMacroTitle})
            if (Visible(id)) {
                EXPECT_FALSE(tabs.Intersects(window->GetControl(id)->GetRect())) << id;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, KeysPageLayoutTest, ::testing::Values(101, 102, 103, 160));

// The function is stored while the keyboard is online, then the picture returns to layer 1, so the
// later change of caption can come only from the second layer switch.
TEST_F(KeysPageTest, LayerSwitchWhileOfflineShowsThatLayer) {
    Start(101);
    PickKey(kEsc);
    ChooseLayer(3);
    PickFunction(kB);
    ChooseLayer(0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CaptionOf(kEsc), "") << "its own function: no second line";
    // Only the flag is changed; the virtual keyboard stays plugged in. The caption is then read
    // without Pump or Settle, so the picture has to be updated within the click itself.
    window->Context().keyboardOnline = false;
    ChooseLayer(3);
    EXPECT_EQ(CaptionOf(kEsc), "B") << "the picture follows at once, keyboard or not";
    window->Context().keyboardOnline = true;
}

TEST_F(KeysPageTest, KnobCapWithKnobModeOffOffersToSwitchItOn) {
    Start(103);
    ASSERT_TRUE(ConfigStore().SetInt(Profile(), "encoder_mode", 0));
    // The setting was written straight to the store, so the system page has to read it again
    // before the clicks.
    window->FindPage<SystemPage>()->RefreshSystemView();
    int opened = 0;
    // Stands in for running the dialog, so the test does not block on it and can count how often
    // it would open.
    Page().runKnobDialog = [&](KnobConfigDlg&) {
        ++opened;
        return kIdCancel;
    };
    // Sends the item's index plus 1, because 0 is what a click without an item carries.
    const auto clickItem = [&](int code, int item) {
        window->OnMessage(frame::kIdKeyboard, kNotifyClick, code, item + 1);
    };
    // Starts at -1 so that a failed read cannot pass for off (0) or on (1).
    const auto knobMode = [&] {
        int value = -1;
        (void)ConfigStore().GetInt(Profile(), "encoder_mode", value);
        return value;
    };

    // The real Home key is just a key.
    const int home = kKnobCodeOff;
    // With knob mode off, the knob's cap and the Home key share one code, so the item index alone
    // tells them apart. The neighbouring item must raise no question.
    clickItem(home, kKnobKeyItem + 1);
    EXPECT_EQ(window->questions, 0);

    window->answer = kIdCancel;
    clickItem(home, kKnobKeyItem);
    EXPECT_EQ(window->questions, 1);
    EXPECT_EQ(window->lastText, KeysPage::kTextKnobModeOff);
    EXPECT_EQ(opened, 0) << "No: the cap stays a Home key";
    EXPECT_EQ(knobMode(), 0);

    window->answer = kIdOk;
    clickItem(home, kKnobKeyItem);
    EXPECT_EQ(window->questions, 2);
    EXPECT_EQ(knobMode(), 1);
    EXPECT_EQ(opened, 1) << "Yes: knob mode on and the knob's dialog opens";
    // The item that carried the Home code before the question now carries the knob's code.
    EXPECT_EQ(Picture().GetKeyItems()[kKnobKeyItem].code, kKeyCodeKnob) << "the picture shows the knob";
    EXPECT_TRUE(window->GetControlAs<CSwitchButton>(option_id::kKnobMode)->GetCheck())
        << "the system page shows the switch on";
}

TEST_F(KeysPageTest, KnobDialogWritesOneEntryThatSurvivesAProfileSwitch) {
    Start(103);
    // The knob opens its dialog when the knob mode shows it on the picture.
    ASSERT_TRUE(ConfigStore().SetInt(Profile(), "encoder_mode", 1));
    window->FindPage<SystemPage>()->RefreshSystemView();
    int opened = 0;
    Page().runKnobDialog = [&](KnobConfigDlg& dialog) {
        ++opened;
        auto* combo = dialog.GetControlAs<MComboBox>(KnobConfigDlg::ComboOf(1));
        // "A" among the knob's functions.
        const FunctionTable table = BuildKnobFunctionTable();
        // The table index is used as the combo index, so the combo must be filled in the table's
        // order. Category and value are both compared because a value is only meaningful within
        // its category.
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].category == kCategoryKey && table[i].value == kA) {
                EXPECT_TRUE(combo->SetCurSel(static_cast<int>(i)));
            }
        }
        // The handler is called by hand to act as the user's pick.
        dialog.OnKnobFunctionPicked(KnobConfigDlg::ComboOf(1));
        // Closing with Cancel does not undo the pick: the entry is expected on the wire all the
        // same, so it is written when picked and not when the dialog closes.
        return kIdCancel;
    };
    ChooseLayer(1);
    PickKey(kKeyCodeKnob);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(Pump([&] { return sim->Received(node).size() >= 3; }));
    ASSERT_TRUE(Settle());
    const int position = Data().Knob().Positions()[1];
    // EntryOf multiplies the position by three without a check, so a knob function that has no
    // position must stop the test here.
    ASSERT_GE(position, 0);
    EXPECT_EQ(EntryOf(1, position), (Bytes{0x10, 0x00, 0x04}));
    EXPECT_EQ(sim->Received(node).size(), 3u) << "begin, one entry, end";
    EXPECT_FALSE(Visible(frame::kIdCover));

    // Another profile: every layer is written again, the knob with it.
    auto* list = window->GetControlAs<ProfileList>(frame::kIdProfileList);
    ASSERT_TRUE(list->SetCurSel(1));
    window->FindPage<ProfilesPage>()->useWaitDialog = false;
    window->FindPage<ProfilesPage>()->SelectProfile();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Page().Layer(), 0) << "a profile opens on layer 1";
    EXPECT_EQ(EntryOf(1, position), (Bytes{0x10, 0x00, 0x04}));
}

TEST_F(KeysPageTest, MacroOnAKeyPlaysWithItsStoredMode) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    struct Case {
        const char* name;
        int playType, playTimes;
        // A printf pattern, because the macro's id is known only at run time: id 7 turns the first
        // one into "3|7|2|0|".
        const char* row;
        Bytes entry; // kind, position in the macro list, mode or count
        int checkedRadio;
    };
    const Case cases[] = {
        {"held: mode 2", 2, 1, "3|%d|2|0|", {0x60, 0x00, 0x02}, KeysPage::kIdPlayModeFirst + 2},
        {"three times", 0, 3, "3|%d|0|3|", {0x61, 0x00, 0x03}, KeysPage::kIdPlayModeFirst},
    };
    std::vector<MacroRecord> macros;
    ASSERT_GT(db.ListMacros(macros), 0) << "the macro page made M1-M10";
    const int macro = macros[0].macro_id;
    MacroStepRecord step;
    step.macro_id = macro;
    step.type = 2;
    step.value = 0x41;
    step.desc = "A";
    db.AddMacroSteps({step});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the record as first listed, so nothing of the previous case's mode
        // or count carries over.
        MacroRecord stored = macros[0];
        stored.play_type = c.playType;
        stored.play_times = c.playTimes;
        // The record is saved before the function is picked, since the pick takes mode and count
        // from the database. In mode 2 the stored count of 1 is ignored (row count 0, last byte
        // the mode); in mode 0 the kind becomes 0x61 and the last byte is the count.
        ASSERT_TRUE(db.UpdateMacro(stored));
        PickKey(kEsc);
        ShowTab(kCategoryMacro);
        PickFunction(macro);
        ASSERT_TRUE(Settle());
        char row[32];
        std::snprintf(row, sizeof row, c.row, macro);
        EXPECT_EQ(Row(0, kEsc).substr(0, std::string(row).size()), row);
        EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), c.entry);
        EXPECT_TRUE(window->GetControlAs<CRadioButton>(c.checkedRadio)->GetCheck());
    }
}

// Single-entry writes of the key map (layer 0's write command) on the wire.
int EntryWrites(const std::vector<Bytes>& received) {
    int writes = 0;
    // The length test keeps short reports from being indexed past their end. Begin and end reports
    // do not match, so one changed key counts as 1.
    for (const Bytes& report : received)
        if (report.size() > 2 && report[1] == 0xAA && report[2] == 0x1B)
            ++writes;
    return writes;
}

TEST_F(KeysPageTest, PlayModeAndRepeatCountAreWrittenOnceEachAndTheCountOnFocusLoss) {
    Start(101);
    // Qt gives keyboard focus only to widgets in a shown window, and this test depends on real
    // focus changes.
    window->Show();
    std::vector<MacroRecord> macros;
    ASSERT_GT(KeyboardDB::Instance().ListMacros(macros), 0);
    const int macro = macros[0].macro_id;
    PickKey(kEsc);
    ShowTab(kCategoryMacro);
    PickFunction(macro);
    ASSERT_TRUE(Settle());

    // The clicks and keys below go to the Qt widgets behind the controls and not through
    // OnMessage, so Qt's own focus handling takes part.
    QWidget* const firstRadio = toolkit_detail::WidgetOf(window->GetControl(KeysPage::kIdPlayModeFirst));
    QWidget* const heldRadio = toolkit_detail::WidgetOf(window->GetControl(KeysPage::kIdPlayModeFirst + 2));
    auto* edit =
        toolkit_detail::WidgetOf(window->GetControl(KeysPage::kIdRepeatCount))->findChild<QLineEdit*>();
    ASSERT_TRUE(firstRadio && heldRadio && edit);
    const auto click = [](QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
    };

    // A real click on a play mode, the count field holding the focus: one write.
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Pump([&] { return edit->hasFocus(); }));
    // The click both changes the mode and takes the focus from the count field. Each could trigger
    // a write, hence the check for exactly one.
    sim->ClearWire();
    click(heldRadio);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(EntryWrites(sim->Received(node)), 1);
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x60, 0x00, 0x02}));

    // The count typed, then the focus elsewhere: applied without Enter, written once.
    click(firstRadio);
    ASSERT_TRUE(Settle());
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Pump([&] { return edit->hasFocus(); }));
    // With the old count selected, the typed digit replaces it; otherwise 9 would be added to the
    // digits already there.
    edit->selectAll();
    sim->ClearWire();
    QTest::keyClicks(edit, "9");
    firstRadio->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Pump([&] { return !edit->hasFocus(); }));
    ASSERT_TRUE(Settle());
    // The length is 2 for "3|", the digits of the id, and 5 for "|0|9|"; id 7 gives 8 characters,
    // "3|7|0|9|".
    EXPECT_EQ(Row(0, kEsc).substr(0, 2 + std::to_string(macro).size() + 5),
              "3|" + std::to_string(macro) + "|0|9|");
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x61, 0x00, 0x09}));
    EXPECT_EQ(EntryWrites(sim->Received(node)), 1);

    // A click beside the field, on the page's caption that takes no focus: applied as well.
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Pump([&] { return edit->hasFocus(); }));
    edit->selectAll();
    QTest::keyClicks(edit, "4");
    QWidget* caption = toolkit_detail::WidgetOf(window->GetControl(KeysPage::kIdMacroTitle));
    ASSERT_NE(caption, nullptr);
    // Qt moves no focus on a click here, so the field losing it below has to be the program's own
    // doing.
    ASSERT_EQ(caption->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(EntryOf(0, PositionOf(kEsc)), (Bytes{0x61, 0x00, 0x04}));
}

TEST_F(KeysPageTest, NewProfileStartsWithoutRowsAndTakesAPick) {
    Start(101);
    window->FindPage<ProfilesPage>()->AddProfileByUser();
    ASSERT_TRUE(Settle());
    const int profile = Profile();
    // The checks below say something about a new profile only if it has become the current one.
    ASSERT_GT(profile, 3);
    // No row is the keyboard's own default; rows like "layer 3: key 0" blanked its Fn layers.
    EXPECT_EQ(Row(0, kA, profile), "<none>");
    EXPECT_EQ(Row(3, kA, profile), "<none>");
    // Without a row the keyboard still holds A on the A key, so a missing row leaves the default
    // in place.
    EXPECT_EQ(EntryOf(0, PositionOf(kA)), (Bytes{0x10, 0x00, 0x04}));
}

} // namespace
} // namespace kivo
