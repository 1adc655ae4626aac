// The main window's complex controls: keyboard picture, Fn layers, device list, battery and
// profile list, driven by real mouse events and by worker threads.

#include "ui/ToolkitTestSupport.h"

#include "catalog/KeyboardLayout.h"
#include "platform/Paths.h"
#include "ui/KeyboardView.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/MatrixScreen.h"

#include <gtest/gtest.h>

#include <set>

#include <QLineEdit>
#include <QPaintEvent>

#include <atomic>
#include <filesystem>
#include <thread>

namespace kivo::test {
namespace {

// Builds the main window's complex controls inside a RecordingDialog, drives them with synthetic
// mouse and key events, and compares what the dialog recorded in `notes` with the expected
// notification. Make installs a build callback and shows the dialog, so the control exists only
// once CreateShown has run. Notifications are compared whole as id, code, wparam and lparam, which
// is why the control under test carries the id below. Clicks use widget coordinates, taken mostly
// from the control's own rectangles. Two tests change controls from a worker thread while the UI
// thread keeps drawing them, and check a fixed final state after the join.
constexpr int kId = 58;

class ComplexControlsTest : public ::testing::Test {
protected:
    // Make asks for a control by its class name, so the classes are registered here, ahead of the
    // test body. The program folder is set first, to the same data folder that ShippedLayouts
    // lists directly.
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        RegisterComplexControls();
    }
    // A shown dialog with one control of `className` at `rect`.
    template <class T>
    T* Make(RecordingDialog& dlg, const char* className, const Rect& rect, int w = 1400, int h = 800) {
        // Filled in by the build callback while CreateShown runs, and still null if the callback
        // did not run or the class could not be created. The callback holds this function's locals
        // by reference, so it is good only for the build started here.
        T* made = nullptr;
        dlg.build = [&](RecordingDialog& d, const Rect&) {
            made = d.CreateControlAs<T>(className, kId, rect);
        };
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(dlg.CreateShown(w, h));
        return made;
    }
};

// Halves are rounded towards zero in whole pixels: {10, 10, 60, 60} gives (35, 35). The result is
// in the coordinates of the rectangle passed in.
QPoint Centre(const Rect& r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::vector<std::filesystem::path> ShippedLayouts() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KIVO_DATA_DIR) / "layouts"))
        if (entry.path().extension() == ".xml")
            files.push_back(entry.path());
    // A directory iterator gives no fixed order, so sorting keeps the order of the layouts, and of
    // any failures, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Every control class is created by its type under the name it is registered with, directly
// and inside a page layout.
template <class... T> void ExpectEachCreatedByType(MDialog& dialog, MTabLayout& layout) {
    // Raised before each use, so the first class gets 901, 902 and 903 and the next one starts at
    // 904. The fold over the comma operator runs from left to right, which keeps the ids unique
    // across the pack and clear of the layout's own 899.
    int id = 900;
    (
        [&] {
            SCOPED_TRACE(ControlClassName<T>::value);
            EXPECT_NE(dialog.Create<T>(++id, {0, 0, 40, 20}), nullptr);
            EXPECT_NE(dialog.CreatePassive<T>(++id, {0, 0, 40, 20}), nullptr);
            EXPECT_NE(layout.Create<T>(++id, {0, 0, 40, 20}), nullptr);
        }(),
        ...);
}

TEST_F(ComplexControlsTest, EveryControlClassIsCreatedByItsType) {
    RecordingDialog dlg;
    MTabLayout* layout = nullptr;
    dlg.build = [&](RecordingDialog& d, const Rect&) {
        // The layout has to exist before the check starts, because each class is also created
        // inside it. It is made during the build and its pointer kept for after CreateShown.
        layout = d.Create<MTabLayout>(899, {0, 0, 400, 300});
    };
    ASSERT_TRUE(dlg.CreateShown(400, 300));
    ASSERT_NE(layout, nullptr);
    ExpectEachCreatedByType<MText, MPicture, CGifPicture, MButton, MButton3, CImageButton, CIconButton,
                            CTextButton, CHelpButton, CArea, CRoundArea, MComboBox, MEdit, MSlider, MProgress,
                            CSwitchButton, CCheckButton, CRadioButton, CColorButton, MTabCtrl, MTabLayout,
                            TabCtrlEx, CDeviceList, BatteryCtrl, KeyboardCtrl, KeyLayerCtrl, ProfileList,
                            KeyFuncValue, CirclePalette, MacroList, CRecordList, CKeyTestCtrl, LCDViewCtrl,
                            LCDViewList, ImageView, ImageViewList, LCDPalette2, LcdScreenView, LCDPalette3,
                            NimbusEffect, MatrixScreen>(dlg, *layout);
}

// ---- KeyboardCtrl -----------------------------------------------------------------------------------

TEST_F(ComplexControlsTest, ClickOnTheCentreOfEveryKeyReportsItsCode) {
    // An empty list would let the loop below pass without testing anything, hence the assertion on
    // it. A layout file added to the folder is picked up here without a change to the test.
    const auto files = ShippedLayouts();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        KeyboardLayout layout;
        ASSERT_TRUE(LoadLayout(file, layout, nullptr));
        // Once at the layout's own size, once scaled down into the frame's keyboard area.
        for (const Rect bounds : {Rect{}, KeyboardPictureBounds({0, 0, 1400, 788})}) {
            SCOPED_TRACE(bounds.IsEmpty() ? "natural size" : "fitted");
            RecordingDialog dlg;
            auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {});
            ASSERT_NE(keyboard, nullptr);
            ShowKeyboardLayout(*keyboard, layout, bounds);
            if (!bounds.IsEmpty()) {
                // GetRect gives the control's place in the dialog, the same coordinates as
                // `bounds`, whereas KeyRect further down is used for clicks inside the widget.
                const Rect r = keyboard->GetRect();
                EXPECT_TRUE(r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
                            r.bottom <= bounds.bottom);
            }
            QCoreApplication::processEvents();
            ASSERT_EQ(keyboard->GetKeyCount(), int(layout.keys.size()));
            for (size_t item = 0; item < layout.keys.size(); ++item) {
                const LayoutKey& key = layout.keys[item];
                SCOPED_TRACE(key.name);
                const Rect where = keyboard->KeyRect(key.code);
                ASSERT_FALSE(where.IsEmpty());
                EXPECT_EQ(keyboard->KeyAt({Centre(where).x(), Centre(where).y()}), key.code);
                // Cleared for every key, so a count of one means that this click alone reported
                // once, with nothing left over from the key before.
                dlg.notes.clear();
                Click(keyboard, Centre(where));
                ASSERT_EQ(dlg.notes.size(), 1u);
                // lparam: the item + 1, which tells two items of one code apart (the knob's cap).
                EXPECT_EQ(dlg.notes[0],
                          (Notification{kId, kNotifyClick, WParam(key.code), LParam(item + 1)}));
                EXPECT_EQ(keyboard->GetSelectKey(), key.code);
            }
            // Between the keys nothing is picked.
            dlg.notes.clear();
            // Relies on the point (2, 2) lying outside every key, at natural size and when fitted.
            // A layout with a key right in the top left corner would fail here.
            Click(keyboard, QPoint(2, 2));
            EXPECT_TRUE(dlg.notes.empty());
        }
    }
}

TEST_F(ComplexControlsTest, RightClickReportsTheSecondKindWithoutSelecting) {
    RecordingDialog dlg;
    auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {0, 0, 300, 100});
    keyboard->AddKeyItem("A", "A", 4, {10, 10, 60, 60}, "", 0);
    keyboard->SetWidthAndHeight(300, 100);
    QCoreApplication::processEvents();
    QTest::mouseClick(W(keyboard), Qt::RightButton, {}, QPoint(30, 30));
    ASSERT_EQ(dlg.notes.size(), 1u);
    // The key is item 0 with code 4, so wparam is 4 and lparam is 0 + 1. A selected key of 0
    // afterwards means that nothing is selected.
    EXPECT_EQ(dlg.notes[0], (Notification{kId, kNotifySecondClick, 4, 1}));
    EXPECT_EQ(keyboard->GetSelectKey(), 0);
}

TEST_F(ComplexControlsTest, SelectionIsSingleExceptInPerKeyMode) {
    RecordingDialog dlg;
    auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {0, 0, 300, 100});
    keyboard->AddKeyItem("A", "", 4, {0, 0, 50, 50}, "", 0);
    keyboard->AddKeyItem("B", "", 5, {50, 0, 100, 50}, "", 0);
    keyboard->AddKeyItem("C", "", 6, {100, 0, 150, 50}, "", 0);
    keyboard->SetWidthAndHeight(300, 100);
    QCoreApplication::processEvents();

    // The three keys are 50 wide and side by side, so x = 25, 75 and 125 hit codes 4, 5 and 6. In
    // the starting mode the second click replaces the first, leaving only 5 checked.
    Click(keyboard, QPoint(25, 25));
    Click(keyboard, QPoint(75, 25));
    EXPECT_EQ(keyboard->GetCheckedKeys(), std::vector<int>{5});
    EXPECT_EQ(keyboard->GetSelectKey(), 5);

    keyboard->SetMode(kKeyboardModePerKey);
    // Key 5 is still checked from the single selection; it is cleared so that the list expected
    // below holds only what is clicked in this mode.
    keyboard->ResetAllItemCheck();
    Click(keyboard, QPoint(25, 25));
    Click(keyboard, QPoint(125, 25));
    EXPECT_EQ(keyboard->GetCheckedKeys(), (std::vector<int>{4, 6}));
    // Colours just the checked keys: 4 and 6 take it, while 5 keeps the 0 it started with.
    keyboard->SetAllSelectColor(0x0000FF);
    EXPECT_EQ(keyboard->GetKeyColor(4), 0x0000FFu);
    EXPECT_EQ(keyboard->GetKeyColor(5), 0u);
    EXPECT_EQ(keyboard->GetKeyColor(6), 0x0000FFu);
    Click(keyboard, QPoint(25, 25)); // a second click takes a key out of the selection
    EXPECT_EQ(keyboard->GetCheckedKeys(), std::vector<int>{6});
    keyboard->ResetAllItemCheck();
    EXPECT_TRUE(keyboard->GetCheckedKeys().empty());
    EXPECT_EQ(keyboard->GetSelectKey(), 0);
    EXPECT_FALSE(keyboard->SetSelectKey(99)) << "no such key";
}

TEST_F(ComplexControlsTest, LedColoursReachTheKeysOfThoseLeds) {
    KeyboardLayout layout;
    ASSERT_TRUE(LoadLayout(LayoutFilePath("kivo_k87"), layout, nullptr));
    RecordingDialog dlg;
    auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {});
    ShowKeyboardLayout(*keyboard, layout);
    std::vector<Color> byLed(kKeyPositions, 0);
    // Colours start at 1 because an untouched key reads 0: the key on LED 0 must read 1 and the
    // one on LED 10 must read 11. A key that was missed or given its neighbour's colour shows up
    // at once.
    for (int led = 0; led < kKeyPositions; ++led)
        byLed[led] = Color(led + 1);
    keyboard->SetLedColors(byLed);
    for (const LayoutKey& key : layout.keys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(keyboard->GetKeyColor(key.code), Color(key.lightIndex + 1));
    }
    // A short table leaves keys beyond it as they were.
    keyboard->ResetAllItemsColor(0x123456);
    keyboard->SetLedColors({0xFF});
    int unchanged = 0;
    for (const KeyItem& item : keyboard->GetKeyItems())
        unchanged += item.color == 0x123456u;
    // The one-entry table reaches LED 0 only, so exactly one key may lose 0x123456. This holds as
    // long as a single key of the layout has light index 0.
    EXPECT_EQ(unchanged, int(layout.keys.size()) - 1);
    EXPECT_TRUE(keyboard->SetKeyItemInfo(0x04, "Macro 1", 3, "Macro 1"));
    EXPECT_FALSE(keyboard->SetKeyItemInfo(0x1234, "x", 3, "x"));
    // The first argument is the item's place in the list, not a key code: item 0 now carries code
    // 255. Places run from 0, so the number of keys itself is one past the end and is refused
    // below.
    EXPECT_TRUE(keyboard->SetKeyEncoder(0, 255));
    EXPECT_EQ(keyboard->GetKeyItems()[0].code, 255);
    EXPECT_FALSE(keyboard->SetKeyEncoder(int(layout.keys.size()), 74));
}

TEST_F(ComplexControlsTest, WorkerRepaintsTheKeyboardWhileTheUiDrawsIt) {
    KeyboardLayout k87, k75;
    ASSERT_TRUE(LoadLayout(LayoutFilePath("kivo_k87"), k87, nullptr));
    ASSERT_TRUE(LoadLayout(LayoutFilePath("kivo_k75"), k75, nullptr));
    RecordingDialog dlg;
    auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {0, 0, 1000, 400});
    keyboard->SetMode(kKeyboardModePerKey);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Even rounds load the K75 and odd rounds the K87, so the number of keys changes under the
        // painter each time. The last round is 59, which leaves the K87. The red part reaches at
        // most 59 * 4 = 236 and does not wrap.
        for (int round = 0; round < 60; ++round) {
            ShowKeyboardLayout(*keyboard, round % 2 ? k87 : k75);
            std::vector<Color> colors(kKeyPositions, Rgb(uint8_t(round * 4), 40, 200));
            keyboard->SetLedColors(colors);
            keyboard->SetKeyColor(0x04, 0xFF);
            keyboard->SetSelectKey(0x05);
        }
        done = true;
    });
    // The condition itself draws the control, so painting on this thread overlaps the worker's
    // changes for as long as it runs. The worker sets `done` as its last act, so the join that
    // follows is short.
    ASSERT_TRUE(PumpUntil([&] {
        (void)W(keyboard)->grab();
        return done.load();
    }));
    worker.join();
    QCoreApplication::processEvents();
    // A rough sign that a picture with keys was drawn at the end, since a blank widget would show
    // fewer colours.
    EXPECT_GE(DistinctColors(W(keyboard)->grab().toImage()), 4);
}

// Collects what Qt repaints of one widget.
class PaintWatch : public QObject {
public:
    // Watches from outside as an event filter, so the control needs no hook for the test.
    // QWidget::grab also paints through a paint event and is therefore recorded too; call Reset
    // after a grab and before the step to be measured.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;
    void Reset() {
        painted = QRegion();
        paints = 0;
    }

protected:
    // Adds up the regions in widget coordinates until Reset, so several small repaints count
    // together. Returning false passes the event on; returning true would keep the widget from
    // painting at all.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// A point on the top face of `key`, clear of its label.
QPoint FacePoint(const Rect& key) {
    // A seventh of the width in and a third of the height down: a key of 70 x 60 at (0, 0) gives
    // (10, 20). The exact pixel colours compared below depend on this point hitting plain face
    // colour.
    return QPoint(key.left + key.Width() / 7, key.top + key.Height() / 3);
}

TEST_F(ComplexControlsTest, AColourChangeRepaintsOnlyTheKeysWhoseColourChanged) {
    KeyboardLayout layout;
    ASSERT_TRUE(LoadLayout(LayoutFilePath("kivo_k87"), layout, nullptr));
    RecordingDialog dlg;
    auto* keyboard = Make<KeyboardCtrl>(dlg, "KeyboardCtrl", {0, 0, 1000, 400});
    ShowKeyboardLayout(*keyboard, layout);
    keyboard->SetMode(kKeyboardModePerKey);
    std::vector<Color> colours(kKeyPositions, 0x202020);
    keyboard->SetLedColors(colours);
    // Finds the LED through the layout, so the test does not depend on the order of the LEDs. A
    // code with no key gives -1.
    auto ledOf = [&](int code) {
        const auto key = std::find_if(layout.keys.begin(), layout.keys.end(),
                                      [code](const LayoutKey& k) { return k.code == code; });
        return key == layout.keys.end() ? -1 : key->lightIndex;
    };
    // Checked before the numbers are used as indexes, since -1 turned into size_t would point far
    // outside the table.
    ASSERT_GE(ledOf(0x04), 0);
    ASSERT_GE(ledOf(0x29), 0);
    QWidget* widget = W(keyboard);
    // Handling one event may post another, such as an update that leads to a paint, so the queue
    // is run several times before anything is measured.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    PaintWatch watch(widget);
    const Rect a = keyboard->KeyRect(0x04), b = keyboard->KeyRect(0x05), esc = keyboard->KeyRect(0x29);

    // One key lights: only it is repainted, and the picture shows it next to unchanged keys.
    colours[size_t(ledOf(0x04))] = 0x0000FF;
    keyboard->SetLedColors(colours);
    settle();
    EXPECT_GE(watch.paints, 1);
    // Allows 4 pixels around the key for its edge. The bounding rectangle is enough here because
    // only one key changed, so any paint elsewhere would stretch it past the margin.
    EXPECT_TRUE(toolkit_detail::ToQRect(a).adjusted(-4, -4, 4, 4).contains(watch.painted.boundingRect()))
        << "repainted beyond the key";
    QImage shown = widget->grab().toImage();
    // Color keeps red in the lowest byte, so 0x0000FF is QColor(0xFF, 0, 0). In the same way
    // 0xFF0000, given to another key further down, shows as blue.
    EXPECT_EQ(shown.pixelColor(FacePoint(a)), QColor(0xFF, 0, 0));
    EXPECT_EQ(shown.pixelColor(FacePoint(b)), QColor(0x20, 0x20, 0x20));

    // The same colours again change nothing on screen.
    settle();
    // The grab above was recorded as a paint as well, so the record is emptied after settling and
    // before the same colours are sent again.
    watch.Reset();
    keyboard->SetLedColors(colours);
    settle();
    EXPECT_EQ(watch.paints, 0);

    // Changes from another thread gather into one repaint of exactly those keys.
    colours[size_t(ledOf(0x04))] = 0x00FF00;
    colours[size_t(ledOf(0x29))] = 0xFF0000;
    // Joined at once, so nothing runs side by side here. What matters is that the call comes from
    // a thread other than the UI's and the repaint still arrives once this thread handles its
    // events.
    std::thread([&] { keyboard->SetLedColors(colours); }).join();
    settle();
    EXPECT_TRUE(watch.painted.contains(Centre(a)));
    EXPECT_TRUE(watch.painted.contains(Centre(esc)));
    // Tests the region itself, because a bounding rectangle around two separate keys could cover
    // this one without it having been repainted.
    EXPECT_FALSE(watch.painted.contains(Centre(b)));
    shown = widget->grab().toImage();
    EXPECT_EQ(shown.pixelColor(FacePoint(a)), QColor(0, 0xFF, 0));
    EXPECT_EQ(shown.pixelColor(FacePoint(esc)), QColor(0, 0, 0xFF));

    // Another mode repaints everything; colours it does not show repaint nothing.
    watch.Reset();
    keyboard->SetMode(kKeyboardModeKeys);
    settle();
    EXPECT_EQ(watch.painted.boundingRect(), widget->rect());
    watch.Reset();
    colours[size_t(ledOf(0x05))] = 0x00FFFF;
    keyboard->SetLedColors(colours);
    settle();
    EXPECT_EQ(watch.paints, 0);
}

// ---- KeyLayerCtrl -----------------------------------------------------------------------------------

TEST_F(ComplexControlsTest, LayerButtonsReportTheLayerNumber) {
    RecordingDialog dlg;
    auto* layers = Make<KeyLayerCtrl>(dlg, "KeyLayerCtrl", {100, 100, 160, 250});
    for (int layer = 0; layer < 4; ++layer)
        layers->AddLayer(std::to_string(layer + 1), layer);
    QCoreApplication::processEvents();
    EXPECT_EQ(layers->GetCurLayer(), 0);
    Click(layers, Centre(layers->LayerRect(2)));
    ASSERT_EQ(dlg.notes.size(), 1u);
    // The wparam is the layer number given to AddLayer, counted from 0, not the caption: the
    // button reading "3" reports 2.
    EXPECT_EQ(dlg.notes[0], (Notification{kId, kNotifyClick, 2, 0}));
    EXPECT_EQ(layers->GetCurLayer(), 2);
    Click(layers, Centre(layers->LayerRect(2)));
    EXPECT_EQ(dlg.notes.size(), 1u) << "the current layer again is no change";
    EXPECT_TRUE(layers->SetCurLayer(0));
    // No layer has number 7, so the call is refused and the current layer is not moved to it.
    EXPECT_FALSE(layers->SetCurLayer(7));
    EXPECT_EQ(dlg.notes.size(), 1u) << "program changes do not notify";
    for (int i = 0; i < 4; ++i) {
        const Rect r = layers->LayerRect(i);
        // LayerRect is relative to the control, which is 160 - 100 = 60 wide and 250 - 100 = 150
        // high, so the buttons must stay within those sizes and not the dialog's coordinates.
        EXPECT_TRUE(r.left >= 0 && r.right <= 60 && r.bottom <= 150) << i;
    }
}

// ---- CDeviceList --------------------------------------------------------------------------------------

TEST_F(ComplexControlsTest, DeviceRowsSelectionAndNotification) {
    RecordingDialog dlg;
    auto* list = Make<CDeviceList>(dlg, "CDeviceList", {100, 150, 1340, 738});
    // The return value is the row, counted from 0 in the order of adding. Image paths may be empty
    // or lead nowhere; the row is added all the same.
    EXPECT_EQ(list->AddDevice("K87", 101, "/none/off.png", "/none/on.png"), 0);
    EXPECT_EQ(list->AddDevice("K80", 102, "", ""), 1);
    EXPECT_EQ(list->AddDevice("K75", 103, "", ""), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetSelectIndex(), -1);
    // Model 0 stands for no device. That is why selecting 0 further down is refused, and why a row
    // asked for after ClearList comes back with model 0.
    EXPECT_EQ(list->GetSelectDevice(), 0);

    EXPECT_TRUE(list->SetSelectDevice(102));
    EXPECT_EQ(list->GetSelectIndex(), 1);
    EXPECT_FALSE(list->SetSelectDevice(0)) << "unknown model: selection kept";
    EXPECT_EQ(list->GetSelectDevice(), 102);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.notes.empty()) << "a selection made by the program does not notify";

    Click(list, Centre(list->RowRect(2)));
    ASSERT_EQ(dlg.notes.size(), 1u);
    // The wparam carries the model and the lparam the row, so the page can tell which device was
    // clicked without asking the list.
    EXPECT_EQ(dlg.notes[0], (Notification{kId, kNotifyClick, 103, 2}));
    EXPECT_EQ(list->GetSelectDevice(), 103);

    list->ClearList();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetSelectIndex(), -1);
    EXPECT_EQ(list->GetRow(0).modelId, 0);
}

TEST_F(ComplexControlsTest, DeviceCardsNarrowToStayInViewWhenTheListIsShort) {
    struct Case {
        const char* name;
        int width, height;
        int perRow;    // cards on the first row
        bool allShown; // every card inside the list
    } cases[] = {
        {"the home view", 1040, 588, 3, true},
        {"under the access notice", 1040, 462, 4, true},
        {"too small for narrower cards to help", 600, 300, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog dlg;
        auto* list = Make<CDeviceList>(dlg, "CDeviceList", {0, 0, c.width, c.height});
        for (int model : {101, 102, 103, 160})
            list->AddDevice("KIVO " + std::to_string(model), model, "", "");
        int perRow = 0;
        bool allShown = true;
        for (int i = 0; i < 4; ++i) {
            const Rect card = list->RowRect(i);
            // Cards that share the first card's top are on the first row. With four cards and 3
            // per row, one wraps to a second row; at height 462 all four share a row, at most 1040
            // / 4 = 260 wide each.
            perRow += card.top == list->RowRect(0).top ? 1 : 0;
            allShown = allShown && card.left >= 0 && card.right <= c.width && card.bottom <= c.height;
            // Cards narrow no further than 200. In a list 600 wide, three such cards would fill
            // the row with no gap at all, so two remain per row and the list is allowed to run
            // past its bottom.
            EXPECT_GE(card.Width(), 200) << i;
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(card.Intersects(list->RowRect(j))) << i << " and " << j;
            EXPECT_EQ(list->RowAt({Centre(card).x(), Centre(card).y()}), i)
                << "clicks find the card where it is drawn";
        }
        EXPECT_EQ(perRow, c.perRow);
        EXPECT_EQ(allShown, c.allShown);
    }
}

TEST_F(ComplexControlsTest, DeviceLinkStateAndBattery) {
    RecordingDialog dlg;
    auto* list = Make<CDeviceList>(dlg, "CDeviceList", {0, 0, 900, 500});
    list->AddDevice("K87", 101, "", "");
    struct Row {
        const char* name;
        int model, link;
        bool accepted;
    };
    const Row rows[] = {
        {"cable", 101, kLinkCable, true},
        {"receiver", 101, kLinkReceiver, true},
        {"bluetooth", 101, kLinkBluetooth, true},
        {"link 3", 101, 3, false},
        {"link -1", 101, -1, false},
        {"unknown model", 0, kLinkCable, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(list->SetDeviceState(row.model, row.link, true), row.accepted);
        // A level of 150 is accepted and stored as 100. Only a wrong link or model makes the call
        // fail, so the two setters must agree on each row of the table.
        EXPECT_EQ(list->SetDeviceBattery(row.model, row.link, 150, true), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(list->GetDeviceState(row.model, row.link), (DeviceLinkState{true, true, 100, true}));
        }
    }
    EXPECT_TRUE(list->GetRow(0).Connected());
    // Clears presence, online state, level and the last flag on every link, so the rows above
    // leave nothing behind for the checks that follow.
    list->SetAllDeviceState(0);
    for (int link = 0; link < kLinkCount; ++link)
        EXPECT_EQ(list->GetDeviceState(101, link), DeviceLinkState{}) << link;
    EXPECT_FALSE(list->GetRow(0).Connected());
    EXPECT_TRUE(list->SetDeviceState(101, kLinkReceiver, false));
    EXPECT_EQ(list->GetDeviceState(101, kLinkReceiver), (DeviceLinkState{true, false, 0, false}))
        << "a receiver whose keyboard sleeps: present, offline";
    // A level below the range is accepted like one above it and stored as 0.
    EXPECT_TRUE(list->SetDeviceBattery(101, kLinkCable, -5, false));
    EXPECT_EQ(list->GetDeviceState(101, kLinkCable).battery, 0);
}

TEST_F(ComplexControlsTest, WorkerRebuildsTheDeviceListWhileTheUiDrawsIt) {
    RecordingDialog dlg;
    auto* list = Make<CDeviceList>(dlg, "CDeviceList", {0, 0, 1200, 600});
    auto* battery = dlg.CreateControlAs<BatteryCtrl>("BatteryCtrl", 46, {0, 0, 100, 36});
    ASSERT_NE(battery, nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 200; ++round) {
            list->ClearList();
            for (int model : {101, 102, 103})
                list->AddDevice("K" + std::to_string(model), model, "", "");
            list->SetAllDeviceState(0);
            list->SetDeviceState(101 + round % 3, round % 3, round % 2 == 0);
            list->SetDeviceBattery(101 + round % 3, round % 3, round % 101, round % 2 == 1);
            list->SetSelectDevice(101 + round % 3);
            battery->SetBatteryInfo(round % 101, round % 2 == 0);
            // Runs through -1, 0, 1 and 2, so the state without a link is drawn as well as the
            // real ones.
            battery->SetConnectState(round % 4 - 1, true);
        }
        // The rounds leave values that depend on the round count, so fixed ones are set before
        // `done`. The checks after the join compare against these.
        list->SetSelectDevice(102);
        battery->SetBatteryInfo(64, false);
        battery->SetConnectState(kLinkReceiver, true);
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] {
        (void)W(list)->grab();
        (void)W(battery)->grab();
        return done.load();
    }));
    worker.join();
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetSelectDevice(), 102);
    EXPECT_EQ(battery->GetBatteryLevel(), 64);
    EXPECT_EQ(battery->GetLink(), kLinkReceiver);
    EXPECT_TRUE(battery->IsOnline());
    // An unknown link is stored as -1, and online is then false even though true was passed in.
    battery->SetConnectState(5, true);
    EXPECT_EQ(battery->GetLink(), -1);
    EXPECT_FALSE(battery->IsOnline()) << "no link, not online";
}

// ---- ProfileList ----------------------------------------------------------------------------------------

TEST_F(ComplexControlsTest, ProfileRowsAndTheirButtons) {
    for (const Rect rect : {Rect{0, 0, 240, 300}, Rect{0, 0, 700, 40}}) {
        SCOPED_TRACE(rect.Width() > rect.Height() * 3 ? "chips" : "rows");
        RecordingDialog dlg;
        auto* list = Make<ProfileList>(dlg, "ProfileList", rect);
        for (int i = 1; i <= 3; ++i)
            list->AddItem("Profile " + std::to_string(i), 10 + i);
        QCoreApplication::processEvents();
        // Aims 30 pixels left of the middle, because a hit on the item's button would report
        // kNotifyItemButton and leave the selection alone. The += works on the temporary point,
        // which lives until the call ends.
        Click(list, Centre(list->ItemRect(1)).operator+=(QPoint(-30, 0)));
        ASSERT_EQ(dlg.notes.size(), 1u);
        EXPECT_EQ(dlg.notes[0], (Notification{kId, kNotifyClick, 1, 12}));
        EXPECT_EQ(list->GetCurSel(), 1);

        Click(list, Centre(list->ItemButtonRect(2)));
        ASSERT_EQ(dlg.notes.size(), 2u);
        EXPECT_EQ(dlg.notes[1], (Notification{kId, kNotifyItemButton, 2, 13}));
        EXPECT_EQ(list->GetCurSel(), 1) << "the button does not select";

        // Follows the selection through deletions. The rows hold 11, 12 and 13 with row 1
        // selected; without the first, 12 is row 0 and stays selected. SelectByData(13) moves to
        // row 1, the refused calls leave it there, and deleting that selected row leaves -1.
        EXPECT_TRUE(list->DeleteItem(0));
        EXPECT_EQ(list->GetCurSel(), 0) << "the selected row moved up";
        EXPECT_EQ(list->GetItemData(0), 12);
        EXPECT_TRUE(list->SelectByData(13));
        EXPECT_FALSE(list->SelectByData(99));
        EXPECT_EQ(list->GetCurSel(), 1);
        EXPECT_FALSE(list->SetCurSel(5));
        EXPECT_TRUE(list->DeleteItem(1));
        EXPECT_EQ(list->GetCurSel(), -1);
    }
}

// Side by side, every profile up to the limit stays inside the control: chips narrow down
// instead of running under the buttons beside the list.
TEST_F(ComplexControlsTest, ProfileChipsAllFitTheStrip) {
    struct Row {
        int profiles, width;
    };
    // A width of 0 means that no exact width is expected. Three chips of 150 take 450 of the 700,
    // but five would need 750 and have to narrow, and ten can have 70 each at most. The floor
    // checked below is 40.
    for (const Row row : {Row{3, 150}, Row{5, 0}, Row{10, 0}}) {
        SCOPED_TRACE(row.profiles);
        RecordingDialog dlg;
        auto* list = Make<ProfileList>(dlg, "ProfileList", Rect{0, 0, 700, 40});
        for (int i = 1; i <= row.profiles; ++i)
            list->AddItem("Profile " + std::to_string(i), i);
        QCoreApplication::processEvents();
        const Rect last = list->ItemRect(row.profiles - 1);
        EXPECT_LE(last.right, 700);
        EXPECT_GE(last.Width(), 40);
        if (row.width != 0) {
            EXPECT_EQ(last.Width(), row.width) << "room enough: full width";
        }
        // The shift left is a quarter of the chip's width rather than a fixed distance, so it
        // stays inside the chip however narrow it becomes.
        Click(list, Centre(last).operator+=(QPoint(-last.Width() / 4, 0)));
        EXPECT_EQ(list->GetCurSel(), row.profiles - 1);
    }
}

// Ten chips in the header's strip: every name stays readable and told apart, cut in the
// middle if at all, and the chip under the mouse names its profile in full.
TEST_F(ComplexControlsTest, TenProfileChipsKeepTheirNamesApart) {
    RecordingDialog dlg;
    auto* list = Make<ProfileList>(dlg, "ProfileList", Rect{0, 0, 694, 40});
    for (int i = 1; i <= 10; ++i)
        list->AddItem("Profile " + std::to_string(i), i);
    list->SetCurSel(9);
    QCoreApplication::processEvents();
    std::set<std::string> shown;
    // Tried with the last, the first and a middle chip selected, so the names have to stay
    // readable whichever profile is current.
    for (int selected : {9, 0, 4}) {
        SCOPED_TRACE(selected);
        list->SetCurSel(selected);
        shown.clear();
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const std::string text = list->ShownText(i);
            // Finding both the number and "Pr" shows that a shortened name kept its two ends. A
            // search for "1" would also match a chip reading 10, so the set of ten different texts
            // is what tells those two apart.
            EXPECT_NE(text.find(std::to_string(i + 1)), std::string::npos) << text;
            EXPECT_NE(text.find("Pr"), std::string::npos) << text;
            shown.insert(text);
        }
        EXPECT_EQ(shown.size(), 10u) << "no two chips read the same";
        EXPECT_LE(list->ItemRect(9).right, 694);
    }

    const Rect fifth = list->ItemRect(4);
    QTest::mouseMove(W(list), Centre(fifth));
    // The tooltip follows from a mouse event and may not be there when mouseMove returns, so
    // events are pumped until it appears.
    ASSERT_TRUE(PumpUntil([&] { return list->GetTooltip() == "Profile 5"; }));
}

TEST_F(ComplexControlsTest, ProfileNameEditedInPlace) {
    struct Case {
        const char* name;
        const char* typed;
        const char* result;
    };
    const Case cases[] = {{"new name", "Gaming", "Gaming"}, {"emptied", "", "Profile 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog dlg;
        auto* list = Make<ProfileList>(dlg, "ProfileList", {0, 0, 240, 300});
        list->AddItem("Profile 1", 11);
        list->AddItem("Profile 2", 12);
        // Two items have rows 0 and 1, so row 2 is refused and no editing starts.
        EXPECT_FALSE(list->EditItem(2));
        ASSERT_TRUE(list->EditItem(1));
        EXPECT_TRUE(list->IsEditing());
        QLineEdit* editor = nullptr;
        // The line edit may appear only after events have run, so it is looked up again on each
        // pass instead of once.
        ASSERT_TRUE(PumpUntil([&] { return (editor = W(list)->findChild<QLineEdit*>()) != nullptr; }));
        EXPECT_EQ(editor->text(), "Profile 2");
        // The editor opens with the present name, and typed keys would be added to it. In the
        // second case nothing is typed after this, so Return confirms an empty text and the old
        // name is kept.
        editor->clear();
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_EQ(dlg.notes.size(), 1u) << "one end, also when the focus goes afterwards";
        EXPECT_EQ(dlg.notes[0], (Notification{kId, kNotifyEditEnd, 1, 12}));
        EXPECT_EQ(list->GetItemText(1), c.result);
        EXPECT_FALSE(list->IsEditing());
    }
}

// ---- MatrixScreen ------------------------------------------------------------------------------------

// A 7 x 7 screen of 140 x 140: LED (row, column) is centred at (10 + 20 column, 10 + 20 row).
TEST_F(ComplexControlsTest, MatrixStrokePaintsTheLedsItCrossesAndNotifiesOnce) {
    RecordingDialog dlg;
    auto* screen = Make<MatrixScreen>(dlg, "MatrixScreen", {0, 0, 140, 140});
    ASSERT_NE(screen, nullptr);
    screen->Initialize();
    screen->SetPaintColor(0x00FF00);

    // Not editable: a click paints nothing and says nothing.
    Click(screen, QPoint(10, 10));
    EXPECT_EQ(screen->GetItemColor(0), 0u);
    EXPECT_TRUE(dlg.notes.empty());

    screen->SetEditable(true);
    // Items count along the rows, 7 to a row: (10, 30) is row 1, column 0, so 1 * 7 + 0 = 7, and
    // 20 pixels to the right is 8.
    QTest::mousePress(W(screen), Qt::LeftButton, {}, QPoint(10, 30));   // item 7
    QTest::mouseMove(W(screen), QPoint(30, 30));                        // item 8
    QTest::mouseRelease(W(screen), Qt::LeftButton, {}, QPoint(50, 30)); // item 9
    EXPECT_EQ(screen->GetItemColor(7), 0x00FF00u);
    EXPECT_EQ(screen->GetItemColor(8), 0x00FF00u);
    EXPECT_EQ(screen->GetItemColor(0), 0u);
    // The single notification names item 8, the last one the mouse move reached, although the
    // button is let go over item 9.
    EXPECT_EQ(dlg.notes, (std::vector<Notification>{{kId, kNotifyClick, 8, 0}})) << "one write per stroke";
    // The last pixel inside belongs to row 6, column 6, which is 6 * 7 + 6 = 48. A point past the
    // right edge gives -1 rather than the nearest LED.
    EXPECT_EQ(screen->ItemAt({139, 139}), 48);
    EXPECT_EQ(screen->ItemAt({141, 10}), -1);
}

TEST_F(ComplexControlsTest, MatrixShowsTheReadersFramesUnlessEditable) {
    RecordingDialog dlg;
    auto* screen = Make<MatrixScreen>(dlg, "MatrixScreen", {0, 0, 140, 140});
    ASSERT_NE(screen, nullptr);
    screen->SetItemColor(3, 0x123456);
    uint64_t number = 0;
    // Stands in for a source of frames: it fills the whole screen with one colour and returns a
    // higher number each time, so each call counts as a new frame. The number also tells how often
    // the reader was called.
    screen->SetFrameReader([&number](MatrixScreen::Items& colours) {
        colours.fill(0x0000FF);
        return ++number;
    });
    screen->RefreshFrame();
    EXPECT_EQ(screen->ShownColours()[3], 0x0000FFu);
    EXPECT_EQ(screen->GetItemColor(3), 0x123456u) << "frames never overwrite the painted items";
    screen->SetEditable(true);
    screen->RefreshFrame();
    // Still 1 after the second RefreshFrame, so the reader was not called again. The shown colours
    // go back to the painted items, with 0x123456 at item 3 as it was set before any frame came.
    EXPECT_EQ(number, 1u) << "no frames are pulled while painting";
    EXPECT_EQ(screen->ShownColours()[3], 0x123456u);
}

} // namespace
} // namespace kivo::test
