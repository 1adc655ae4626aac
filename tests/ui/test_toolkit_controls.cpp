// Controls: creation by class name, notifications, groups and layouts, skins and the built-in
// drawing, and calls from other threads while the UI runs.

#include "ui/ToolkitTestSupport.h"

#include "platform/Paths.h"
#include "support/TempEnv.h"
#include "ui/toolkit/Manager.h"
#include "ui/toolkit/MenuWnd.h"
#include "ui/toolkit/PictureFile.h"
#include "ui/toolkit/PictureFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <atomic>
#include <future>
#include <random>
#include <thread>

namespace kivo::test {
namespace {

using toolkit_detail::ToQRect;
using toolkit_detail::WidgetOf;

// Drives the toolkit's controls inside real dialogs, with mouse and key events, calls from worker
// threads and pictures grabbed from the widgets. RecordingDialog collects what comes back: control
// notifications in notes, posted window messages in messages. State read from a control is current
// at once, but the Qt widget behind it may follow later, so checks on widgets after worker calls
// pump events first. The theme, the program folder, the colour adaptation and the registered
// classes are shared by the process, so tests that change the first three set them again when
// done.
const std::vector<std::string> kSimpleClasses = {
    "MText",        "MPicture",    "CGifPicture", "MButton",       "MButton3",     "CImageButton",
    "CIconButton",  "CTextButton", "CHelpButton", "CArea",         "CRoundArea",   "MComboBox",
    "MEdit",        "MSlider",     "MProgress",   "CSwitchButton", "CCheckButton", "CRadioButton",
    "CColorButton", "MTabCtrl",    "MTabLayout",  "TabCtrlEx",
};

// ---- creation by class name ---------------------------------------------------------------------------

TEST(ToolkitFactory, EveryRegisteredClassIsCreatedByItsNameAndUnknownNamesGiveNull) {
    RecordingDialog dlg;
    // Controls need the window as their parent, so creation by name is refused until CreateAt has
    // run.
    EXPECT_EQ(dlg.CreateControl("MButton", 1, {}), nullptr) << "no window yet";
    ASSERT_TRUE(dlg.CreateAt());
    int id = 100;
    for (const std::string& name : kSimpleClasses) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsControlClassRegistered(name));
        // The id goes up before it is used, so the first class in the list gets 101.
        MControl* control = dlg.CreateControl(name, ++id, {0, 0, 50, 20});
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetClassName(), name);
        EXPECT_EQ(control->GetId(), id);
        EXPECT_EQ(control->GetDialog(), &dlg);
        EXPECT_EQ(dlg.GetControl(id), control);
    }
    // 104 is the fourth name in kSimpleClasses, MButton. Reordering that list changes which class
    // this id belongs to.
    EXPECT_NE(dlg.GetControlAs<MButton>(104), nullptr);
    EXPECT_EQ(dlg.GetControlAs<MEdit>(104), nullptr) << "checked cast";
    // Names are matched exactly: a different case or a trailing blank is an unknown class and
    // gives null, not a near match.
    for (const char* unknown : {"", "KeyboardCtrl", "mbutton", "MButton "}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(dlg.CreateControl(unknown, 1, {}), nullptr);
    }
}

// A minimal control class defined outside the toolkit. It divides its height into rows of 10
// pixels and reports the row under the click, so y = 35 gives item 3.
class ItemButtonList : public MControlFont {
protected:
    // A list whose item button is pressed: item index in wparam.
    void OnClicked(Point pos) override { Notify(kNotifyItemButton, WParam(pos.y / 10)); }
};

TEST(ToolkitFactory, LaterCodeRegistersItsOwnClasses) {
    // A registration needs both a name and a factory; with either one lacking it is refused and
    // reports false.
    EXPECT_FALSE(RegisterControlClass("", [] { return std::make_unique<ItemButtonList>(); }));
    EXPECT_FALSE(RegisterControlClass("ItemButtonList", nullptr));
    ASSERT_TRUE(RegisterControlClass("ItemButtonList", [] { return std::make_unique<ItemButtonList>(); }));
    const auto names = RegisteredControlClasses();
    EXPECT_NE(std::find(names.begin(), names.end(), "ItemButtonList"), names.end());

    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* list = dlg.CreateControlAs<ItemButtonList>("ItemButtonList", 53, {10, 10, 200, 110});
    ASSERT_NE(list, nullptr);
    // The position is relative to the control, not to the dialog: row 35 / 10 = 3, although the
    // control itself starts at y = 10.
    Click(list, QPoint(50, 35));
    // The count is asserted first because the next line reads notes[0].
    ASSERT_EQ(dlg.notes.size(), 1u);
    EXPECT_EQ(dlg.notes[0], (Notification{53, kNotifyItemButton, 3, 0}));
}

TEST(ToolkitFactory, SharedIdsFindTheFirstControl) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    MControl* first = dlg.CreateControl("MText", 427, {}, "first");
    MControl* second = dlg.CreateControl("MText", 427, {}, "second");
    ASSERT_TRUE(first && second && first != second);
    // A lookup by id gives the control created first. The second one stays in the dialog and is
    // reachable through GetControls.
    EXPECT_EQ(dlg.GetControl(427), first);
    EXPECT_EQ(dlg.GetControls().size(), 2u);
    EXPECT_EQ(dlg.GetControl(428), nullptr);
}

// ---- notifications ------------------------------------------------------------------------------------

TEST(ToolkitNotify, ClicksReachOnMessageWithTheirCodeAndState) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown(600, 400));
    // 200 wide and 36 high, so the default click at the centre lands on (100, 18). The positions
    // in the table are relative to this box.
    const Rect box{10, 10, 210, 46};

    // One row per class: setup prepares the control, the click goes to at, and then exactly one
    // notification with these values must have arrived. The check looks at the control's own state
    // afterwards.
    struct Case {
        const char* cls;
        std::function<void(MControl*)> setup;
        QPoint at; // (-1, -1): the centre
        int code;
        WParam wparam;
        LParam lparam;
        std::function<void(MControl*)> check;
    };
    const Case cases[] = {
        {"MButton", nullptr, {-1, -1}, kNotifyClick, 0, 0, nullptr},
        {"CImageButton", nullptr, {-1, -1}, kNotifyClick, 0, 0, nullptr},
        {"CIconButton", nullptr, {-1, -1}, kNotifyClick, 0, 0, nullptr},
        {"CTextButton", nullptr, {-1, -1}, kNotifyClick, 0, 0, nullptr},
        {"CHelpButton", nullptr, {-1, -1}, kNotifyClick, 0, 0, nullptr},
        {"MButton3",
         nullptr,
         {-1, -1},
         kNotifyClick,
         1,
         0,
         [](MControl* c) {
             // The button starts unchecked, and the click turns it on before the notification is
             // sent, so wparam 1 is the new state.
             EXPECT_TRUE(static_cast<MButton3*>(c)->GetCheck());
         }},
        {"CSwitchButton",
         nullptr,
         {-1, -1},
         kNotifyClick,
         1,
         0,
         [](MControl* c) {
             EXPECT_TRUE(static_cast<CSwitchButton*>(c)->GetCheck());
         }},
        {"CCheckButton",
         [](MControl* c) { static_cast<CCheckButton*>(c)->SetCheck(true); },
         {-1, -1},
         kNotifyClick,
         0,
         0,
         [](MControl* c) {
             // This row starts checked and expects 0, which shows that wparam follows the state
             // after the click and is not a fixed 1.
             EXPECT_FALSE(static_cast<CCheckButton*>(c)->GetCheck());
         }},
        {"CRadioButton",
         nullptr,
         {-1, -1},
         kNotifyClick,
         1,
         0,
         [](MControl* c) {
             EXPECT_TRUE(static_cast<CRadioButton*>(c)->GetCheck());
         }},
        {"CColorButton",
         [](MControl* c) { static_cast<CColorButton*>(c)->SetColor(0x0080FF); },
         {-1, -1},
         kNotifyClick,
         0x0080FF,
         0,
         nullptr},
        {"TabCtrlEx",
         [](MControl* c) {
             // Two tabs, with x = 150 falling on the second. wparam carries its index, 1, and
             // lparam the number given to AddItem, 6.
             auto* tabs = static_cast<TabCtrlEx*>(c);
             tabs->AddItem("Keys", 2);
             tabs->AddItem("Media", 6);
             tabs->SetCurSel(0);
         },
         {150, 18},
         kNotifyClick,
         1,
         6,
         [](MControl* c) {
             EXPECT_EQ(static_cast<TabCtrlEx*>(c)->GetCurSel(), 1);
         }},
        {"MTabCtrl",
         [](MControl* c) {
             // The items are 12 pixels high, so y = 18 is past the first tab and on the second.
             // The notification carries the tab's id, 4, and not its position, 1.
             auto* tabs = static_cast<MTabCtrl*>(c);
             tabs->SetItemSize(200, 12);
             tabs->InsertTab(0, "Home", "icon\\tab_home.png", 69);
             tabs->InsertTab(4, "Keys", "icon\\tab_customkey.png", 70);
             tabs->SelectTab(0);
         },
         {100, 18},
         kNotifyClick,
         4,
         0,
         [](MControl* c) {
             EXPECT_EQ(static_cast<MTabCtrl*>(c)->GetCurTab(), 4);
         }},
        {"MSlider",
         [](MControl* c) { static_cast<MSlider*>(c)->SetRange(0, 100); },
         {100, 18},
         kNotifyClick,
         50,
         0,
         [](MControl* c) {
             // x = 100 is the middle of a 200 pixel wide slider, and the middle of the range 0 to
             // 100 is 50.
             EXPECT_EQ(static_cast<MSlider*>(c)->GetPos(), 50);
         }},
    };
    int id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // Cleared before the setup runs, so the count of one below also shows that changes made by
        // the program, such as SetCheck or SelectTab, notify nobody.
        dlg.notes.clear();
        MControl* control = dlg.CreateControl(c.cls, ++id, box, "caption");
        ASSERT_NE(control, nullptr);
        if (c.setup)
            c.setup(control);
        Click(control, c.at);
        ASSERT_EQ(dlg.notes.size(), 1u);
        // Equality covers the id, the code and both parameters, so a right code from a wrong
        // control would fail too.
        EXPECT_EQ(dlg.notes[0], (Notification{id, c.code, c.wparam, c.lparam}));
        if (c.check)
            c.check(control);
        control->SetVisible(false); // out of the way of the next case
    }
}

TEST(ToolkitNotify, PassiveAndDisabledControlsStaySilentAndPassiveOnesLetClicksThrough) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    // CreateArea makes the control passive even though its class is a button, so the class alone
    // does not tell whether a control reacts to the mouse.
    MControl* area = dlg.CreateArea("MButton", 10, {10, 10, 110, 40}, "area");
    MControl* disabled = dlg.CreateControl("MButton", 11, {10, 50, 110, 80}, "off");
    MControl* below = dlg.CreateControl("MButton", 12, {10, 90, 110, 120}, "below");
    // Created after the button with the same rectangle, which puts it on top.
    MControl* label = dlg.CreateControl("MText", 13, {10, 90, 110, 120}, "label on top");
    ASSERT_TRUE(area && disabled && below && label);
    EXPECT_TRUE(area->IsPassive());
    disabled->SetEnabled(false);
    Click(area);
    Click(disabled);
    EXPECT_TRUE(dlg.notes.empty());
    // The label lies above the button but is passive to the mouse: the button gets the click.
    QTest::mouseClick(W(&dlg)->windowHandle(), Qt::LeftButton, {}, QPoint(60, 105));
    // The click went to the window handle and not to a widget, so it had to find its receiver by
    // position. (60, 105) lies in both the label and the button, and the button got it.
    ASSERT_EQ(dlg.notes.size(), 1u);
    EXPECT_EQ(dlg.notes[0].id, 12);
}

TEST(ToolkitNotify, EditReportsFocusChangesAndTheEndOfEditing) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    // Keyboard focus goes to a widget in the active window, so the window is activated before the
    // edit is asked to take it.
    W(&dlg)->activateWindow();
    auto* edit = dlg.CreateControlAs<MEdit>("MEdit", 95, {10, 10, 160, 40}, "1");
    auto* other = dlg.CreateControlAs<MEdit>("MEdit", 96, {10, 50, 160, 80});
    ASSERT_TRUE(edit && other);
    edit->SetNumberOnly(true);
    edit->SetMaxChars(3);
    // The text is typed into a QLineEdit inside the control, so the key events have to be sent to
    // that child.
    auto* line = W(edit)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);

    line->setFocus();
    // Focus can arrive a little later through the event loop. Typing earlier could miss the focus
    // notification.
    ASSERT_TRUE(PumpUntil([&] { return line->hasFocus(); }));
    // Selects the initial "1", so that the first accepted digit replaces it instead of being added
    // behind it.
    line->selectAll();
    // The letters are dropped, 4, 5 and 6 fill the three places, and the 7 no longer fits.
    QTest::keyClicks(line, "a4b56x7");
    EXPECT_EQ(edit->GetTitle(), "456") << "digits only, three at most; the stored text follows typing";
    QTest::keyClick(line, Qt::Key_Return);

    std::vector<int> codes;
    for (const Notification& n : dlg.notes) {
        EXPECT_EQ(n.id, 95);
        // Takes runs of the same code as one, because each accepted digit may report its own
        // change. What counts is the order: focus, change, end.
        if (codes.empty() || codes.back() != n.code)
            codes.push_back(n.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{kNotifyEditFocus, kNotifyEditChanged, kNotifyEditEnd}));

    dlg.notes.clear();
    edit->SetTitle("12"); // set by the program: no change notification
    // Gives a late notification the chance to arrive, so that the empty list below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(line->text(), QStringLiteral("12"));
    EXPECT_TRUE(dlg.notes.empty());
}

TEST(ToolkitNotify, ComboBoxChoiceFromItsPopup) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* combo = dlg.CreateControlAs<MComboBox>("MComboBox", 350, {10, 10, 210, 40});
    ASSERT_NE(combo, nullptr);
    // The last entry shows 4 but carries the data 5, so text, index and data cannot be mistaken
    // for one another in the checks.
    for (auto [text, data] : {std::pair{"1 Min", 1}, {"2 Min", 2}, {"4 Min", 5}})
        combo->AddItem(text, data);
    // Selects by data, not by index: data 2 belongs to the second entry, which is why action 1 is
    // the checked one below.
    combo->SelectByData(2);
    // The click opens the list as a QMenu that is a child of the control, with one action per
    // entry.
    Click(combo);
    QMenu* popup = W(combo)->findChild<QMenu*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 3);
    EXPECT_TRUE(popup->actions()[1]->isChecked());
    // Triggering the action stands for choosing the entry with the mouse. The notification then
    // carries the index 2 and the data 5.
    popup->actions()[2]->trigger();
    ASSERT_EQ(dlg.notes.size(), 1u);
    EXPECT_EQ(dlg.notes[0], (Notification{350, kNotifyClick, 2, 5}));
    EXPECT_EQ(combo->GetCurSel(), 2);

    // An '&' in an entry is shown as itself, not taken for a shortcut mark.
    combo->AddItem("Animations & Music", 6);
    Click(combo);
    // The menu from the first click may still exist as a child, so the visible one is looked for
    // instead of the first one found.
    QMenu* again = nullptr;
    for (QMenu* menu : W(combo)->findChildren<QMenu*>())
        if (menu->isVisible())
            again = menu;
    ASSERT_NE(again, nullptr);
    // Qt takes a single & in an action's text as a shortcut mark, so the control has to double it.
    // iconText gives the text with the marks resolved, which is what the user reads.
    EXPECT_EQ(again->actions().back()->text(), "Animations && Music");
    EXPECT_EQ(again->actions().back()->iconText(), "Animations & Music");
}

TEST(ToolkitNotify, MenuChoiceArrivesAsTheOwnersWindowMessage) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    MenuWnd empty(&dlg, {10, 10}, 1695);
    EXPECT_FALSE(empty.Show()) << "nothing to show";
    // The menu is placed in screen coordinates, hence the conversion from the client point. 1825
    // is the message number under which the choice will reach the owner.
    MenuWnd menu(&dlg, dlg.ClientToScreen({20, 40}), 1825, "img_menu.png", 30, 200, 1);
    menu.AddItem("", "Delete", 601, -1, 0);
    menu.AddItem("", "Export", 602, -1, 0);
    ASSERT_TRUE(menu.Show());
    QMenu* popup = W(&dlg)->findChild<QMenu*>();
    ASSERT_NE(popup, nullptr);
    popup->actions()[1]->trigger();
    // The message does not have to be there when trigger returns, so events are pumped until it
    // arrives.
    ASSERT_TRUE(PumpUntil([&] { return !dlg.messages.empty(); }));
    EXPECT_EQ(dlg.messages[0].message, 1825u);
    // Both parameters carry the id given to AddItem, 602, and not the position in the menu.
    EXPECT_EQ(dlg.messages[0].wparam, WParam(602));
    EXPECT_EQ(dlg.messages[0].lparam, LParam(602));
}

// ---- groups and layouts ---------------------------------------------------------------------------

TEST(ToolkitGroups, CheckingOneRadioUnchecksOnlyItsOwnGroup) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    // Two groups in the same dialog, told apart by nothing but the name passed to SetGroup.
    std::vector<CRadioButton*> language, exitMode;
    for (int i = 0; i < 3; ++i) {
        language.push_back(
            dlg.CreateControlAs<CRadioButton>("CRadioButton", 421 + i, {10, 10 + 30 * i, 200, 36 + 30 * i}));
        language.back()->SetGroup("IDC_SET_STC_LANGUAGE");
    }
    for (int i = 0; i < 2; ++i) {
        exitMode.push_back(
            dlg.CreateControlAs<CRadioButton>("CRadioButton", 432 + i, {220, 10 + 30 * i, 400, 36 + 30 * i}));
        exitMode.back()->SetGroup("IDC_SET_STC_EXITMODE");
    }
    language[1]->SetCheck(true);
    exitMode[0]->SetCheck(true);
    // A click has to clear the button that SetCheck turned on, so both ways of checking follow the
    // same group rule.
    Click(language[2]);
    EXPECT_FALSE(language[0]->GetCheck());
    EXPECT_FALSE(language[1]->GetCheck());
    EXPECT_TRUE(language[2]->GetCheck());
    EXPECT_TRUE(exitMode[0]->GetCheck()) << "another group is untouched";
    // A group allows at most one checked button but does not insist on one: taking the check away
    // does not move it to another.
    language[2]->SetCheck(false);
    EXPECT_FALSE(language[2]->GetCheck()) << "unchecking leaves the group empty";
}

TEST(ToolkitGroups, ColourSwatchesOfAGroupAreExclusive) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    std::vector<CColorButton*> swatches;
    // Colours have red in the low byte, so these are red, green and blue in that order.
    for (Color c : {0x0000FFu, 0x00FF00u, 0xFF0000u}) {
        // The id and the place come from the size before the push, giving ids 148, 149 and 150 at
        // x = 10, 50 and 90.
        swatches.push_back(dlg.CreateControlAs<CColorButton>(
            "CColorButton", 148 + int(swatches.size()),
            {10 + 40 * int(swatches.size()), 10, 46 + 40 * int(swatches.size()), 46}));
        swatches.back()->SetColor(c);
        swatches.back()->SetGroup("IDC_LIGHT_STC_DEFAULTCOLOR");
    }
    Click(swatches[0]);
    Click(swatches[2]);
    EXPECT_FALSE(swatches[0]->GetCheck());
    EXPECT_TRUE(swatches[2]->GetCheck());
    // A swatch reports its colour in wparam, not a checked flag. Id 150 is the third one, blue.
    EXPECT_EQ(dlg.notes.back(), (Notification{150, kNotifyClick, 0xFF0000u, 0}));
}

TEST(ToolkitLayout, ControlsOfAHiddenLayoutAreNotOnScreenAndTabsSwitchLayouts) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown(800, 500));
    auto* home = dlg.CreateControlAs<MTabLayout>("MTabLayout", 69, {0, 80, 800, 500});
    auto* keys = dlg.CreateControlAs<MTabLayout>("MTabLayout", 70, {285, 150, 800, 500});
    ASSERT_TRUE(home && keys);
    MControl* homeText = home->CreateControl("MText", 500, {10, 100, 200, 130}, "home");
    // A layout inside a layout: the button below is on screen only while both nested and keys are
    // visible.
    auto* nested = keys->CreateControlAs<MTabLayout>("MTabLayout", 501, {285, 150, 800, 500});
    MControl* keyButton = nested->CreateControl("MButton", 502, {300, 200, 400, 236}, "restore");
    ASSERT_TRUE(homeText && keyButton);
    EXPECT_EQ(keyButton->GetLayout(), nested);
    EXPECT_EQ(home->GetChildren(), std::vector<MControl*>{homeText});

    auto* tabs = dlg.CreateControlAs<MTabCtrl>("MTabCtrl", 68, {20, 180, 261, 581});
    // The fourth argument is the id of the layout that belongs to the tab. Selecting the tab shows
    // that layout and hides the one of the tab left.
    tabs->InsertTab(0, "Home", "icon\\tab_home.png", 69, 4, 0);
    tabs->InsertTab(4, "Keys", "icon\\tab_customkey.png", 70, 4, 0);
    tabs->InsertTab(2, "Custom", "icon\\tab_nimbus.png", 75, 4, 0);
    tabs->SetTabVisible(2, false);

    ASSERT_TRUE(tabs->SelectTab(4));
    EXPECT_FALSE(home->IsVisible());
    EXPECT_TRUE(keys->IsVisible());
    // IsVisible on a control and isVisible on its widget are two questions: the first is the
    // toolkit's flag, the second is what is really on screen, with the layouts around it taken
    // into account.
    EXPECT_FALSE(W(homeText)->isVisible());
    EXPECT_TRUE(W(keyButton)->isVisible()) << "a control two layouts deep follows both";
    EXPECT_TRUE(keyButton->IsVisible());

    EXPECT_FALSE(tabs->SelectTab(2)) << "a hidden tab cannot be selected";
    EXPECT_FALSE(tabs->SelectTab(9)) << "unknown tab";
    // Both refused calls must leave the selection and the shown page as they were.
    EXPECT_EQ(tabs->GetCurTab(), 4);

    ASSERT_TRUE(tabs->SelectTab(0));
    EXPECT_TRUE(W(homeText)->isVisible());
    EXPECT_FALSE(W(keyButton)->isVisible());
    // Sets the button's own flag while its page is hidden. The flag is kept, but it must not bring
    // the widget onto the screen.
    keyButton->SetVisible(true);
    EXPECT_FALSE(W(keyButton)->isVisible()) << "its own flag does not beat the hidden layout";
    // Hides the inner layout while its page is not shown. Selecting the page again must not reset
    // that flag.
    nested->SetVisible(false);
    ASSERT_TRUE(tabs->SelectTab(4));
    EXPECT_FALSE(W(keyButton)->isVisible()) << "the inner layout is still hidden";
}

// ---- list state ---------------------------------------------------------------------------------------

TEST(ToolkitLists, ComboBoxKeepsItsSelectionOnTheSameItemAcrossInsertsAndDeletes) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    auto* combo = dlg.CreateControlAs<MComboBox>("MComboBox", 353, {});
    for (auto [text, data] : {std::pair{"1", 1}, {"2", 2}, {"3", 4}, {"8", 8}})
        combo->AddItem(text, data);
    EXPECT_TRUE(combo->SelectByData(4));
    // Index 2 holds the data 4. The steps below move this entry around, so they ask for the data
    // behind the selection and not for a fixed index.
    EXPECT_EQ(combo->GetCurSel(), 2);
    // The new entry goes in front, so the selected one moves from index 2 to 3 and the selection
    // has to move with it.
    EXPECT_EQ(combo->InsertItem(0, "0", 0), 0);
    EXPECT_EQ(combo->GetItemData(combo->GetCurSel()), 4);
    // Removes the entry "1" in front of the selected one, which brings the selection back from 3
    // to 2.
    EXPECT_TRUE(combo->DeleteItem(1));
    EXPECT_EQ(combo->GetItemData(combo->GetCurSel()), 4);
    EXPECT_TRUE(combo->DeleteItem(combo->GetCurSel()));
    EXPECT_EQ(combo->GetCurSel(), -1) << "deleting the selected item clears the selection";
    EXPECT_FALSE(combo->SelectByData(99));
    EXPECT_FALSE(combo->SetCurSel(7));
    EXPECT_FALSE(combo->DeleteItem(-1));
    // An index out of range gives 0 and an empty text instead of failing. The entry inserted above
    // also has the data 0, so this value alone does not prove that an entry is absent.
    EXPECT_EQ(combo->GetItemData(42), 0);
    EXPECT_EQ(combo->GetItemText(42), "");
    // Three entries are left by now (0, 2 and 8), so appending gives index 3 and not the 99 asked
    // for.
    EXPECT_EQ(combo->InsertItem(99, "last", 60), 3) << "an index past the end appends";
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST(ToolkitLists, SliderAndProgressClampIntoTheirRange) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    auto* slider = dlg.CreateControlAs<MSlider>("MSlider", 131, {});
    slider->SetRange(1, 6);
    slider->SetPos(5);
    // The position 5 was valid in 1 to 6 but lies outside 0 to 3, so the range change itself has
    // to correct it.
    slider->SetRange(0, 3);
    EXPECT_EQ(slider->GetPos(), 3) << "a smaller range pulls the position in";
    slider->SetPos(-4);
    EXPECT_EQ(slider->GetPos(), 0);
    // Bounds given the wrong way round are put in order, so the minimum can be relied on to be no
    // larger than the maximum.
    slider->SetRange(10, 2);
    EXPECT_EQ(slider->GetRangeMin(), 2);
    EXPECT_EQ(slider->GetRangeMax(), 10);
    auto* progress = dlg.CreateControlAs<MProgress>("MProgress", 32, {});
    // The progress bar takes just an upper bound, and a position beyond it stops there: 140
    // becomes 100.
    progress->SetRange(100);
    progress->SetPos(140);
    EXPECT_EQ(progress->GetPos(), 100);
}

TEST(ToolkitLists, EditLimitCutsProgramText) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    auto* edit = dlg.CreateControlAs<MEdit>("MEdit", 232, {0, 0, 100, 30});
    // The limit is set before the text, and a text set by the program is cut just like a typed
    // one.
    edit->SetMaxChars(5);
    edit->SetTitle("1234567");
    EXPECT_EQ(edit->GetTitle(), "12345") << "the stored text is what the edit can hold";
    EXPECT_EQ(W(edit)->findChild<QLineEdit*>()->text(), QStringLiteral("12345"));
}

// ---- skins and the built-in drawing -----------------------------------------------------------------

class SkinFolder : public ::testing::Test {
protected:
    // Points the picture search at a temporary folder, so a test finds the files it wrote itself
    // and no others. The theme is reset because it is shared by the process.
    void SetUp() override {
        SetProgramFolder(env_.Root());
        Manager::SetThemeSkins("default");
    }
    // Puts the theme back and lets go of the temporary program folder, so that later tests do not
    // look for pictures there.
    void TearDown() override {
        Manager::SetThemeSkins("default");
        SetProgramFolder({});
    }
    // A picture strip of `colors.size()` frames, each 10x10 of one colour.
    std::filesystem::path WriteStrip(const std::string& relative, const std::vector<QColor>& colors) {
        // The frames lie side by side: four colours give a picture 40 wide and 10 high, with frame
        // 2 covering x 20 to 29. The full path is returned for comparison with what the search
        // finds.
        const auto path = env_.Root() / relative;
        std::filesystem::create_directories(path.parent_path());
        QImage image(10 * int(colors.size()), 10, QImage::Format_ARGB32);
        for (int i = 0; i < int(colors.size()); ++i)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    image.setPixelColor(10 * i + x, y, colors[i]);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return path;
    }
    TempEnv env_;
};

TEST_F(SkinFolder, PicturesAreFoundInTheThemeThenTheDefaultFolder) {
    // The same program folder holds one picture in the default theme, one in the dark theme and
    // one outside both, so each step of the search has something to find.
    const auto inDefault = WriteStrip("skins/default/icon/tab_home.png", {Qt::red});
    const auto inDark = WriteStrip("skins/dark/img_button.png", {Qt::green});
    const auto bare = WriteStrip("skins/theme1/main_bkg.png", {Qt::blue});
    struct Case {
        const char* theme;
        std::string file;
        // An empty path means that the search must find nothing.
        std::filesystem::path expected;
    } cases[] = {
        {"default", "icon\\tab_home.png", inDefault},
        {"default", "icon/tab_home.png", inDefault},
        {"dark", "icon\\tab_home.png", inDefault}, // not in the theme: the default picture
        {"dark", "img_button.png", inDark},
        {"default", "img_button.png", {}},
        {"default", "skins\\theme1\\main_bkg.png", bare}, // relative to the program folder
        {"default", bare.string(), bare},                 // absolute
        {"default", (env_.Root() / "nope.png").string(), {}},
        {"default", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.file);
        // Set for each row, because the theme is shared state and the row before may have used
        // another one.
        Manager::SetThemeSkins(c.theme);
        EXPECT_EQ(Manager::FindSkin(c.file), c.expected);
    }
}

TEST_F(SkinFolder, ASkinPictureIsDrawnFrameByState) {
    WriteStrip("skins/default/btn.png", {Qt::red, Qt::green, Qt::blue, Qt::yellow});
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* button = dlg.CreateControl("CImageButton", 39, {10, 10, 40, 40}, "btn.png");
    // Tells the control that the picture is a strip of 4 frames. From then on the state of the
    // button chooses the frame.
    button->SetImage("btn.png", 4);
    // Earlier mouse events may have left the pointer over it: say where the mouse is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(W(button), &leave);
    // The button is 30 by 30, so (15, 15) is its centre, well inside the one colour of the drawn
    // frame.
    EXPECT_EQ(W(button)->grab().toImage().pixelColor(15, 15), QColor(Qt::red)) << "frame 0: normal";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(W(button), &enter);
    EXPECT_EQ(W(button)->grab().toImage().pixelColor(15, 15), QColor(Qt::green)) << "frame 1: hover";
    // The pointer is still over the button, as no leave event was sent. The disabled frame
    // therefore has to win over the hover frame.
    button->SetEnabled(false);
    QImage disabled = W(button)->grab().toImage();
    EXPECT_EQ(disabled.pixelColor(15, 15), QColor(Qt::yellow)) << "frame 3: disabled";
}

TEST_F(SkinFolder, AThemeChangeReloadsPictures) {
    WriteStrip("skins/default/pic.png", {Qt::red});
    WriteStrip("skins/dark/pic.png", {Qt::green});
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* picture = dlg.CreateControl("MPicture", 30, {0, 0, 20, 20}, "pic.png");
    EXPECT_EQ(W(picture)->grab().toImage().pixelColor(10, 10), QColor(Qt::red));
    Manager::SetThemeSkins("dark");
    // The control has already loaded the red picture. Refreshing the controls makes it look the
    // file up again under the new theme.
    dlg.GetPaintManager().RefreshControls();
    EXPECT_EQ(W(picture)->grab().toImage().pixelColor(10, 10), QColor(Qt::green));
}

TEST_F(SkinFolder, MissingPicturesAreDrawnInTheBuiltInStyle) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown(640, 480));
    // The window before a control is in it, as the picture the later ones are compared with.
    const QImage empty = W(&dlg)->grab().toImage();

    struct Case {
        const char* cls;
        std::string text;
        Rect rect;
        std::function<void(MControl*)> setup;
    };
    // The program folder of this test holds no skins, so none of the picture names below can be
    // found and the controls have to draw themselves. A control is hidden after its row, because
    // the rectangles share the corner (20, 20).
    const Case cases[] = {
        {"MText", "Nimbus 80", {20, 20, 220, 56}, nullptr},
        {"MPicture",
         "img_area2.png",
         {20, 20, 320, 220},
         [](MControl* c) {
             static_cast<MPicture*>(c)->SetShowMode(3, 36);
         }},
        {"MPicture", "logo\\logo.png", {20, 20, 68, 68}, nullptr},
        {"CGifPicture", "loading.gif", {20, 20, 121, 121}, nullptr},
        {"MButton",
         "Apply",
         {20, 20, 180, 56},
         [](MControl* c) {
             c->SetImage("img_button.png", 4);
         }},
        {"MButton3",
         "LCtrl",
         {20, 20, 100, 56},
         [](MControl* c) {
             static_cast<MButton3*>(c)->SetCheck(true);
         }},
        {"CImageButton", "main_sysbtn_close.png", {20, 20, 48, 48}, nullptr},
        {"CImageButton", "main_sysbtn_setting.png", {20, 20, 48, 48}, nullptr},
        {"CIconButton",
         "Add",
         {20, 20, 200, 56},
         [](MControl* c) {
             static_cast<CIconButton*>(c)->SetIcon("icon\\icon_add.png");
         }},
        {"CTextButton", "Website", {20, 20, 140, 50}, nullptr},
        {"CHelpButton", "", {20, 20, 44, 44}, nullptr},
        {"CArea",
         "",
         {20, 20, 300, 120},
         [](MControl* c) {
             static_cast<CArea*>(c)->SetColor(0xe6e6e6);
         }},
        {"CRoundArea",
         "",
         {20, 20, 300, 120},
         [](MControl* c) {
             static_cast<CRoundArea*>(c)->SetColor(0xfff6f6f6);
         }},
        {"MComboBox",
         "",
         {20, 20, 220, 50},
         [](MControl* c) {
             auto* combo = static_cast<MComboBox*>(c);
             combo->AddItem("10 Min", 10);
             combo->SetCurSel(0);
         }},
        {"MEdit",
         "1",
         {20, 20, 120, 50},
         [](MControl* c) {
             c->SetImage("img_edit.png", 1);
         }},
        {"MSlider",
         "",
         {20, 20, 220, 40},
         [](MControl* c) {
             static_cast<MSlider*>(c)->SetPos(40);
         }},
        {"MProgress",
         "",
         {20, 20, 220, 40},
         [](MControl* c) {
             static_cast<MProgress*>(c)->SetPos(60);
         }},
        {"CSwitchButton", "img_switch_on.png|img_switch_off.png", {20, 20, 60, 40}, nullptr},
        {"CCheckButton",
         "Colourful",
         {20, 20, 200, 46},
         [](MControl* c) {
             static_cast<CCheckButton*>(c)->SetCheck(true);
         }},
        {"CRadioButton",
         "English",
         {20, 20, 200, 46},
         [](MControl* c) {
             c->SetImage("btn_radiobox.png", 8);
         }},
        {"CRadioButton",
         "",
         {20, 20, 56, 56},
         [](MControl* c) {
             c->SetImage("img_direction_left.png", 1);
         }},
        {"CColorButton", "", {20, 20, 56, 56}, nullptr},
        {"TabCtrlEx",
         "",
         {20, 20, 320, 56},
         [](MControl* c) {
             auto* tabs = static_cast<TabCtrlEx*>(c);
             tabs->AddItem("Backlight", 0);
             tabs->AddItem("Side", 1);
             tabs->SetCurSel(0);
         }},
        {"MTabCtrl",
         "",
         {20, 20, 259, 220},
         [](MControl* c) {
             auto* tabs = static_cast<MTabCtrl*>(c);
             tabs->SetImage("img_tab_item.png", 3);
             tabs->InsertTab(0, "Home", "icon\\tab_home.png", 69);
             tabs->InsertTab(1, "Lighting", "icon\\tab_light.png", 71);
             tabs->SelectTab(0);
         }},
    };
    int id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.text);
        MControl* control = dlg.CreateControl(c.cls, ++id, c.rect, c.text);
        ASSERT_NE(control, nullptr);
        if (c.setup)
            c.setup(control);
        QCoreApplication::processEvents();
        const QImage drawn = W(&dlg)->grab().toImage();
        // The comparison goes pixel by pixel, so both pictures must have the same size.
        ASSERT_EQ(drawn.size(), empty.size());
        // More than 2 percent of the pixels in the control's rectangle must differ from the empty
        // window. This catches a control that draws nothing or uses the window's own colour.
        EXPECT_GT(ChangedShare(empty, drawn, ToQRect(c.rect)), 0.02) << "the control must be visible";
        // Building a std::string compares the characters; two const char pointers would compare
        // addresses.
        if (c.cls != std::string("CArea")) { // a flat area is one colour by design
            // A visible control could still be one flat block. A second colour shows that it has a
            // border, text or symbol.
            EXPECT_GE(DistinctColors(W(control)->grab().toImage()), 2);
        }
        control->SetVisible(false);
    }
}

TEST(ToolkitColors, ColourFormatsAndTheDarkAdaptation) {
    // The top byte decides how a value is read. Zero means red in the low byte, so 0x00FF8040 is
    // red 0x40, green 0x80, blue 0xFF and opaque. Otherwise the top byte is the alpha and red
    // comes next, so 0x7d050505 is a dark grey with alpha 0x7d.
    struct Case {
        Color in;
        ColorParts parts;
    } cases[] = {
        {0x000000FF, {0xFF, 0x00, 0x00, 255}}, // 0x00BBGGRR: red in the low byte
        {0x00FF8040, {0x40, 0x80, 0xFF, 255}},
        {0xff3a4e60, {0x3a, 0x4e, 0x60, 255}}, // 0xAARRGGBB with alpha
        {0x7d050505, {0x05, 0x05, 0x05, 0x7d}},
        {Rgb(1, 2, 3), {1, 2, 3, 255}},
        {Argb(0x80, 1, 2, 3), {1, 2, 3, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SplitColor(c.in), c.parts);
    }

    using toolkit_detail::FillColor;
    using toolkit_detail::InkColor;
    // The adaptation is a switch shared by the process. It is turned off here to see the plain
    // colours first, and it is on again when the test ends.
    Manager::SetColorAdaptation(false);
    EXPECT_EQ(FillColor(0xfff6f6f6, Qt::black), QColor(0xf6, 0xf6, 0xf6));
    EXPECT_EQ(InkColor(0xff0a0a0a, Qt::white), QColor(0x0a, 0x0a, 0x0a));
    // Since 0 selects the default, opaque black has to be written with its alpha, as 0xff000000.
    EXPECT_EQ(FillColor(0, Qt::black), QColor(Qt::black)) << "0 means the default";
    Manager::SetColorAdaptation(true);
    EXPECT_LT(FillColor(0xfff6f6f6, Qt::black).lightnessF(), 0.3) << "light rows become dark surfaces";
    EXPECT_GT(InkColor(0xff0a0a0a, Qt::white).lightnessF(), 0.8) << "black text becomes light";
    EXPECT_EQ(InkColor(0xff4977e5, Qt::white), QColor(0x49, 0x77, 0xe5)) << "mid colours pass";
    EXPECT_EQ(FillColor(0x7d050505, Qt::white).alpha(), 0x7d) << "a dimming cover stays translucent";

    // A window's backdrop: light text goes over it, so under the adaptation it is always dark.
    using toolkit_detail::BackdropColor;
    // In hexadecimal these are 0x6C4CF7, which is red 0xF7, green 0x4C and blue 0x6C, and
    // 0xFBFBFB, a grey with three equal parts.
    const Color pink = 7097591, lightGrey = 16514043;
    EXPECT_EQ(BackdropColor(lightGrey, Qt::black), FillColor(lightGrey, Qt::black)) << "greys as fills";
    const QColor darkPink = BackdropColor(pink, Qt::black);
    // The backdrop rule is needed for strong colours: a mid colour passes the ink adaptation
    // unchanged, while as a window background it has to become dark enough for light text.
    EXPECT_LT(darkPink.lightnessF(), 0.25);
    // Hue runs from 0 to 1 here, so 0.02 is about 7 degrees, which leaves room for rounding when
    // the colour is darkened.
    EXPECT_NEAR(darkPink.hslHueF(), FillColor(pink, Qt::black).hslHueF(), 0.02) << "its hue kept";
    EXPECT_EQ(BackdropColor(0, Qt::blue), QColor(Qt::blue)) << "0 means the default";
    Manager::SetColorAdaptation(false);
    EXPECT_EQ(BackdropColor(pink, Qt::black), FillColor(pink, Qt::black)) << "no adaptation, no change";
    Manager::SetColorAdaptation(true);
}

TEST(ToolkitText, ALongTitleGetsTheLargestFontThatFitsButNoSmallerThanItsFloor) {
    using toolkit_detail::MakeFont;
    using toolkit_detail::ShrinkToFit;
    const QFont font = MakeFont("Roboto-Bold", 28, true);
    const QString name = "KIVO K68 Screen";
    // The widths in the table are taken from the measured text and not written as pixels, so the
    // cases hold with whichever font the machine provides.
    const int full = QFontMetrics(font).horizontalAdvance(name);
    // Width is proportional to the size in rough terms: 85 percent needs about 24 of the 28
    // pixels, which is above the floor of 18, while 30 percent would need about 8 and cannot fit.
    struct Case {
        const char* name;
        qreal width;
        int floor;
        bool fits;
    } cases[] = {
        {"room to spare", full + 20.0, 18, true},
        {"exactly its width", qreal(full), 18, true},
        {"a little short", full * 0.85, 18, true},
        {"far too short", full * 0.3, 18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont fitted = ShrinkToFit(font, name, c.width, c.floor);
        const int width = QFontMetrics(fitted).horizontalAdvance(name);
        EXPECT_LE(fitted.pixelSize(), 28);
        EXPECT_GE(fitted.pixelSize(), c.floor);
        EXPECT_EQ(fitted.bold(), font.bold()) << "only the size changes";
        if (c.fits) {
            EXPECT_LE(width, c.width);
            // At 28 pixels the font was not shrunk, so there is no larger size to rule out.
            if (fitted.pixelSize() < 28) { // the largest size: one pixel more no longer fits
                QFont larger = fitted;
                larger.setPixelSize(fitted.pixelSize() + 1);
                EXPECT_GT(QFontMetrics(larger).horizontalAdvance(name), c.width);
            }
        } else {
            // When even the floor is too wide, the floor size is returned although the text
            // overflows. The caller has to shorten the text itself.
            EXPECT_EQ(fitted.pixelSize(), c.floor) << "stops at the floor; the caller elides";
        }
    }
}

// ---- threads --------------------------------------------------------------------------------------------

TEST(ToolkitThreads, SettersFromWorkersWhileTheUiRunsEndInTheLastState) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown(640, 480));
    auto* text = dlg.CreateControlAs<MText>("MText", 38, {10, 10, 200, 40});
    auto* battery = dlg.CreateControlAs<MProgress>("MProgress", 46, {10, 50, 200, 70});
    auto* combo = dlg.CreateControlAs<MComboBox>("MComboBox", 350, {10, 80, 200, 110});
    auto* slider = dlg.CreateControlAs<MSlider>("MSlider", 129, {10, 120, 200, 140});
    auto* edit = dlg.CreateControlAs<MEdit>("MEdit", 145, {10, 150, 200, 180});
    auto* tabs = dlg.CreateControlAs<TabCtrlEx>("TabCtrlEx", 117, {10, 190, 300, 220});
    auto* gif = dlg.CreateControlAs<CGifPicture>("CGifPicture", 31, {300, 10, 400, 110}, "loading.gif");
    std::vector<CRadioButton*> radios;
    for (int i = 0; i < 4; ++i) {
        radios.push_back(dlg.CreateControlAs<CRadioButton>("CRadioButton", 133 + i,
                                                           {300 + 40 * i, 200, 336 + 40 * i, 236}));
        radios.back()->SetGroup("GROUP_LIGHT_DIRECTION");
    }

    constexpr int kRounds = 1500;
    std::atomic<int> running{0};
    // The work of one thread: it calls setters and getters of shared controls in quick succession
    // without a lock of its own. The controls have to keep their state consistent among the
    // workers and the UI thread.
    auto hammer = [&](int seed) {
        // A fixed seed per worker makes its sequence of values repeatable; how the threads
        // interleave still differs from run to run.
        std::mt19937 random(seed);
        for (int i = 0; i < kRounds; ++i) {
            const int n = int(random() % 1000);
            text->SetTitle("Model " + std::to_string(n));
            text->SetRect({10, 10, 200 + n % 50, 40});
            text->SetVisible(n % 7 != 0);
            text->SetTooltip(std::to_string(n));
            text->SetFont("Roboto-Bold", 12 + n % 20, n % 2);
            battery->SetPos(n % 101);
            // Empties the list in about one round in fifty, so that the other workers often hold
            // an index that has just become invalid.
            if (n % 50 == 0)
                combo->ResetContent();
            combo->AddItem(std::to_string(n), n);
            // Another worker may add or remove entries between the two calls, so the control has
            // to cope with an index that is out of date.
            combo->SetCurSel(combo->GetCount() - 1);
            slider->SetPos(n % 101);
            edit->SetTitle(std::to_string(n));
            if (n % 50 == 0)
                tabs->ResetContent();
            tabs->AddItem("t", n);
            // The max keeps the divisor at 1 when another worker has just emptied the tabs; a
            // remainder by zero would be undefined.
            tabs->SetCurSel(n % std::max(1, tabs->GetCount()));
            radios[n % 4]->SetCheck(true);
            gif->SetEnabled(n % 3 != 0);
            (void)text->GetTitle();
            (void)combo->GetItemText(n % std::max(1, combo->GetCount()));
        }
        // The last step of a worker, so a count of zero means that no setter call is outstanding.
        --running;
    };
    // Set before the first thread starts. Counting up inside the workers could let the count reach
    // zero while some had not begun.
    running = 3;
    std::vector<std::thread> workers;
    for (int seed = 1; seed <= 3; ++seed)
        workers.emplace_back(hammer, seed);
    // The UI keeps painting and handling events meanwhile.
    int frames = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Takes a picture on each fifth poll, which forces a full paint while the workers are
        // changing the same controls.
        if (++frames % 5 == 0)
            (void)W(&dlg)->grab();
        return running.load() == 0;
    }));
    for (auto& t : workers)
        t.join();

    int checked = 0;
    for (auto* r : radios)
        checked += r->GetCheck() ? 1 : 0;
    // The workers keep checking different radios of one group at the same time. Checking one and
    // clearing the others has to happen as one step, or two could stay checked, or none.
    EXPECT_EQ(checked, 1) << "a group ends with exactly one checked radio";

    // A last known state from a worker must reach the widgets.
    std::thread([&] {
        // The thread is joined before the checks, so these values are the last ones set. What
        // remains is for the widgets to catch up.
        text->SetRect({12, 14, 250, 44});
        text->SetTooltip("final");
        text->SetVisible(true);
        text->SetTitle("Nimbus 80");
        slider->SetPos(77);
        edit->SetTitle("final text");
    }).join();
    ASSERT_TRUE(PumpUntil([&] {
        // QRect takes width and height: 250 - 12 = 238 and 44 - 14 = 30.
        return W(text)->geometry() == QRect(12, 14, 238, 30) && W(text)->toolTip() == "final" &&
               W(text)->isVisible() && W(edit)->findChild<QLineEdit*>()->text() == "final text";
    }));
    // Read from the control's own state, which is complete once the worker has finished and needs
    // no event handling.
    EXPECT_EQ(text->GetTitle(), "Nimbus 80");
    EXPECT_EQ(slider->GetPos(), 77);
}

TEST(ToolkitThreads, WorkerCallsNeverWaitForTheUiThread) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* text = dlg.CreateControlAs<MText>("MText", 31, {10, 10, 200, 40});
    auto* combo = dlg.CreateControlAs<MComboBox>("MComboBox", 32, {10, 50, 200, 80});
    auto* radio = dlg.CreateControlAs<CRadioButton>("CRadioButton", 33, {10, 90, 200, 120});
    radio->SetGroup("g");
    // The UI thread is busy (it waits here without handling events) while the worker calls
    // into the toolkit: if any call needed the UI thread, the worker would never finish.
    auto done = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5000; ++i) {
            text->SetTitle(std::to_string(i));
            text->SetVisible(i % 2);
            combo->AddItem("x", i);
            radio->SetCheck(i % 2);
            // Posting puts the message into a queue and returns. None is delivered during the
            // loop, because the UI thread handles no events.
            dlg.PostMessageW(1715, 0, i);
            dlg.InvalidateRect(nullptr);
            dlg.SetMTimer(3, 1000);
            dlg.ShowWindow(kShowDefault);
            dlg.EnableWindow(true);
            dlg.GetPaintManager().SetBackColor(16514043, 7097591);
        }
        dlg.BringToFront();
        // Made before the dialog runs modally. The result has to be remembered, so that ShowModal
        // below returns at once instead of waiting for a button.
        dlg.DoOK();
    });
    // Waits without pumping events, which is the point of the test: a call that needed the UI
    // thread would leave the worker stuck and end in a timeout here.
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(kWaitMs * 4)), std::future_status::ready);
    // The loop ends with i = 4999, and the new title is readable although no event has been
    // handled since.
    EXPECT_EQ(text->GetTitle(), "4999");
    EXPECT_EQ(combo->GetCount(), 5000);
    EXPECT_EQ(dlg.ShowModal(kShowDefault), kIdOk) << "the DoOK made before the run ends it at once";
    // The posted messages are still queued and arrive once events are handled. The exact count
    // shows that none was lost or merged with another.
    ASSERT_TRUE(PumpUntil([&] { return dlg.messages.size() == 5000; }));
}

// A setter that leaves the state as it was, and a change the control refuses, wake nobody:
// no repaint reaches the widget. A real change repaints once.
TEST(ToolkitThreads, UnchangedOrRefusedStateSchedulesNoRepaint) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* swatch = dlg.CreateControlAs<CColorButton>("CColorButton", 31, {10, 10, 40, 40});
    auto* combo = dlg.CreateControlAs<MComboBox>("MComboBox", 32, {10, 50, 200, 80});
    (void)combo->AddItem("one", 1);
    // Sets the colour that the worker will set again below, and does so before the counting
    // starts.
    swatch->SetColor(0x00FF00);
    // Watches the events on their way to a widget and counts the paints. Returning false passes
    // the event on, so the widget still draws itself.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    PaintCounter swatchPaints, comboPaints;
    W(swatch)->installEventFilter(&swatchPaints);
    W(combo)->installEventFilter(&comboPaints);
    // Lets the paints caused by showing the window and by the setup run out before the counters go
    // back to zero.
    QTest::qWait(50);
    swatchPaints.paints = comboPaints.paints = 0;

    // Three calls that must have no effect: the colour is the one already set, no entry has the
    // data 7, and index 5 does not exist in a list of one.
    std::thread([&] {
        swatch->SetColor(0x00FF00);
        EXPECT_FALSE(combo->SelectByData(7)) << "no item has it";
        EXPECT_FALSE(combo->SetItemText(5, "five"));
    }).join();
    // Gives a repaint that was wrongly scheduled time to arrive, since the absence of an event can
    // only be seen by waiting.
    QTest::qWait(50);
    EXPECT_EQ(swatchPaints.paints, 0);
    EXPECT_EQ(comboPaints.paints, 0);

    std::thread([&] { swatch->SetColor(0x0000FF); }).join();
    // The counterpart to the zero counts above: a real change does reach the filter, so those
    // zeros were not due to a counter that sees nothing.
    ASSERT_TRUE(PumpUntil([&] { return swatchPaints.paints > 0; }));
    EXPECT_EQ(comboPaints.paints, 0);
}

// A PNG in which one chunk claims more bytes than the file holds (a file cut off, or a length
// field damaged) is refused before any decoder sees it: the decoder would first reserve the
// claimed size, nearly 2 GiB for a file of a few hundred bytes. Sound PNGs and other formats
// pass.
TEST(PictureFileTest, APngWhoseChunkClaimsMoreThanTheFileHoldsIsNeverDecoded) {
    TempEnv env;
    const std::filesystem::path sound = env.Root() / "sound.png";
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(sound.string()), "PNG"));
    std::string bytes = ReadFile(sound);
    // The first chunk after IHDR (8 + 25 bytes in): its length field, made huge.
    std::string damaged = bytes;
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
    // so the next chunk starts at 33. Its length and type fields end at 41.
    ASSERT_GT(damaged.size(), 41u);
    // PNG lengths have their high byte first, so these bytes claim 0x7ffffff0, just under 2 GiB.
    // The string is built with its length given, so its size does not depend on the byte values.
    damaged.replace(33, 4, std::string("\x7f\xff\xff\xf0", 4));
    struct Row {
        const char* name;
        std::string content;
        bool fits;
    };
    // Cutting 20 bytes takes away the 12 byte end chunk and 8 bytes of the chunk before it, which
    // then claims more than is left. The last row does not start with the PNG signature, so the
    // check has nothing to object to.
    const Row rows[] = {
        {"sound", bytes, true},
        {"a chunk length damaged", damaged, false},
        {"cut off inside a chunk", bytes.substr(0, bytes.size() - 20), false},
        {"not a PNG", "GIF89a, or anything else", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file has no extension, and the same name is written again for each row, so its kind
        // has to be found from the content.
        const std::filesystem::path file = WriteFile(env.Root() / "picture", row.content);
        EXPECT_EQ(PngChunksFit(file.string()), row.fits);
        // The row that is not a PNG passes the check but is no real picture, so nothing is
        // expected of decoding it.
        if (row.fits && row.content == bytes) {
            EXPECT_EQ(ReadPictureKind(file.string()), PictureKind::Png);
            PictureFrames frames;
            EXPECT_TRUE(DecodePictureFrames(file.string(), frames));
        } else if (!row.fits) {
            // The refusal already shows when the kind is asked for, so code that looks at the kind
            // first does not reach a decoder.
            EXPECT_EQ(ReadPictureKind(file.string()), PictureKind::None);
            PictureFrames frames;
            EXPECT_FALSE(DecodePictureFrames(file.string(), frames));
        }
    }
}

} // namespace
} // namespace kivo::test
