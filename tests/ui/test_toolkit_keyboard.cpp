// The toolkit without a mouse and through a screen reader's eyes: Tab order and the focus
// ring, Space/Enter and the arrows on each kind of control, the window keys (Esc, Enter,
// Ctrl+Tab), and the role, name, value and state every control hands Qt's accessibility layer.

#include "ui/ToolkitTestSupport.h"

#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTimer>

#include <thread>

namespace kivo::test {
namespace {

using toolkit_detail::WidgetOf;

// Sends a key to whatever has the focus in `dialog`'s window (the window itself when nothing
// does), as the keyboard would.
void Press(MDialog& dialog, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // focusWidget() is the child that last asked for the focus in this window, so the key reaches
    // it by way of Qt's own record and not through any control pointer. Tests that must hit the
    // window itself call QTest::keyClick directly instead.
    QWidget* window = W(&dialog);
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, mods);
}

// Maps Qt's focus widget back to the toolkit control by comparing widget pointers. Only an exact
// match counts: with the focus on a widget nested inside a control, such as a field's line edit,
// this returns null, so callers assert on the result or compare it with the control they expect.
MControl* Focused(MDialog& dialog) {
    QWidget* focus = W(&dialog)->focusWidget();
    for (MControl* c : dialog.GetControls())
        if (W(c) == focus)
            return c;
    return nullptr;
}

// Focus changes reach a widget only in an active window, so a test calls this after CreateShown
// and before it relies on the focus. It waits until the window is active and returns false on a
// timeout, which callers turn into a failed assertion.
bool Activate(RecordingDialog& dialog) {
    QWidget* w = W(&dialog);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// The focus on `control` as Tab would put it there (an opening window already gives its
// first control the focus, without the ring).
void TabTo(MControl* control) {
    // The reason matters as much as the focus: the same setFocus with OtherFocusReason draws no
    // ring, as TheFocusRingShowsForTheKeyboardOnly checks.
    W(control)->setFocus(Qt::TabFocusReason);
}

// Of the eight controls the label (2), the disabled button (4), the hidden button (5) and the area
// (6) must be passed over, which leaves 1, 3, 7 and 8 as the cycle.
TEST(ToolkitKeyboard, TabWalksTheControlsInOrderSkippingWhatCannotTakeTheFocus) {
    RecordingDialog dialog;
    // The order under test is that of creation, not of position: control 8 lies at the top of the
    // window, yet it is expected after the slider 7, which lies lower down.
    dialog.build = [](RecordingDialog& d, const Rect&) {
        d.CreateControl("MButton", 1, {10, 10, 90, 40}, "First");
        d.CreateControl("MText", 2, {10, 50, 90, 70}, "a label");
        d.CreateControl("CSwitchButton", 3, {10, 80, 60, 100});
        d.CreateControl("MButton", 4, {10, 110, 90, 140}, "Off")->SetEnabled(false);
        d.CreateControl("MButton", 5, {10, 150, 90, 180}, "Gone")->SetVisible(false);
        d.CreateArea("CArea", 6, {100, 10, 200, 100});
        d.CreateControl("MSlider", 7, {100, 150, 300, 170});
        d.CreateControl("CImageButton", 8, {320, 10, 350, 40}, "img_btn_close.png");
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));

    // Starts from a known control, so the loop below counts exactly three steps: 1 to 3, 3 to 7, 7
    // to 8.
    TabTo(dialog.GetControl(1));
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        Press(dialog, Qt::Key_Tab);
        // The null check has to be an ASSERT because GetId() is called on the result two lines
        // further on.
        MControl* focused = Focused(dialog);
        ASSERT_NE(focused, nullptr) << "after Tab " << i + 1;
        order.push_back(focused->GetId());
    }
    EXPECT_EQ(order, (std::vector<int>{3, 7, 8}));
    Press(dialog, Qt::Key_Tab); // round again
    EXPECT_EQ(Focused(dialog)->GetId(), 1);
    // Backtab is what Qt makes of Shift+Tab, hence the modifier. From the first control it goes
    // backwards round the end, from 1 to 8.
    Press(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(dialog)->GetId(), 8);
}

TEST(ToolkitKeyboard, TheFocusRingShowsForTheKeyboardOnly) {
    RecordingDialog dialog;
    MControl* button = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        d.CreateControl("MButton", 1, {10, 10, 120, 50}, "Ring");
        button = d.CreateControl("MButton", 2, {10, 60, 120, 100}, "Plain");
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    // The reference picture is taken while button 1 holds the focus that the opening window gave
    // it, so button 2 is shown here without focus and without ring.
    const QImage before = W(button)->grab().toImage();
    // A click does not move the focus to a button; Tab does, and the ring shows.
    Click(button);
    EXPECT_EQ(W(&dialog)->focusWidget() == W(button), false);
    // The focus goes to the first button and from there by a real Tab key press, so the ring is
    // tested with the reason Qt itself passes on, not with one set by the test.
    TabTo(dialog.GetControl(1));
    Press(dialog, Qt::Key_Tab);
    ASSERT_EQ(Focused(dialog), button);
    const QImage ringed = W(button)->grab().toImage();
    // The two limits lie well apart: more than 0.02 must change with the ring, less than 0.005
    // without it. Small drawing differences therefore cannot pass for a ring, and a ring cannot
    // pass for noise.
    EXPECT_GT(ChangedShare(before, ringed, ringed.rect()), 0.02);
    // Focus given by the program (a window opening) leaves no ring.
    W(button)->clearFocus();
    // The button still has the focus from the Tab above. Without clearFocus() first, setFocus()
    // would change nothing and the button would never learn of the new reason.
    W(button)->setFocus(Qt::OtherFocusReason);
    EXPECT_LT(ChangedShare(before, W(button)->grab().toImage(), ringed.rect()), 0.005);
}

// Runs five classes with two keys each, ten dialogs in all. A key press must produce exactly one
// click notification, the same one a mouse click sends.
TEST(ToolkitKeyboard, SpaceAndEnterActLikeAClick) {
    struct Case {
        const char* className;
        // For the three checkable classes this is the check state after the key: they start
        // unchecked, so one press gives 1.
        WParam wparam; // of the notification
    };
    const Case cases[] = {
        {"MButton", 0}, {"CTextButton", 0}, {"CSwitchButton", 1}, {"CCheckButton", 1}, {"CRadioButton", 1},
    };
    for (const Case& c : cases) {
        // Each key gets a dialog of its own. With a shared one the second key would switch the
        // control back off, and the wparam would be 0 instead of 1.
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(c.className) + (key == Qt::Key_Space ? " Space" : " Enter"));
            RecordingDialog dialog;
            dialog.build = [&](RecordingDialog& d, const Rect&) {
                d.CreateControl(c.className, 9, {10, 10, 150, 40}, "Do it");
            };
            ASSERT_TRUE(dialog.CreateShown());
            ASSERT_TRUE(Activate(dialog));
            TabTo(dialog.GetControl(9));
            Press(dialog, key);
            // Exactly one: reacting to both the press and the release of the key would show up
            // here as two. The ASSERT also protects the notes[0] accesses below.
            ASSERT_EQ(dialog.notes.size(), 1u);
            EXPECT_EQ(dialog.notes[0].id, 9);
            EXPECT_EQ(dialog.notes[0].code, kNotifyClick);
            // The two plain buttons have no check state, so their wparam is left out of the
            // comparison and the 0 in the table is only a filler.
            if (std::string(c.className) != "MButton" && std::string(c.className) != "CTextButton") {
                EXPECT_EQ(dialog.notes[0].wparam, c.wparam);
            }
        }
    }
}

// One dialog holds three kinds of control and Tab leads from one to the next. This also shows that
// a row of tabs is a single stop: the arrows move inside it and Tab leaves it.
TEST(ToolkitKeyboard, ArrowsMoveInTabRowsListsAndSlidersAndStopAtTheEnds) {
    RecordingDialog dialog;
    TabCtrlEx* row = nullptr;
    MComboBox* combo = nullptr;
    MSlider* slider = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        row = d.CreateControlAs<TabCtrlEx>("TabCtrlEx", 1, {10, 10, 300, 40});
        for (const char* text : {"A", "B", "Hidden", "C"})
            row->AddItem(text, 100 + row->GetCount());
        // The item data is 100 plus the index, so A, B, Hidden and C carry 100 to 103. Hiding an
        // item does not renumber the others: C stays index 3 with data 103.
        row->SetItemVisible(2, false);
        row->SetCurSel(0);
        combo = d.CreateControlAs<MComboBox>("MComboBox", 2, {10, 50, 200, 80});
        combo->AddItem("one", 1);
        combo->AddItem("two", 2);
        slider = d.CreateControlAs<MSlider>("MSlider", 3, {10, 90, 300, 110});
        slider->SetRange(0, 200);
        slider->SetPos(100);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));

    TabTo(row);
    ASSERT_EQ(Focused(dialog), row);
    // From A (0) the first Right selects B (1). The second has to skip index 2 and lands on C (3).
    Press(dialog, Qt::Key_Right);
    Press(dialog, Qt::Key_Right); // over the hidden item
    EXPECT_EQ(row->GetCurSel(), 3);
    Press(dialog, Qt::Key_Right); // the end: nothing changes, the focus stays
    EXPECT_EQ(row->GetCurSel(), 3);
    EXPECT_EQ(Focused(dialog), row);
    Press(dialog, Qt::Key_Home);
    EXPECT_EQ(row->GetCurSel(), 0);
    // Four keys, three notifications: the Right at the end sends none, and neither did
    // SetCurSel(0) while the dialog was built. The last two fields are the item's index and its
    // data.
    EXPECT_EQ(dialog.notes,
              (std::vector<Notification>{
                  {1, kNotifyClick, 1, 101}, {1, kNotifyClick, 3, 103}, {1, kNotifyClick, 0, 100}}));
    // Cleared after each control, so the next comparison sees only the notifications of the
    // control under test.
    dialog.notes.clear();

    Press(dialog, Qt::Key_Tab);
    ASSERT_EQ(Focused(dialog), combo);
    Press(dialog, Qt::Key_Down); // nothing chosen yet: the first entry
    // The first Down selects index 0, this one index 1. The notification checked below therefore
    // carries index 1 and the data 2 given to "two".
    Press(dialog, Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(dialog.notes.back(), (Notification{2, kNotifyClick, 1, 2}));
    dialog.notes.clear();

    Press(dialog, Qt::Key_Tab);
    ASSERT_EQ(Focused(dialog), slider);
    Press(dialog, Qt::Key_Right);
    // The range is 0 to 200, so a step is 200 / 20 = 10 and the position goes from 100 to 110.
    EXPECT_EQ(slider->GetPos(), 110); // a twentieth of the range
    Press(dialog, Qt::Key_End);
    Press(dialog, Qt::Key_Up); // already at the end: no second notification
    EXPECT_EQ(slider->GetPos(), 200);
    Press(dialog, Qt::Key_Home);
    // Right, End, Up and Home give three notifications, with the new position as wparam: 110, 200
    // and 0. Up at 200 leaves the position as it is and stays silent.
    EXPECT_EQ(dialog.notes,
              (std::vector<Notification>{
                  {3, kNotifyClick, 110, 0}, {3, kNotifyClick, 200, 0}, {3, kNotifyClick, 0, 0}}));
}

// Unlike the arrows in a TabCtrlEx row, which stop at the ends, StepTab goes round in both
// directions.
TEST(ToolkitKeyboard, PageTabsStepOverHiddenTabsAndWrapRound) {
    RecordingDialog dialog;
    MTabCtrl* tabs = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        tabs = d.CreateControlAs<MTabCtrl>("MTabCtrl", 1, {0, 0, 200, 200});
        // The last argument ties a tab to the control with that id, its page: tab 10 to control
        // 110, tab 13 to control 113. Tab 11 names control 111, which this dialog does not create,
        // and stepping onto it must work all the same.
        for (int id : {10, 11, 12, 13})
            tabs->InsertTab(id, "Tab " + std::to_string(id), {}, 100 + id);
        tabs->SetTabVisible(12, false);
        // Both pages fill the same rectangle, so only the one of the current tab may be visible.
        // The checks at the end read exactly that.
        d.CreateControl("MTabLayout", 110, {200, 0, 400, 200});
        d.CreateControl("MTabLayout", 113, {200, 0, 400, 200});
        tabs->SelectTab(10);
    };
    ASSERT_TRUE(dialog.CreateShown());
    // The steps run 10, 11, 13 (12 is hidden), then round to 10, and one step back goes round the
    // other way to 13.
    EXPECT_TRUE(tabs->StepTab(1));
    EXPECT_TRUE(tabs->StepTab(1));
    EXPECT_EQ(tabs->GetCurTab(), 13);
    EXPECT_TRUE(tabs->StepTab(1));
    EXPECT_EQ(tabs->GetCurTab(), 10);
    EXPECT_TRUE(tabs->StepTab(-1));
    EXPECT_EQ(tabs->GetCurTab(), 13);
    EXPECT_FALSE(dialog.GetControl(110)->IsVisible());
    EXPECT_TRUE(dialog.GetControl(113)->IsVisible());
    // One notification for each of the four steps and none for the SelectTab(10) during the build.
    // The wparam is the id of the tab, 13, not its index, 3.
    ASSERT_EQ(dialog.notes.size(), 4u);
    EXPECT_EQ(dialog.notes.back(), (Notification{1, kNotifyClick, 13, 0}));
}

// Three keys in a row over two keys: the arrows keep to rows and columns, Enter picks.
TEST(ToolkitKeyboard, ArrowsMoveBetweenTheKeysOfThePictureAndEnterPicksOne) {
    // Comes before the dialog is created, because the build function asks for the KeyboardCtrl by
    // its class name.
    RegisterComplexControls();
    RecordingDialog dialog;
    KeyboardCtrl* picture = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        picture = d.CreateControlAs<KeyboardCtrl>("KeyboardCtrl", 1, {0, 0, 300, 200});
        KeyboardPicture p;
        p.width = 300;
        p.height = 200;
        // The pointer handed back points into p.keys and is good only until the next key is added,
        // which may move the items. The one caller that uses it, for the caption of A, does so at
        // once.
        auto key = [&](int code, const char* name, Rect rect) {
            KeyItem& k = p.keys.emplace_back();
            k.code = code;
            k.name = name;
            k.rect = rect;
            return &k;
        };
        key(41, "Esc", {0, 0, 100, 100});
        key(58, "F1", {100, 0, 200, 100});
        key(59, "F2", {200, 0, 300, 100});
        key(4, "A", {0, 100, 150, 200})->caption = "Volume up";
        key(5, "B", {150, 100, 300, 200});
        // The picture is handed over only when its keys are complete. The control is as large as
        // the picture, 300 by 200.
        picture->SetPicture(p);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    TabTo(picture);
    ASSERT_EQ(Focused(dialog), picture);
    // Before any arrow the cursor stands on Esc, the first key of the picture.
    EXPECT_EQ(picture->GetFocusKey(), 41);

    struct Step {
        Qt::Key key;
        int focus;
    };
    // The rows do not line up: three keys of 100 over two of 150. Down from F2 (200 to 300) gives
    // B (150 to 300), and Up from A (0 to 150) gives Esc, not F1, though A reaches under both.
    // Home and End go to the first and last key of the whole picture: Home from B in the lower row
    // lands on Esc.
    const Step steps[] = {
        {Qt::Key_Left, 41}, // the edge: it stays
        {Qt::Key_Right, 58}, {Qt::Key_Right, 59}, {Qt::Key_Down, 5},  {Qt::Key_Left, 4},
        {Qt::Key_Up, 41},    {Qt::Key_End, 5},    {Qt::Key_Home, 41}, {Qt::Key_Down, 4},
    };
    for (const Step& step : steps) {
        Press(dialog, step.key);
        EXPECT_EQ(picture->GetFocusKey(), step.focus) << "key " << step.key;
        // Checked after each step, because an arrow that the picture did not take at its edge
        // could move the focus to another control.
        EXPECT_EQ(Focused(dialog), picture);
    }
    // Moving the cursor only changes GetFocusKey(). The selection and the notification come with
    // Enter, and the wparam is then the code of the key, 4 for A.
    EXPECT_TRUE(dialog.notes.empty());
    Press(dialog, Qt::Key_Return);
    EXPECT_EQ(picture->GetSelectKey(), 4);
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{1, kNotifyClick, 4, 0}}));
    // The spoken value joins the key's name, its caption and whether it is selected.
    EXPECT_EQ(picture->Describe().value, "A: Volume up (selected)");
}

// Seven function tiles in rows of three: the arrows move the selection without assigning,
// stop at the edges (and where a row is short), Enter assigns the selected tile.
TEST(ToolkitKeyboard, ArrowsMoveOverTheFunctionTilesAndEnterPicksOne) {
    RegisterComplexControls();
    RecordingDialog dialog;
    KeyFuncValue* tiles = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        tiles = d.CreateControlAs<KeyFuncValue>("KeyFuncValue", 1, {0, 0, 310, 200});
        // At a tile width of 100 the control's 310 holds three tiles a row: 0 1 2, then 3 4 5,
        // then 6 alone.
        tiles->SetItemSize(100, 30, 0);
        for (int i = 0; i < 7; ++i)
            tiles->AddItem("F" + std::to_string(i), 500 + i);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    TabTo(tiles);
    ASSERT_EQ(Focused(dialog), tiles);
    struct Step {
        Qt::Key key;
        int selected;
    };
    // Down from 1 gives 4. Below 4 would be 7, which does not exist, so 4 stays. Right runs on
    // over the end of a row, from 5 to 6, and stops at the last tile. Up from 6 gives 3.
    const Step steps[] = {
        {Qt::Key_Down, 0}, // nothing selected yet: the first tile
        {Qt::Key_Left, 0},  {Qt::Key_Right, 1}, {Qt::Key_Down, 4},  {Qt::Key_Down, 4}, // no tile below
        {Qt::Key_Right, 5}, {Qt::Key_Right, 6}, {Qt::Key_Right, 6}, {Qt::Key_Up, 3},
        {Qt::Key_Home, 0},  {Qt::Key_End, 6},
    };
    for (const Step& step : steps) {
        Press(dialog, step.key);
        EXPECT_EQ(tiles->GetCurSel(), step.selected) << "key " << step.key;
        EXPECT_EQ(Focused(dialog), tiles);
    }
    // The selection moved all along, but the dialog must hear nothing: for this control a
    // notification means that a function is assigned.
    EXPECT_TRUE(dialog.notes.empty()) << "moving assigns nothing";
    Press(dialog, Qt::Key_Return);
    // The wparam is the tile's index and the last field its data: tile 6 was added with 500 + 6 =
    // 506.
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{1, kNotifyClick, 6, 506}}));
}

// A list of profiles or macros: each arrow selects a row as a click does.
TEST(ToolkitKeyboard, ArrowsSelectTheRowsOfAProfileList) {
    RegisterComplexControls();
    RecordingDialog dialog;
    ProfileList* list = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        list = d.CreateControlAs<ProfileList>("ProfileList", 2, {0, 0, 200, 200});
        for (int i = 0; i < 3; ++i)
            list->AddItem("Profile " + std::to_string(i), 40 + i);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    TabTo(list);
    ASSERT_EQ(Focused(dialog), list);
    // The rows go 0, 1, 0, 2. The Down on the last row and the Return change nothing and send
    // nothing, so six keys leave four notifications.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Down, Qt::Key_Return})
        Press(dialog, key);
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{2, kNotifyClick, 0, 40},
                                                       {2, kNotifyClick, 1, 41},
                                                       {2, kNotifyClick, 0, 40},
                                                       {2, kNotifyClick, 2, 42}}));
    EXPECT_EQ(Focused(dialog), list);
}

// The screen page's lists: slots, the animation library and the frame strip.
struct ScreenLists {
    // Null until Build has run. The pointers refer to controls created in the dialog, so they are
    // of use only while that dialog lives.
    LCDViewCtrl* slotList = nullptr;
    LCDViewList* library = nullptr;
    ImageViewList* frames = nullptr;
    // Meant to be called from a dialog's build function. Both the keyboard test and the
    // accessibility test use it, so a change to the counts or texts here changes the expected
    // values in both.
    void Build(RecordingDialog& d) {
        slotList = d.CreateControlAs<LCDViewCtrl>("LCDViewCtrl", 1, {0, 0, 700, 60});
        for (int i = 0; i < 2; ++i)
            slotList->AddSlot({"Slot " + std::to_string(i + 1), "Max. frames: 256", ""});
        // Three tiles a row: the add tile, then the animations.
        library = d.CreateControlAs<LCDViewList>("LCDViewList", 2, {0, 70, 500, 250});
        // The animations have the ids 100 to 104, which come back in the notifications. The last
        // number, i + 1, is what a screen reader is told as the value, such as "3" for Animation
        // 2.
        for (int i = 0; i < 5; ++i)
            library->AddLayer({100 + i, "Animation " + std::to_string(i), "", i + 1});
        // The delays are 50, 100, 150 and 200. The accessibility test expects the first one back
        // as "50 ms".
        frames = d.CreateControlAs<ImageViewList>("ImageViewList", 3, {0, 260, 600, 380});
        for (int i = 0; i < 4; ++i)
            frames->AddImage({"", "", 50 * (i + 1), i + 1, ""});
    }
};

TEST(ToolkitKeyboard, TheScreenListsTakeTheFocusAndTheArrowsPickTheirTiles) {
    RegisterComplexControls();
    RecordingDialog dialog;
    ScreenLists lists;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        lists.Build(d);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    TabTo(lists.slotList);
    ASSERT_EQ(Focused(dialog), lists.slotList);
    // The first arrow picks the first slot; at the end the key stays with the list.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Home, Qt::Key_Return})
        Press(dialog, key);
    EXPECT_EQ(Focused(dialog), lists.slotList);
    // The three Rights give 0, 1 and again 1, Home goes back to 0, and Return leaves the selection
    // where it is.
    EXPECT_EQ(lists.slotList->GetCurSel(), 0);

    Press(dialog, Qt::Key_Tab);
    ASSERT_EQ(Focused(dialog), lists.library);
    // Up and Down go a row of three; past the last animation nothing moves.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_End})
        Press(dialog, key);
    // The add tile takes the first place but no index, so the rows hold add, 0, 1 and then 2, 3,
    // 4. The keys go to 0, down to 3, right to 4, nowhere, up to 1, and End to 4.
    EXPECT_EQ(lists.library->GetCurSel(), 4);

    Press(dialog, Qt::Key_Tab);
    ASSERT_EQ(Focused(dialog), lists.frames);
    // Enter asks for the selected frame's delay, as a double click does.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Right, Qt::Key_End, Qt::Key_Return, Qt::Key_Left})
        Press(dialog, key);
    // The first Return finds no frame selected and does nothing. Then Right selects 0, End 3, the
    // second Return asks for the delay of 3, and Left goes to 2.
    EXPECT_EQ(lists.frames->GetCurSel(), 2);

    // All three lists together, in the order of the keys. Only the library's last field carries an
    // id. Enter on a frame has a notification code of its own, so the dialog can tell it from a
    // selection.
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{1, kNotifyClick, 0, 0},
                                                       {1, kNotifyClick, 1, 0},
                                                       {1, kNotifyClick, 0, 0},
                                                       {2, kNotifyClick, 0, 100},
                                                       {2, kNotifyClick, 3, 103},
                                                       {2, kNotifyClick, 4, 104},
                                                       {2, kNotifyClick, 1, 101},
                                                       {2, kNotifyClick, 4, 104},
                                                       {3, kNotifyClick, 0, 0},
                                                       {3, kNotifyClick, 3, 0},
                                                       {3, kNotifyItemButton, 3, 0},
                                                       {3, kNotifyClick, 2, 0}}));
}

// ---- window keys -----------------------------------------------------------------------------------

TEST(ToolkitKeyboard, EscClosesAModalDialogAndEnterTakesItsDefaultButton) {
    // A fresh dialog for each key, as either one ends the modal run.
    for (bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter" : "Esc");
        RecordingDialog dialog;
        dialog.build = [](RecordingDialog& d, const Rect&) {
            d.CreateControl("MButton", 1, {10, 10, 90, 40}, "OK");
            d.CreateControl("MButton", 2, {100, 10, 190, 40}, "Cancel");
            d.SetDefaultButton(1);
        };
        // Button 1 ends the dialog with OK and any other notification cancels it, so the result of
        // ShowModal() shows which way the key went.
        dialog.onNotify = [&](int id, int) {
            id == 1 ? dialog.DoOK() : dialog.DoCancel();
        };
        // Only created here, not shown: showing it is left to ShowModal() below.
        ASSERT_TRUE(dialog.CreateAt());
        // ShowModal() returns only when the dialog closes, so the key has to be arranged
        // beforehand. The timer of zero fires as soon as the modal event loop runs.
        QTimer::singleShot(0, [&] {
            (void)Activate(dialog);
            // Sent to the window and not to the focused control, so that the window's own handling
            // of the keys is tested and not that of the button with the focus.
            QTest::keyClick(W(&dialog), enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.ShowModal(), enter ? kIdOk : kIdCancel);
        // Enter acts through the default button, which sends its click. Esc closes the dialog
        // directly: no button is clicked and nothing is sent.
        EXPECT_EQ(dialog.notes.size(), enter ? 1u : 0u);
    }
}

// The focus decides before the default does. Tab moves from the default button 1 to button 2, and
// Return must then report 2.
TEST(ToolkitKeyboard, EnterOnAFocusedButtonClicksThatButtonNotTheDefault) {
    RecordingDialog dialog;
    dialog.build = [](RecordingDialog& d, const Rect&) {
        d.CreateControl("MButton", 1, {10, 10, 90, 40}, "OK");
        d.CreateControl("MButton", 2, {100, 10, 190, 40}, "Cancel");
        d.SetDefaultButton(1);
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    TabTo(dialog.GetControl(1));
    Press(dialog, Qt::Key_Tab);
    Press(dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{2, kNotifyClick, 0, 0}}));
    // A disabled default button is not pressed by Enter; a window that is not modal ignores Esc.
    dialog.GetControl(1)->SetEnabled(false);
    // Takes the focus off the buttons. Otherwise button 2 would answer the Enter itself and the
    // disabled default would not be put to the test.
    W(&dialog)->setFocus();
    QTest::keyClick(W(&dialog), Qt::Key_Return);
    QTest::keyClick(W(&dialog), Qt::Key_Escape);
    // Still the one notification from before: neither Enter nor Esc added any.
    EXPECT_EQ(dialog.notes.size(), 1u);
    EXPECT_TRUE(dialog.IsVisible());
}

// ---- accessibility -----------------------------------------------------------------------------------

QAccessibleInterface* Accessible(MControl* control) {
    // Qt keeps the interface for the widget and owns it, so the tests never delete what they get
    // here. The result may be null, which callers check where it matters.
    return QAccessible::queryAccessibleInterface(W(control));
}

// Sets up one control for each source of a name and compares what Qt's accessibility layer returns
// with a table, one row for each control.
TEST(ToolkitAccess, EveryControlHasItsRoleNameValueAndState) {
    RecordingDialog dialog;
    // All rectangles start at the same corner. The text "Speed" thus lies neither left of nor
    // above another control and lends its name to none, so that the image button really remains
    // unnamed.
    dialog.build = [](RecordingDialog& d, const Rect&) {
        d.CreateControl("MButton", 1, {0, 0, 50, 20}, "Save");
        // A picture's file name is no name: unnamed, it is found by the checks that look for it.
        d.CreateControl("CImageButton", 2, {0, 0, 20, 20}, "img_btn_close.png");
        // Without a caption, the tooltip serves as the name.
        auto* help = d.CreateControl("CHelpButton", 3, {0, 0, 20, 20});
        help->SetTooltip("What the speed does");
        auto* sw = d.CreateControlAs<CSwitchButton>("CSwitchButton", 4, {0, 0, 40, 20});
        sw->SetAccessibleName("Sleep");
        sw->SetCheck(true);
        d.CreateControl("CCheckButton", 5, {0, 0, 80, 20}, "Start with the system");
        auto* slider = d.CreateControlAs<MSlider>("MSlider", 6, {0, 0, 100, 20});
        slider->SetAccessibleName("Brightness");
        slider->SetRange(0, 4);
        slider->SetPos(3);
        // A combo box is named by its caption, while the chosen entry, here "ISO", is its value.
        auto* combo = d.CreateControlAs<MComboBox>("MComboBox", 7, {0, 0, 100, 20}, "Layout");
        combo->AddItem("ANSI");
        combo->AddItem("ISO");
        combo->SetCurSel(1);
        // A swatch is named after its colour: the parts FF, 80 and 00 give "#FF8000". Belonging to
        // a group makes it one choice out of several, hence the role RadioButton in the table.
        auto* swatch = d.CreateControlAs<CColorButton>("CColorButton", 8, {0, 0, 20, 20});
        swatch->SetColor(Rgb(0xFF, 0x80, 0x00));
        swatch->SetGroup("colours");
        d.CreateControl("MText", 9, {0, 0, 80, 20}, "Speed");
        auto* edit = d.CreateControl("MEdit", 10, {0, 0, 80, 20});
        // A field with neither name nor label is named by its placeholder. The value stays empty,
        // as the placeholder is not content.
        dynamic_cast<MEdit*>(edit)->SetPlaceholder("Profile name");
    };
    ASSERT_TRUE(dialog.CreateShown());

    struct Expect {
        int id;
        QAccessible::Role role;
        QString name;
        QString value;
    };
    const Expect expected[] = {
        {1, QAccessible::Button, "Save", ""},
        {2, QAccessible::Button, "", ""},
        {3, QAccessible::Button, "What the speed does", ""},
        {4, QAccessible::CheckBox, "Sleep", ""},
        {5, QAccessible::CheckBox, "Start with the system", ""},
        {6, QAccessible::Slider, "Brightness", "3"},
        {7, QAccessible::ComboBox, "Layout", "ISO"},
        {8, QAccessible::RadioButton, "Colour #FF8000", "#FF8000"},
        {9, QAccessible::StaticText, "Speed", ""},
        {10, QAccessible::EditableText, "Profile name", ""},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        QAccessibleInterface* a = Accessible(dialog.GetControl(e.id));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), e.role);
        EXPECT_EQ(a->text(QAccessible::Name), e.name);
        EXPECT_EQ(a->text(QAccessible::Value), e.value);
    }
    // A check state is told through the state flags and not as a value, which is why the value
    // column above is empty for controls 4 and 5.
    EXPECT_TRUE(Accessible(dialog.GetControl(4))->state().checked);
    EXPECT_TRUE(Accessible(dialog.GetControl(4))->state().checkable);
    EXPECT_FALSE(Accessible(dialog.GetControl(5))->state().checked);
    EXPECT_TRUE(Accessible(dialog.GetControl(1))->state().focusable);
    EXPECT_FALSE(Accessible(dialog.GetControl(9))->state().focusable);
    // Besides the text "3", a slider offers its numbers through the value interface, from which a
    // screen reader can tell the position within the range.
    QAccessibleValueInterface* value = Accessible(dialog.GetControl(6))->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->maximumValue().toInt(), 4);
    EXPECT_EQ(value->currentValue().toInt(), 3);
}

// A name made of a file's name is never told, whichever way it came (a tooltip, a title, a
// given name); what only resembles one ("/?" key, "Num .", "Open picture.png…") still is.
TEST(ToolkitAccess, ANameThatIsAFileNameIsNeverSpoken) {
    // Controls 1 to 3 get a file name as caption and tooltip, as caption alone, and as a given
    // name with a path. Control 4 is the counter-check: an ordinary caption must come through.
    RecordingDialog dialog;
    dialog.build = [](RecordingDialog& d, const Rect&) {
        d.CreateControl("CImageButton", 1, {0, 0, 20, 20}, "img_btn_inportprofile.png")
            ->SetTooltip("img_btn_inportprofile.png");
        d.CreateControl("CTextButton", 2, {0, 0, 60, 20}, "img_key_bkg.png");
        d.CreateControl("MButton", 3, {0, 0, 60, 20})->SetAccessibleName("icon\\usb_mode.png");
        d.CreateControl("CTextButton", 4, {0, 0, 60, 20}, "Import Profile");
    };
    ASSERT_TRUE(dialog.CreateShown());
    for (int id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        // Asked twice, once through Qt and once at the control itself, as both ways have to hold
        // the name back.
        EXPECT_EQ(Accessible(dialog.GetControl(id))->text(QAccessible::Name), "");
        EXPECT_EQ(dialog.GetControl(id)->Spoken().name, "");
    }
    EXPECT_EQ(Accessible(dialog.GetControl(4))->text(QAccessible::Name), "Import Profile");

    // An ending counts in capitals and with spaces around the name, and a prefix such as "img_" or
    // "btn_" counts without any ending. "img" has no underscore, ".png" has nothing before the
    // dot, and "Image_ 2" and "Icon_Size Large" have a space within, so these are ordinary names.
    const std::pair<const char*, bool> names[] = {
        {"img_key_bkg.png", true},
        {" main_sysbtn_close.PNG ", true},
        {"icon\\usb_mode.png", true},
        {"img_btn_inportprofile", true},
        {"btn_more", true},
        {"photo.jpeg", true},
        {"/?", false},
        {"Num .", false},
        {"Open picture.png…", false},
        {"img", false},
        {"Image_ 2", false},
        {"", false},
        {".png", false},
        {"Icon_Size Large", false},
    };
    for (const auto& [name, fileLike] : names)
        EXPECT_EQ(LooksLikeFileName(name), fileLike) << '"' << name << '"';
}

// The screen lists are lists of named items; the selected one is selected and, while the list
// has the focus, has the cursor.
TEST(ToolkitAccess, TheScreenListsShowTheirItemsNamedAndTheSelectedOne) {
    RegisterComplexControls();
    RecordingDialog dialog;
    ScreenLists lists;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        lists.Build(d);
        lists.slotList->SetAccessibleName("Screen slots");
        lists.library->SetAccessibleName("Animation library");
        lists.frames->SetAccessibleName("Animation frames");
    };
    ASSERT_TRUE(dialog.CreateShown());
    ASSERT_TRUE(Activate(dialog));
    (void)lists.slotList->SetCurSel(1);
    (void)lists.library->SetCurSel(2);
    (void)lists.frames->SetCurSel(0);
    // Only the library gets the focus, so of the three selected items just one may report the
    // cursor.
    TabTo(lists.library);

    struct Expect {
        MControl* list;
        QString name, value;
        int count, selected;
        QString itemName, itemValue; // of the selected item
    };
    // The value of a list is the name of its selected item. The library counts 5 children, not 6:
    // the add tile is no item. A frame is named by its number, counted from 1, and its value is
    // the delay.
    const Expect expected[] = {
        {lists.slotList, "Screen slots", "Slot 2", 2, 1, "Slot 2", "Max. frames: 256"},
        {lists.library, "Animation library", "Animation 2", 5, 2, "Animation 2", "3"},
        {lists.frames, "Animation frames", "1", 4, 0, "1", "50 ms"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        QAccessibleInterface* list = Accessible(e.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_EQ(list->text(QAccessible::Name), e.name);
        EXPECT_EQ(list->text(QAccessible::Value), e.value);
        EXPECT_TRUE(list->state().focusable);
        // An ASSERT, because the loop below fetches children up to this count.
        ASSERT_EQ(list->childCount(), e.count);
        for (int i = 0; i < e.count; ++i) {
            QAccessibleInterface* item = list->child(i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
            EXPECT_EQ(item->state().selected, i == e.selected) << i;
            // child() and indexOfChild() must be each other's reverse, since Qt's events name a
            // child by its index.
            EXPECT_EQ(list->indexOfChild(item), i);
            // Overlapping is enough, so an item cut off by the edge of its list passes too.
            EXPECT_TRUE(list->rect().intersects(item->rect())) << i;
        }
        QAccessibleInterface* selected = list->child(e.selected);
        EXPECT_EQ(selected->text(QAccessible::Name), e.itemName);
        EXPECT_EQ(selected->text(QAccessible::Value), e.itemValue);
        // Being selected and having the cursor are two things: each list has a selected item, but
        // only in the list with the focus is it focused, and the other two return null as focus
        // child.
        EXPECT_EQ(selected->state().focused, e.list == lists.library);
        EXPECT_EQ(list->focusChild(), e.list == lists.library ? selected : nullptr);
    }
    // An item gone from the list is no child any more.
    ASSERT_TRUE(lists.frames->RemoveImage(3));
    // The frame removed was the last of four, index 3. The count falls to 3 and the old index
    // gives null instead of the item that was there.
    EXPECT_EQ(Accessible(lists.frames)->childCount(), 3);
    EXPECT_EQ(Accessible(lists.frames)->child(3), nullptr);
}

TEST(ToolkitAccess, APressActionClicksAndStateFollowsTheControl) {
    RecordingDialog dialog;
    CCheckButton* box = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        box = d.CreateControlAs<CCheckButton>("CCheckButton", 5, {0, 0, 80, 20}, "Start with the system");
    };
    ASSERT_TRUE(dialog.CreateShown());
    // Fetched once and used to the end: the state and the list of actions must follow the control
    // without asking for a new interface.
    QAccessibleInterface* a = Accessible(box);
    ASSERT_TRUE(a->actionInterface());
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(box->GetCheck());
    EXPECT_TRUE(a->state().checked);
    // The press goes the way of a click: it switches the box on and sends the same notification,
    // with the new check state 1 as wparam.
    EXPECT_EQ(dialog.notes, (std::vector<Notification>{{5, kNotifyClick, 1, 0}}));
    box->SetEnabled(false);
    // Runs the event loop until the widget itself is disabled, so that the check below does not
    // read the actions too early.
    PumpUntil([&] { return !W(box)->isEnabled(); });
    EXPECT_FALSE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// A control without a caption of its own is named by the label a sighted user reads for it.
TEST(ToolkitAccess, ACaptionlessControlIsNamedByTheLabelBesideOrAboveIt) {
    RecordingDialog dialog;
    dialog.build = [](RecordingDialog& d, const Rect&) {
        // A row: label, far to its left, then the switch; a second label further left loses.
        d.CreateControl("MText", 1, {0, 10, 60, 30}, "Settings");
        d.CreateControl("MText", 2, {70, 10, 160, 30}, "Game mode");
        // "Game mode" ends at 160 and the switch starts at 360, a gap of 200 that still counts
        // within a row. "Settings" ends at 60, further away, and the text to the right is not
        // considered.
        d.CreateControl("CSwitchButton", 3, {360, 12, 400, 28});
        d.CreateControl("MText", 4, {410, 10, 470, 30}, "on the right"); // never a label
        // A caption over a slider; a text too far above does not count.
        d.CreateControl("MText", 5, {0, 60, 100, 80}, "Speed");
        // The caption ends at 80 and the slider starts at 90, a gap of 10. The second slider
        // starts at 130 under a text that also ends at 80: a gap of 50 is too far, and its name
        // stays empty.
        d.CreateControl("MSlider", 6, {0, 90, 200, 110});
        d.CreateControl("MText", 7, {220, 60, 300, 80}, "Distant");
        d.CreateControl("MSlider", 8, {220, 130, 400, 150});
        // A field right of the choice it belongs to.
        d.CreateControl("CRadioButton", 9, {0, 170, 120, 200}, "Fixed delay");
        // A radio button can be a label as well: the field 10 to the right of "Fixed delay" takes
        // its caption.
        d.CreateControl("MEdit", 10, {130, 170, 200, 200});
        // Its own name, tooltip or placeholder wins over any label.
        d.CreateControl("MText", 11, {0, 220, 100, 240}, "Colour");
        // "Colour" would be the label for this whole row, so each of the three controls shows that
        // its own source of a name comes first.
        d.CreateControl("CSwitchButton", 12, {110, 222, 150, 238})->SetAccessibleName("Colourful");
        d.CreateControl("CSwitchButton", 13, {160, 222, 200, 238})->SetTooltip("Preview");
        auto* edit = d.CreateControlAs<MEdit>("MEdit", 14, {210, 220, 300, 240});
        edit->SetPlaceholder("Name");
        // Hidden with its control: a mode's row still names it.
        d.CreateControl("MText", 15, {0, 260, 100, 280}, "Slot")->SetVisible(false);
        // Label and control are both hidden, and still the name is found.
        d.CreateControl("MComboBox", 16, {110, 260, 200, 280})->SetVisible(false);
    };
    ASSERT_TRUE(dialog.CreateShown(480, 320));
    struct Row {
        int id;
        const char* name;
    };
    const Row rows[] = {
        {3, "Game mode"},  {6, "Speed"},    {8, ""},      {10, "Fixed delay"},
        {12, "Colourful"}, {13, "Preview"}, {14, "Name"}, {16, "Slot"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(dialog.GetControl(row.id)->Describe().name, row.name);
    }
    // The line edit inside the field is what takes the focus, so it carries the name too.
    QAccessibleInterface* field = Accessible(dialog.GetControl(10));
    // Must hold before child(0) is read. The inner line edit has no name from the toolkit's
    // control list, so it is asked for separately.
    ASSERT_GT(field->childCount(), 0);
    EXPECT_EQ(field->child(0)->text(QAccessible::Name), "Fixed delay");
    // A text is never named after its neighbour.
    EXPECT_EQ(dialog.GetControl(4)->Describe().name, "on the right");
}

// Esc F1 F2 over A (assigned) and B, and a lone key lower down with neither label nor tooltip.
KeyboardPicture FiveKeysAndALoneOne() {
    // Six keys in three rows. The order of adding them is used by the tests: index 0, F2, is where
    // the cursor starts, and index 1 is Esc, which one test takes out for a smaller picture.
    KeyboardPicture p;
    p.width = 300;
    p.height = 300;
    // The reference is valid only until the next key is added, so a caption or colour is set in
    // the same statement.
    auto key = [&](int code, const char* name, Rect rect) -> KeyItem& {
        KeyItem& k = p.keys.emplace_back();
        k.code = code;
        k.name = name;
        k.rect = rect;
        return k;
    };
    // Out of drawing order on purpose: rows and columns come from where the keys lie.
    key(59, "F2", {200, 0, 300, 100});
    key(41, "Esc", {0, 0, 100, 100});
    key(4, "A", {0, 100, 150, 200}).caption = "Volume up";
    key(58, "F1", {100, 4, 200, 96}); // a smaller cap still in the top row
    key(5, "B", {150, 100, 300, 200}).color = Rgb(0xFF, 0x80, 0x00);
    // Without a name or caption a key is told by its code, here "Key 7".
    key(7, "", {100, 220, 200, 300});
    return p;
}

QString Name(QAccessibleInterface* a) {
    return a ? a->text(QAccessible::Name) : QString("<none>");
}

TEST(ToolkitAccess, TheKeyboardPictureIsATableOfNamedKeyCellsInTheirRows) {
    RegisterComplexControls();
    RecordingDialog dialog;
    KeyboardCtrl* picture = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        picture = d.CreateControlAs<KeyboardCtrl>("KeyboardCtrl", 1, {0, 0, 300, 300});
        picture->SetPicture(FiveKeysAndALoneOne());
    };
    ASSERT_TRUE(dialog.CreateShown(320, 320));
    QAccessibleInterface* a = Accessible(picture);
    ASSERT_EQ(a->role(), QAccessible::Table);
    QAccessibleTableInterface* table = a->tableInterface();
    ASSERT_NE(table, nullptr);
    // The rows lie at 0 to 100, 100 to 200 and 220 to 300. F1, from 4 to 96, still belongs to the
    // first. The number of columns is that of the longest row, 3.
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(a->childCount(), 6);

    struct Cell {
        int row, column;
        QString name, value;
    };
    // In this mode the value is the assigned caption. B has a colour but no caption, so its value
    // is empty until the mode changes below.
    const Cell cells[] = {
        {0, 0, "Esc", ""},        {0, 1, "F1", ""}, {0, 2, "F2", ""},
        {1, 0, "A", "Volume up"}, {1, 1, "B", ""},  {2, 0, "Key 7", ""},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface* cell = table->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(cell->text(QAccessible::Name), c.name);
        EXPECT_EQ(cell->text(QAccessible::Value), c.value);
        EXPECT_EQ(cell->parent(), a);
        // A screen reader may hold on to a cell, so asking for it by index must give the very
        // object that cellAt() gave.
        EXPECT_EQ(a->child(a->indexOfChild(cell)), cell) << "the same cell object each time";
        QAccessibleTableCellInterface* place = cell->tableCellInterface();
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->rowIndex(), c.row);
        EXPECT_EQ(place->columnIndex(), c.column);
        EXPECT_TRUE(a->rect().contains(cell->rect().center()));
    }
    // The second row has only two keys, so its third column is empty. Row 3 lies past the end.
    // Both give null.
    EXPECT_EQ(table->cellAt(1, 2), nullptr);
    EXPECT_EQ(table->cellAt(3, 0), nullptr);
    // rect() and childAt() both work in screen coordinates, so the centre of the cell can be
    // passed on unchanged.
    const QPoint bCentre = table->cellAt(1, 1)->rect().center();
    EXPECT_EQ(Name(a->childAt(bCentre.x(), bCentre.y())), "B");

    // Per-key colours are the cells' values there; a pick is the cell's selected state.
    picture->SetMode(kKeyboardModePerKey);
    EXPECT_EQ(table->cellAt(1, 1)->text(QAccessible::Value), "#FF8000");
    // A has a caption but no colour. In per-key mode the caption is not its value, so the value is
    // empty.
    EXPECT_EQ(table->cellAt(1, 0)->text(QAccessible::Value), "");
    EXPECT_TRUE(picture->SetSelectKey(5));
    EXPECT_TRUE(table->cellAt(1, 1)->state().selected);
    EXPECT_FALSE(table->cellAt(0, 0)->state().selected);
    ASSERT_EQ(table->selectedCellCount(), 1);
    EXPECT_EQ(Name(table->selectedCells().front()), "B");

    // The cursor's key is the focused cell while the picture has the focus.
    ASSERT_TRUE(Activate(dialog));
    TabTo(picture);
    // The cursor stands on B because SetSelectKey(5) above selected it. Left then moves the cursor
    // to A.
    EXPECT_EQ(Name(a->focusChild()), "B");
    EXPECT_TRUE(a->focusChild()->state().focused);
    Press(dialog, Qt::Key_Left);
    EXPECT_EQ(Name(a->focusChild()), "A");

    // A smaller picture leaves the cells of the keys that went invalid, not dangling.
    QAccessibleInterface* lone = table->cellAt(2, 0);
    KeyboardPicture small;
    small.width = small.height = 100;
    // Index 1 of the helper's keys is Esc. The item is copied, as the picture it comes from is
    // gone after this statement.
    small.keys.push_back(FiveKeysAndALoneOne().keys[1]); // Esc
    picture->SetPicture(small);
    // The old interface can still be asked, and answers that it is not valid.
    EXPECT_FALSE(lone->isValid());
    EXPECT_EQ(a->childCount(), 1);
    EXPECT_EQ(table->rowCount(), 1);
}

// What the toolkit told Qt's accessibility layer, in order.
struct Told {
    QAccessible::Event type;
    QObject* object;
    // The index of the child the event is about, or -1 if it concerns the object itself.
    int child;
    // Filled in only for ValueChanged, as checkedChanged is only for StateChanged.
    QVariant value;
    bool checkedChanged;
};
// The sink is a plain function and cannot carry data, so it finds its list through this pointer.
// It is null outside a ToldScope, and RecordUpdate then drops the event.
std::vector<Told>* g_told = nullptr;

void RecordUpdate(QAccessibleEvent* event) {
    if (!g_told)
        return;
    // The event is valid only during this call, so what the tests need is copied out of it.
    Told told{event->type(), event->object(), event->child(), {}, false};
    // The type has to be checked before the cast: only a ValueChanged event is of the class that
    // has a value().
    if (event->type() == QAccessible::ValueChanged)
        told.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    if (event->type() == QAccessible::StateChanged)
        told.checkedChanged = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    g_told->push_back(told);
}

// Records events from its construction to its end. Only one may exist at a time, as the list is
// reached through a single global pointer that the destructor sets to null.
class ToldScope {
public:
    // Takes over the sink first and keeps the former one, then opens the list. An event arriving
    // in between finds a null pointer and is dropped.
    ToldScope() : previous_(toolkit_detail::SetAnnounceSink(&RecordUpdate)) { g_told = &told; }
    ~ToldScope() {
        // Closes the list before giving the sink back, so that nothing can write to a list about
        // to be destroyed.
        g_told = nullptr;
        toolkit_detail::SetAnnounceSink(previous_);
    }
    // The events about `object` of `type` so far.
    std::vector<Told> Of(QObject* object, QAccessible::Event type) const {
        // Returns copies, so a result stays good after the test has cleared the list.
        std::vector<Told> found;
        for (const Told& t : told)
            if (t.object == object && t.type == type)
                found.push_back(t);
        return found;
    }
    std::vector<Told> told;

private:
    toolkit_detail::AnnounceSink previous_;
};

TEST(ToolkitAccess, NameValueStateAndCursorChangesAreAnnounced) {
    RegisterComplexControls();
    RecordingDialog dialog;
    MSlider* slider = nullptr;
    CSwitchButton* toggle = nullptr;
    MComboBox* combo = nullptr;
    KeyboardCtrl* picture = nullptr;
    dialog.build = [&](RecordingDialog& d, const Rect&) {
        slider = d.CreateControlAs<MSlider>("MSlider", 1, {0, 0, 200, 20});
        slider->SetRange(0, 100);
        toggle = d.CreateControlAs<CSwitchButton>("CSwitchButton", 2, {0, 30, 40, 50});
        combo = d.CreateControlAs<MComboBox>("MComboBox", 3, {0, 60, 100, 80}, "Sleep");
        combo->AddItem("1 Min", 1);
        combo->AddItem("2 Min", 2);
        picture = d.CreateControlAs<KeyboardCtrl>("KeyboardCtrl", 4, {0, 0, 300, 300});
        picture->SetPicture(FiveKeysAndALoneOne());
    };
    ASSERT_TRUE(dialog.CreateShown(320, 320));
    ASSERT_TRUE(Activate(dialog));
    // Before the scope is opened, so that this change of focus is not among the recorded events.
    TabTo(picture);
    ToldScope scope;

    // Setters from another thread, as the worker calls them: announced once applied here.
    std::thread([&] {
        // The GUI thread stands in join() while these run, so no setter may wait for it: that
        // would hang the test. What they ask for is applied when the events are processed below.
        slider->SetPos(40);
        toggle->SetCheck(true);
        combo->SetCurSel(1);
        toggle->SetAccessibleName("Game mode");
    }).join();
    // The name was set last, so its event is the sign that the earlier changes have arrived too.
    // The extra processEvents() brings in whatever is still queued, so a surplus event would be
    // counted.
    ASSERT_TRUE(PumpUntil([&] { return !scope.Of(W(toggle), QAccessible::NameChanged).empty(); }));
    QCoreApplication::processEvents();

    const auto values = scope.Of(W(slider), QAccessible::ValueChanged);
    // Exactly one event for each change: a screen reader would speak a second one again.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value.toInt(), 40);
    const auto states = scope.Of(W(toggle), QAccessible::StateChanged);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].checkedChanged);
    EXPECT_EQ(scope.Of(W(combo), QAccessible::ValueChanged).size(), 1u);

    // The same state again says nothing; a cursor move names the new key's cell.
    scope.told.clear();
    // The slider is already at 40, so this must stay silent.
    slider->SetPos(40);
    Press(dialog, Qt::Key_Left); // F2, the first key drawn -> F1
    QCoreApplication::processEvents();
    EXPECT_TRUE(scope.Of(W(slider), QAccessible::ValueChanged).empty());
    // The event is sent for the picture, with the cell given as child index. The last one counts,
    // as the index is turned back into a name through the table.
    const auto focus = scope.Of(W(picture), QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    QAccessibleInterface* table = Accessible(picture);
    EXPECT_EQ(Name(table->child(focus.back().child)), "F1");

    // Taking the focus with Tab names the cursor's cell too.
    scope.told.clear();
    // The focus has to leave first: a TabTo on the control that already has it would cause no
    // event.
    TabTo(slider);
    TabTo(picture);
    QCoreApplication::processEvents();
    const auto refocus = scope.Of(W(picture), QAccessible::Focus);
    ASSERT_FALSE(refocus.empty());
    EXPECT_EQ(Name(table->child(refocus.back().child)), "F1");
}

} // namespace
} // namespace kivo::test
