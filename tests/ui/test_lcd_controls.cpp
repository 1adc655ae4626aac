// The screen page's controls under real mouse events on Qt's offscreen platform: the frame
// editor's strokes land on the picture pixels under the mouse and are written out, and the
// library and frame lists report the item under a click.

#include "ui/ToolkitTestSupport.h"

#include "platform/Paths.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/LcdControls.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kivo::test {
namespace {

constexpr int kId = 380;
constexpr Color kRed = 0x0000FF;

class LcdControlsTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterComplexControls(); }
    template <class T> T* Make(RecordingDialog& dlg, const char* className, const Rect& rect) {
        T* made = nullptr;
        dlg.build = [&](RecordingDialog& d, const Rect&) {
            made = d.CreateControlAs<T>(className, kId, rect);
        };
        EXPECT_TRUE(dlg.CreateShown(800, 500));
        return made;
    }
    static int Count(const RecordingDialog& dlg, int code) {
        return static_cast<int>(std::count_if(dlg.notes.begin(), dlg.notes.end(),
                                              [code](const Notification& n) { return n.code == code; }));
    }
};

TEST_F(LcdControlsTest, EditorStrokeLandsUnderTheMouseAndIsWrittenOut) {
    RecordingDialog dlg;
    // 480 × 270 shows the 240 × 135 picture at twice its size.
    auto* editor = Make<ImageView>(dlg, "ImageView", {0, 0, 480, 270});
    ASSERT_NE(editor, nullptr);
    const std::string folder = (DataFolder() / "lcd-control-test").string();
    editor->SetWorkFolder(folder);
    editor->SetColorValue(kRed);
    QWidget* w = W(editor);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(w, QPoint(100, 10));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(Count(dlg, kNotifyImageEdited), 1) << "one stroke, one edit";
    for (int x : {10, 30, 50})
        EXPECT_EQ(editor->PixelAt(x, 5), kRed) << x;
    EXPECT_EQ(editor->PixelAt(60, 5), 0u);
    EXPECT_EQ(editor->PixelAt(30, 60), 0u);

    const std::string edited = editor->GetEditedFile();
    ASSERT_FALSE(edited.empty());
    QImage written(QString::fromStdString(edited));
    ASSERT_EQ(written.size(), QSize(240, 135));
    EXPECT_EQ(written.pixelColor(30, 5), QColor(255, 0, 0));

    // A right click asks for the menu and draws nothing; a disabled or previewing editor
    // draws nothing either.
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(200, 200));
    EXPECT_EQ(Count(dlg, kNotifySecondClick), 1);
    EXPECT_EQ(editor->PixelAt(100, 100), 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 0)
            editor->SetEnabled(false);
        else
            editor->SetEnabled(true), editor->SetPreviewMode(true);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(300, 200));
        EXPECT_EQ(Count(dlg, kNotifyImageEdited), 1);
    }
    editor->SetPreviewMode(false);
    EXPECT_EQ(editor->PixelAt(150, 100), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(LcdControlsTest, LibraryClicksTellTheAddTileFromAnAnimation) {
    RecordingDialog dlg;
    auto* library = Make<LCDViewList>(dlg, "LCDViewList", {0, 0, 340, 400});
    ASSERT_NE(library, nullptr);
    (void)library->AddLayer({7, "first", "", 3});
    (void)library->AddLayer({9, "second", "", 5});
    // Tiles of 150 × 128 with 10 between, two to a row: add, 7 / 9.
    Click(library, QPoint(80, 70));
    ASSERT_EQ(dlg.notes.size(), 1u);
    EXPECT_EQ(dlg.notes.back().code, kNotifyItemButton);
    Click(library, QPoint(240, 70));
    EXPECT_EQ(dlg.notes.back(), (Notification{kId, kNotifyClick, 0, 7}));
    Click(library, QPoint(80, 210));
    EXPECT_EQ(dlg.notes.back(), (Notification{kId, kNotifyClick, 1, 9}));
    EXPECT_EQ(library->GetCurSel(), 1);
    Click(library, QPoint(240, 210)); // no tile there
    Click(library, QPoint(165, 70));  // between two tiles
    EXPECT_EQ(dlg.notes.size(), 3u);

    ASSERT_TRUE(library->RemoveLayer(0));
    EXPECT_EQ(library->GetCurSel(), 0) << "the selection follows its animation";
    EXPECT_EQ(library->FindLayer(9), 0);
}

TEST_F(LcdControlsTest, FrameStripClicksAndSelectionFollowsInserts) {
    RecordingDialog dlg;
    auto* strip = Make<ImageViewList>(dlg, "ImageViewList", {0, 0, 700, 120});
    ASSERT_NE(strip, nullptr);
    for (int i = 0; i < 3; ++i)
        (void)strip->AddImage({"", "", 50 + i, i + 1, ""});
    // Tiles of 112 with 10 between, from x = 10.
    Click(strip, QPoint(150, 60));
    EXPECT_EQ(dlg.notes.back(), (Notification{kId, kNotifyClick, 1, 0}));
    EXPECT_EQ(strip->GetCurSel(), 1);
    QTest::mouseDClick(W(strip), Qt::LeftButton, {}, QPoint(270, 60));
    EXPECT_EQ(dlg.notes.back(), (Notification{kId, kNotifyItemButton, 2, 0}));

    (void)strip->InsertImage(0, {"", "", 99, 0, ""});
    EXPECT_EQ(strip->GetCurSel(), 2) << "the selected frame moved one on";
    ASSERT_TRUE(strip->SetCurSel(3));
    ASSERT_TRUE(strip->RemoveImage(0));
    EXPECT_EQ(strip->GetCurSel(), 2) << "the last frame stays selected";
    ASSERT_TRUE(strip->SetCurSel(1));
    ASSERT_TRUE(strip->RemoveImage(1));
    EXPECT_EQ(strip->GetCurSel(), -1) << "the selected frame is gone";
    EXPECT_FALSE(strip->RemoveImage(5));
}

TEST_F(LcdControlsTest, ScreenViewDrawsLittleEndianRgb565ScaledAndCentred) {
    RecordingDialog dlg;
    auto* view = Make<LcdScreenView>(dlg, "LcdScreenView", {0, 0, 40, 10});
    ASSERT_NE(view, nullptr);
    // 2 × 1 pixels: red (0xF800), blue (0x001F), each stored low byte first; shown 20 × 10
    // in the middle of the 40 × 10 view, black around it.
    view->SetFrame(2, 1, {0x00, 0xF8, 0x1F, 0x00});
    QImage shown = W(view)->grab().toImage();
    EXPECT_EQ(shown.pixelColor(12, 5), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(27, 5), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(3, 5), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(36, 5), QColor(0, 0, 0));

    view->SetFrame(2, 1, {0x00, 0xF8}); // short of a picture: nothing but black
    shown = W(view)->grab().toImage();
    EXPECT_EQ(shown.pixelColor(12, 5), QColor(0, 0, 0));
}

} // namespace
} // namespace kivo::test
