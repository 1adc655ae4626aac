// The screen page in the main window on Qt's offscreen platform, with the LCD keyboard on its
// cable: the tab, the shipped animation, a GIF of the user's becoming an animation that
// survives a restart, frame editing with undo, delays, preview, and edits kept or dropped.
#include "core/FrameIds.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/screen/ScreenPage.h"
#include "pages/screen/TestPictures.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/LcdControls.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Each test connects the LCD keyboard to the main window, waits until the page has its library,
// then calls the page's handlers directly or sends the window the notifications a control would
// send. Results are read from the controls on show, from the page's dirty flag and current layer,
// and from the rows in KeyboardDB; unsaved edits are a difference between the controls and the
// rows. Most tests work on an imported GIF, since the shipped animation at position 0 does not
// allow editing.
constexpr int kLcdModel = 160;
// Red sits in the lowest byte, then green, then blue, so this is red 255, green 255, blue 0. The
// swatch test reads 255 and 0 back from the red and blue fields.
constexpr Color kYellow = 0x00FFFF;

class ScreenPageTest : public test::ConnectedWindowFixture {
protected:
    // The folders go before Start() connects the keyboard, so the page finds no animations and
    // brings in the shipped one.
    ScreenPageTest() {
        // A fresh data folder: no library of an earlier test.
        fs::remove_all(DataFolder() / "led");
        fs::remove_all(DataFolder() / "default_led");
        fs::remove_all(ScreenPage::WorkFolder());
    }
    void Start() {
        Connect(kLcdModel);
        ShowPage(frame::kTabScreen);
        // The library fills while window events run, so the test has to pump them until an
        // animation appears. A failed ASSERT here ends Start(), not the test.
        ASSERT_TRUE(test::Pump([&] { return Library().LayerCount() > 0; }));
    }
    // This and the control getters below look their object up at each call, so they still work
    // after a test replaces the window. A reference kept from the old window would not.
    ScreenPage& Page() { return *window->FindPage<ScreenPage>(); }
    LCDViewList& Library() { return *window->GetControlAs<LCDViewList>(ScreenPage::kIdLibrary); }
    ImageViewList& Frames() { return *window->GetControlAs<ImageViewList>(ScreenPage::kIdFrames); }
    ImageView& Editor() { return *window->GetControlAs<ImageView>(ScreenPage::kIdEditor); }
    // A GIF of the user's, imported and shown: an animation that may be edited.
    void ImportThreeFrames() {
        // The GIF lies beside the data folder, not in it, like a file of the user's own, and its
        // path contains spaces.
        const fs::path gif = DataFolder().parent_path() / "my pictures" / "three frames.gif";
        test::WriteBytes(gif, test::MakeGif(48, 27, {{5, 10}, {7, 20}, {9, 30}}));
        // A successful import also selects the new animation, which is why the frame strip can be
        // checked straight away.
        ASSERT_TRUE(Page().ImportGifFile(gif.string()));
        ASSERT_TRUE(Page().EditingAllowed());
        ASSERT_EQ(Frames().ImageCount(), 3);
    }
    std::vector<int> Delays() {
        std::vector<int> delays;
        for (const ImageViewItem& item : Frames().GetImageViewItems())
            delays.push_back(item.delay);
        return delays;
    }
    // This reads the database for the animation selected at the moment, while Delays() reads the
    // strip on show. After the selection has moved, it answers for another animation.
    std::vector<LedFrameRecord> StoredFrames() {
        std::vector<LedFrameRecord> frames;
        (void)KeyboardDB::Instance().ListLedFrames(Page().CurrentLayer(), frames);
        return frames;
    }
};

TEST_F(ScreenPageTest, LcdKeyboardShowsTheScreenTabWithItsDefaultAnimation) {
    Start();
    EXPECT_TRUE(window->View().IsTabVisible(frame::kTabScreen));
    for (int tab : {frame::kTabLight, frame::kTabMatrix, frame::kTabMusic})
        EXPECT_FALSE(window->View().IsTabVisible(tab)) << tab;

    ASSERT_EQ(Library().LayerCount(), 1);
    LcdLayerItem item;
    ASSERT_TRUE(Library().GetLayer(0, item));
    EXPECT_EQ(item.frames, 12);
    EXPECT_TRUE(fs::exists(item.picture));
    // The picture's path is led/k68s, then the animation's folder, then the frame file, so two
    // steps up lead to k68s.
    EXPECT_EQ(fs::path(item.picture).parent_path().parent_path(), DataFolder() / "led" / "k68s");
    EXPECT_EQ(Frames().ImageCount(), 12);
    EXPECT_EQ(Page().CurrentFrame(), 0);
    // 0 is a black pixel, which is also what clearing a frame leaves, so any other value means
    // that a picture was drawn.
    EXPECT_NE(Editor().PixelAt(120, 12), 0u) << "the first frame is shown";
    // The slot's own animation (library position 0) is not edited.
    EXPECT_FALSE(Page().EditingAllowed());
    EXPECT_FALSE(Editor().IsEnabled());
    EXPECT_FALSE(window->GetControl(ScreenPage::kIdSave)->IsEnabled());
    auto* slotList = window->GetControlAs<LCDViewCtrl>(ScreenPage::kIdSlots);
    ASSERT_EQ(slotList->SlotCount(), 1);
    EXPECT_TRUE(fs::exists(slotList->GetSlots()[0].picture));
}

TEST_F(ScreenPageTest, ImportedGifIsEditedSavedAndSurvivesARestart) {
    Start();
    ImportThreeFrames();
    // The shipped animation holds position 0, so the import lands at 1 and is selected.
    EXPECT_EQ(Library().GetCurSel(), 1);
    EXPECT_TRUE(Editor().IsEnabled());

    // This is the message the palette sends when a colour is picked; the colour travels in the
    // first parameter.
    window->OnMessage(ScreenPage::kIdPalette, kNotifyColorChanged, kYellow, 0);
    ASSERT_TRUE(Editor().Stroke({{5, 5}, {30, 5}}));
    EXPECT_TRUE(Page().Dirty());
    // The stroke runs along y = 5 from x = 5 to x = 30, so (10, 5) lies on it. The same pixel is
    // read again after the restart.
    EXPECT_EQ(Editor().PixelAt(10, 5), kYellow);
    ASSERT_TRUE(Page().SaveLayer());
    EXPECT_FALSE(Page().Dirty());
    // The id is kept, not the list position, because the new window builds its list afresh and
    // FindLayer turns the id into a position there.
    const int layer = Page().CurrentLayer();

    // A new window over the same database and data folder, as after a restart.
    ASSERT_TRUE(Create(true));
    // A new window connects while events run. The profile must be known too before the page is
    // shown.
    ASSERT_TRUE(test::Pump([&] { return window->View().IsConnectedView() && Profile() != 0; }));
    ShowPage(frame::kTabScreen);
    ASSERT_TRUE(test::Pump([&] { return Library().LayerCount() == 2; }));
    Page().OnLayerSelected(Library().FindLayer(layer));
    ASSERT_EQ(Frames().ImageCount(), 3);
    EXPECT_EQ(Editor().PixelAt(10, 5), kYellow);
    // The delays come from the GIF's 5, 7 and 9 hundredths of a second and must outlive the saved
    // stroke.
    EXPECT_EQ(Delays(), (std::vector<int>{50, 70, 90}));
}

TEST_F(ScreenPageTest, FrameEditsCopiesDeletesAndUndo) {
    Start();
    ImportThreeFrames();
    // Taken before any edit, so each undo further down can be compared with the imported picture.
    const Color before = Editor().PixelAt(10, 5);

    // An edit marks the frame; undoing it brings the frame back as stored.
    window->OnMessage(ScreenPage::kIdPalette, kNotifyColorChanged, kYellow, 0);
    ASSERT_TRUE(Editor().Stroke({{10, 5}}));
    ImageViewItem item;
    ASSERT_TRUE(Frames().GetItem(0, item));
    // An edit does not touch the stored frame: the changed picture goes to a file of its own,
    // which the strip item names until a save or an undo.
    EXPECT_FALSE(item.editedFile.empty());
    ASSERT_TRUE(Editor().RecoverCurEdit());
    EXPECT_EQ(Editor().PixelAt(10, 5), before);
    ASSERT_TRUE(Frames().GetItem(0, item));
    EXPECT_TRUE(item.editedFile.empty());
    EXPECT_FALSE(Editor().RecoverCurEdit()) << "nothing left to undo";

    // The right-click menu's fill and clear are edits too, undone from the same menu.
    Page().OnEditMenu(114);
    EXPECT_EQ(Editor().PixelAt(200, 100), kYellow);
    Page().OnEditMenu(113);
    EXPECT_EQ(Editor().PixelAt(200, 100), 0u);
    Page().OnEditMenu(112);
    // Fill and clear are one undo step each: the first undo takes back the clear and shows yellow
    // again, the second takes back the fill and shows the imported picture.
    EXPECT_EQ(Editor().PixelAt(200, 100), kYellow);
    Page().OnEditMenu(112);
    EXPECT_EQ(Editor().PixelAt(10, 5), before);

    // A copy goes right after its frame with its delay, and is shown.
    Page().OnFrameClicked(1);
    // Frame 1 has 70 ms, so 50, 70, 90 becomes 50, 70, 70, 90, and the copy at index 2 becomes the
    // current frame.
    Page().CopyFrame();
    EXPECT_EQ(Frames().ImageCount(), 4);
    EXPECT_EQ(Page().CurrentFrame(), 2);
    EXPECT_EQ(Delays(), (std::vector<int>{50, 70, 70, 90}));

    // Deleting the last frame shows the first; deleting every frame leaves none shown.
    window->answer = kIdOk;
    // Index 3 is the last of the four frames, so no frame follows it that could take its place.
    Page().OnFrameClicked(3);
    Page().DeleteFrame();
    EXPECT_EQ(Page().CurrentFrame(), 0);
    while (Frames().ImageCount() > 0)
        Page().DeleteFrame();
    // With no frames left, both the page and the strip report -1, so code that uses the current
    // frame as an index has to check for it.
    EXPECT_EQ(Page().CurrentFrame(), -1);
    EXPECT_EQ(Frames().GetCurSel(), -1);
    Page().DeleteFrame(); // nothing to delete: nothing happens
    ASSERT_TRUE(Page().SaveLayer());
    // Deleting changes the strip alone; the rows disappear with the save just above.
    EXPECT_TRUE(StoredFrames().empty());
    LedLayerRecord layer;
    ASSERT_TRUE(KeyboardDB::Instance().GetLedLayer(Page().CurrentLayer(), layer));
    EXPECT_EQ(layer.frame_size, 0);
}

TEST_F(ScreenPageTest, DelayDialogValuesAreKeptBetween30And500) {
    Start();
    ImportThreeFrames();
    // The cases build on each other, starting from 50, 70, 90: the second finds 30, 70, 90 and
    // changes just the first frame again. Reordering them changes the expected lists.
    struct Case {
        int given;
        bool allFrames;
        std::vector<int> delays;
    } cases[] = {
        {20, false, {30, 70, 90}},
        {900, false, {500, 70, 90}},
        {120, true, {120, 120, 120}},
        {900, true, {500, 500, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The dialog is replaced by a function that answers at once. It refers to c, so it is set
        // again in each round and used before the round ends.
        Page().SetDelayDialog([&](int) { return ScreenPage::DelayChoice{c.given, c.allFrames}; });
        Page().EditDelay(0);
        EXPECT_EQ(Delays(), c.delays);
        EXPECT_TRUE(Page().Dirty());
    }
    Page().SetDelayDialog([](int) { return std::nullopt; }); // cancelled: nothing changes
    Page().EditDelay(1);
    EXPECT_EQ(Delays(), (std::vector<int>{500, 500, 500}));
    ASSERT_TRUE(Page().SaveLayer());
    for (const LedFrameRecord& frame : StoredFrames())
        EXPECT_EQ(frame.delay_time, 500);
}

TEST_F(ScreenPageTest, PreviewPlaysEachFrameForItsDelay) {
    Start();
    ImportThreeFrames(); // 50, 70, 90 ms
    Page().SetPreview(true);
    ASSERT_TRUE(Editor().IsPreviewMode());
    EXPECT_FALSE(window->GetControl(ScreenPage::kIdPen)->IsEnabled()) << "no editing while previewing";
    // Frame 0 lasts 50 ms, so 49 keeps it and 1 more moves on. Frame 1 needs 69 + 1 = 70, and
    // frame 2 ends after 90 and wraps to 0. The last step, 50 + 70 + 90 = 210, is a full round and
    // ends on frame 0 again.
    const std::pair<int, int> steps[] = {{49, 0}, {1, 1}, {69, 1}, {1, 2}, {90, 0}, {210, 0}};
    for (auto [ms, shown] : steps) {
        Editor().AdvancePreview(std::chrono::milliseconds(ms));
        EXPECT_EQ(Editor().PreviewIndex(), shown) << ms;
    }
    Page().SetPreview(false);
    EXPECT_FALSE(Editor().IsPreviewMode());
    EXPECT_TRUE(window->GetControl(ScreenPage::kIdPen)->IsEnabled());
}

TEST_F(ScreenPageTest, LeavingWithEditsAsksToSaveOrDrop) {
    Start();
    ImportThreeFrames();
    const int imported = Page().CurrentLayer();
    const auto stored = StoredFrames();

    // "No": the edits are dropped and the animation is as stored.
    ASSERT_TRUE(Editor().Stroke({{1, 1}, {40, 20}}));
    // Two kinds of edit are pending here, a drawn stroke and new delays, yet leaving asks a single
    // question.
    Page().ApplyDelay(300, true);
    window->answer = kIdCancel;
    const int asked = window->questions;
    Page().OnLayerSelected(0);
    EXPECT_EQ(window->questions, asked + 1);
    EXPECT_EQ(window->lastText, 830);
    EXPECT_FALSE(Page().Dirty());
    Page().OnLayerSelected(Library().FindLayer(imported));
    EXPECT_EQ(Delays(), (std::vector<int>{50, 70, 90}));

    // "Yes": they are stored first.
    Page().ApplyDelay(300, true);
    window->answer = kIdOk;
    Page().OnLayerSelected(0);
    // Once the edits are stored, the selection goes through as it was asked for, so the animation
    // at position 0 is now current.
    EXPECT_EQ(Page().CurrentLayer(), Library().GetLayers()[0].id);
    std::vector<LedFrameRecord> frames;
    (void)KeyboardDB::Instance().ListLedFrames(imported, frames);
    // The rows are read by the imported id, because StoredFrames() would now return those of the
    // animation at position 0.
    ASSERT_EQ(frames.size(), stored.size());
    for (const LedFrameRecord& frame : frames)
        EXPECT_EQ(frame.delay_time, 300);
}

TEST_F(ScreenPageTest, FailedSaveKeepsTheEditsAndSaysSo) {
    Start();
    ImportThreeFrames();
    const auto stored = StoredFrames();
    Page().ApplyDelay(200, true);
    {
        sqlite3* handle = nullptr;
        // sqlite3_open would create a missing file, so a wrong name would pass here and fail at
        // the trigger, whose table would not exist.
        ASSERT_EQ(sqlite3_open(KeyboardDB::DatabaseFilePath("KIVO K68 Screen").c_str(), &handle), SQLITE_OK);
        // The trigger has no WHEN part, so it refuses the first new row already. It is installed
        // after the import, which needs to insert its own rows.
        ASSERT_EQ(sqlite3_exec(handle,
                               "CREATE TRIGGER refuse BEFORE INSERT ON t_ledframe_data "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
    }
    const int asked = window->questions;
    EXPECT_FALSE(Page().SaveLayer());
    EXPECT_EQ(window->questions, asked + 1) << "the failure is reported";
    EXPECT_TRUE(Page().Dirty());
    EXPECT_EQ(Delays(), (std::vector<int>{200, 200, 200}));
    // The old rows are still there, so replacing them was undone as a whole and not stopped after
    // removing them.
    EXPECT_EQ(StoredFrames(), stored);
}

TEST_F(ScreenPageTest, PickingAColourRewritesTheSelectedSwatchAndItsSetting) {
    Start();
    const int third = ScreenPage::kIdSwatchFirst + 2;
    // The click selects the swatch that the next colour goes to; the palette message itself names
    // no swatch.
    Click(third);
    window->OnMessage(ScreenPage::kIdPalette, kNotifyColorChanged, kYellow, 0);
    EXPECT_EQ(window->GetControlAs<CColorButton>(third)->GetColor(), kYellow);
    int stored = 0;
    // The colour is stored under the current profile at once, with no save of the animation.
    ASSERT_TRUE(ConfigStore().GetInt(Profile(), config_key::kDefaultColor3, stored));
    EXPECT_EQ(stored, static_cast<int>(kYellow));
    EXPECT_EQ(Editor().GetColorValue(), kYellow);
    EXPECT_EQ(Title(ScreenPage::kIdRgbEditFirst), "255");
    EXPECT_EQ(Title(ScreenPage::kIdRgbEditFirst + 2), "0");
}

TEST_F(ScreenPageTest, BadPicturesAreNamedAndTheGoodOnesAdded) {
    Start();
    ImportThreeFrames();
    const fs::path folder = DataFolder().parent_path() / "pictures";
    test::WriteBytes(folder / "text.png", {'h', 'e', 'l', 'l', 'o'});
    test::WriteBytes(folder / "huge.png", test::MakePngHeader(20000, 20000));
    test::WriteBytes(folder / "good.gif", test::MakeGif(16, 9, {{5, 40}}));
    Page().OnFrameClicked(2); // the last frame: new pictures go at the end
    const int asked = window->questions;
    // The good picture stands between two bad ones, so a refusal must not end the run. Both bad
    // names arrive in one message.
    Page().AddPictures(
        {(folder / "text.png").string(), (folder / "good.gif").string(), (folder / "huge.png").string()});
    EXPECT_EQ(window->questions, asked + 1);
    EXPECT_NE(window->lastMessage.find("text.png"), std::string::npos);
    EXPECT_NE(window->lastMessage.find("huge.png"), std::string::npos);
    EXPECT_EQ(window->lastMessage.find("good.gif"), std::string::npos);
    ASSERT_EQ(Frames().ImageCount(), 4);
    // The added GIF brings its own delay, 5 hundredths of a second, as the 50 at the end.
    EXPECT_EQ(Delays(), (std::vector<int>{50, 70, 90, 50}));
    EXPECT_TRUE(Page().Dirty());
    // A bad file chosen as a new animation adds none.
    const int layers = Library().LayerCount();
    EXPECT_FALSE(Page().ImportGifFile((folder / "text.png").string()));
    EXPECT_EQ(Library().LayerCount(), layers);
}

} // namespace
} // namespace kivo
