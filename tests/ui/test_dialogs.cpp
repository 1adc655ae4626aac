// The shared dialogs: message box, wait dialog, download progress and the information
// picture, run modally on Qt's offscreen platform.

#include "ui/ToolkitTestSupport.h"

#include "core/FrameIds.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/InfoPictureDlg.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/UpdateProcessDlg.h"
#include "ui/dialogs/WaitDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <filesystem>
#include <thread>

namespace kivo::test {
namespace {

// Before each test the theme setting is put back to absent, so a value that
// MessageBoxColoursFollowTheTheme wrote does not reach a test that runs later in the same process.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        (void)ReadSettingInt("theme_type"); // creates the settings file
        (void)DeleteSetting("theme_type");
    }
};

// The toolkit dialog that runs modally right now (UI thread), or nullptr.
MDialog* ActiveModalDialog() {
    // Maps a Qt widget to its toolkit dialog. A null widget, or a widget whose window is not an
    // MDialog, gives nullptr, so callers need only one check.
    auto dialogOf = [](QWidget* w) {
        return w ? dynamic_cast<MDialog*>(MWindow::FromHandle(reinterpret_cast<WindowHandle>(w))) : nullptr;
    };
    // Dialogs with an owner block the application; one without runs its loop unblocking.
    if (MDialog* dialog = dialogOf(QApplication::activeModalWidget()))
        return dialog;
    // Top-level widgets include the parents and dialogs that are open but not running. The IsModal
    // test skips those, so an action never fires on a box that has been opened but whose Run has
    // not started.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (MDialog* dialog = dialogOf(w); dialog && dialog->IsModal())
            return dialog;
    return nullptr;
}

// Runs `action` on the UI thread as soon as a modal dialog runs.
void WhenModal(std::function<void(MDialog&)> action) {
    // Allocated on the heap because the timer has to outlive this call: callers schedule the
    // action first and only then enter the blocking run. The lambda takes its own copy of
    // `action`, but whatever the action captures by reference must stay alive until the run is
    // over.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (MDialog* dialog = ActiveModalDialog()) {
            // Stopped before the action runs, because an action may start a nested run, as the
            // replacement test does, and a live timer would call it again there. Deletion is
            // deferred since this code is executing inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start();
}

// ---- message box ----------------------------------------------------------------------------------

TEST_F(DialogsTest, MessageBoxResultForEachButton) {
    struct Case {
        const char* name;
        int mode;
        int clicked; // control to click, 0: close the window
        int result;
        std::vector<int> buttons;
    };
    const Case cases[] = {
        {"mode 0, its only button", kMessageBoxOk, 33, kIdOk, {33}},
        {"mode 4, yes", kMessageBoxYesNo, 33, kIdOk, {33, 34}},
        {"mode 4, no", kMessageBoxYesNo, 34, kIdCancel, {33, 34}},
        {"mode 4, closed", kMessageBoxYesNo, 0, kIdCancel, {33, 34}},
        {"mode 2, no button, closed", 2, 0, kIdCancel, {}},
    };
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown(1400, 788));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUIMessageBox box("Reset", "Reset all settings?", c.mode);
        ASSERT_TRUE(box.Open(parent.GetSafeHwnd()));
        std::vector<int> buttons;
        for (int id : {33, 34})
            if (box.GetControl(id))
                buttons.push_back(id);
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(box.GetClientRect(), (Rect{0, 0, 500, 260}));
        EXPECT_EQ(box.GetWindowText(), "Reset") << "the window manager shows the box's own title";
        EXPECT_EQ(box.GetControlAs<MText>(CUIMessageBox::kIdMessage)->GetTitle(), "Reset all settings?");
        const int clicked = c.clicked;
        WhenModal([&box, clicked](MDialog& running) {
            EXPECT_EQ(&running, &box);
            if (clicked)
                Click(box.GetControl(clicked));
            else
                W(&box)->close();
        });
        EXPECT_EQ(box.Run(), c.result);
        box.DestroyWindow();
    }
}

// A long notice (the damaged-database one names a long path with underscores and no blanks)
// makes the box taller so every line shows above the button; a short one keeps its size.
TEST_F(DialogsTest, MessageBoxGrowsToShowALongMessage) {
    const std::string path = "/home/someone/.local/share/KIVO HUB Files/db/K80_Matrix_data_2.db.broken-"
                             "20270104-061502_with_a_long_long_long_long_name_that_never_breaks";
    const std::string longText =
        "The settings database of this keyboard was damaged. A new one was made; the old file was "
        "kept as " +
        path +
        ". Your profiles start again from their defaults, and you can give the "
        "old file to support to look at.";
    struct Case {
        const char* name;
        std::string message;
        bool taller;
    };
    const Case cases[] = {{"short", "Reset all settings?", false}, {"long, with a path", longText, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUIMessageBox box("Notice", c.message, kMessageBoxOk);
        ASSERT_TRUE(box.Open(nullptr));
        const Rect client = box.GetClientRect();
        EXPECT_EQ(client.Width(), CUIMessageBox::kWidth);
        EXPECT_EQ(client.Height() > CUIMessageBox::kHeight, c.taller) << client.Height();
        const Rect message = box.GetControl(CUIMessageBox::kIdMessage)->GetRect();
        const Rect button = box.GetControl(CUIMessageBox::kIdFirstButton)->GetRect();
        EXPECT_LE(message.bottom, button.top) << "the text never runs under the button";
        EXPECT_GE(message.Height(),
                  WrappedTextHeight(c.message, "", CUIMessageBox::kMessageFontSize, message.Width()));
        box.DestroyWindow();
    }
    // Wrapped, the long text takes more than the three lines the box used to have room for.
    EXPECT_GT(WrappedTextHeight(longText, "", CUIMessageBox::kMessageFontSize, 460),
              4 * WrappedTextHeight("x", "", CUIMessageBox::kMessageFontSize, 460));
}

TEST_F(DialogsTest, MessageBoxButtonTexts) {
    CUIMessageBox ok("t", "m", kMessageBoxOk);
    ASSERT_TRUE(ok.Open(nullptr));
    // Expected captions are looked up by entry number rather than spelled out. Button 33 shows
    // entry 20 when it stands alone and entry 23 when button 34 is beside it.
    EXPECT_EQ(ok.GetControlAs<MButton>(33)->GetTitle(), LanguageText("KB.DIALOG", 20));
    CUIMessageBox yesNo("t", "m", kMessageBoxYesNo);
    ASSERT_TRUE(yesNo.Open(nullptr));
    EXPECT_EQ(yesNo.GetControlAs<MButton>(33)->GetTitle(), LanguageText("KB.DIALOG", 23));
    EXPECT_EQ(yesNo.GetControlAs<MButton>(34)->GetTitle(), LanguageText("KB.DIALOG", 25));
    EXPECT_EQ(yesNo.GetControl(34)->GetRect(), (Rect{270, 210, 370, 246}));
}

TEST_F(DialogsTest, ShowMessageBoxReturnsOkForTheFirstButton) {
    // The box is created inside ShowMessageBox, so the test has no object of its own to click on
    // and reaches it through the action's parameter.
    WhenModal([](MDialog& box) { Click(box.GetControl(CUIMessageBox::kIdFirstButton)); });
    EXPECT_EQ(ShowMessageBox("Title", "Message", nullptr, kMessageBoxOk), kIdOk);
}

TEST_F(DialogsTest, MessageBoxColoursFollowTheTheme) {
    struct Case {
        const char* name;
        const char* themeType; // nullptr: absent
        Color top, bottom;
    };
    // Only "1" selects the first colour pair here; an absent setting and the value "2" share the
    // other one.
    const Case cases[] = {
        {"dark", "1", 1116934, 13416879},
        {"absent", nullptr, 16514043, 7097591},
        {"other value", "2", 16514043, 7097591},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delete also matters for order: the "absent" row follows the "dark" row, whose "1"
        // would otherwise still be stored.
        if (c.themeType)
            ASSERT_TRUE(WriteSettingText("theme_type", c.themeType));
        else
            (void)DeleteSetting("theme_type");
        CUIMessageBox box("t", "m", kMessageBoxOk);
        ASSERT_TRUE(box.Open(nullptr));
        Color top = 0, bottom = 0;
        box.GetPaintManager().GetBackColor(&top, &bottom);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
        // Drawn in the built-in dark style, both ends stay dark under the light text.
        const QImage shown = W(&box)->grab().toImage();
        // Samples the middle column 8 pixels from the top and 8 from the bottom. The limit is the
        // same for every row of the table, so what is drawn must stay dark even when GetBackColor
        // reports the other pair.
        for (int y : {8, shown.height() - 8})
            EXPECT_LT(shown.pixelColor(shown.width() / 2, y).lightnessF(), 0.3) << "row " << y;
    }
}

// ---- wait dialog ----------------------------------------------------------------------------------------

TEST_F(DialogsTest, WaitDialogSitsInTheMiddleOfItsParent) {
    // The parent spans 100 to 900 across and 100 to 700 down, so its centre is (500, 400). Half of
    // the 102 pixel dialog is 51, which gives 500 - 51 = 449 and 400 - 51 = 349.
    EXPECT_EQ(WaitDialogRect(Rect::FromSize(100, 100, 800, 600)), Rect::FromSize(449, 349, 102, 102));
    RecordingDialog parent;
    ASSERT_TRUE(parent.Create(nullptr, "Parent", kStylePopup, 0, Rect::FromSize(100, 100, 800, 600)));
    WaitDlg wait;
    ASSERT_TRUE(wait.Open(parent.GetSafeHwnd()));
    EXPECT_EQ(wait.GetWindowRect(), Rect::FromSize(449, 349, 102, 102));
    EXPECT_NE(wait.GetControlAs<CGifPicture>(WaitDlg::kIdAnimation), nullptr);
}

TEST_F(DialogsTest, WaitDialogEndedByAWorkerBeforeTheRun) {
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown());
    WaitDialogHost host;
    ASSERT_TRUE(host.Open(parent.GetSafeHwnd()));
    std::thread worker([&] { host.End(); }); // faster than the UI thread gets to the run
    // Joining here makes the order certain: End has finished before Run begins. Run must still see
    // that request and return kIdOk, otherwise the test would block.
    worker.join();
    EXPECT_EQ(host.Run(), kIdOk);
    EXPECT_FALSE(host.IsOpen());
    host.End(); // nothing open: nothing happens
}

TEST_F(DialogsTest, WaitDialogEndedByAWorkerDuringTheRun) {
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown());
    WaitDialogHost host;
    // Declared outside the action because the thread is started during the run and joined after
    // it; destroying a std::thread that is still joinable terminates the program.
    std::thread worker;
    bool wasModal = false;
    WhenModal([&](MDialog& running) {
        wasModal = running.IsModal();
        worker = std::thread([&] { host.End(); });
    });
    EXPECT_EQ(ShowWaitDialog(host, parent.GetSafeHwnd()), kIdOk);
    worker.join();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(host.IsOpen());
}

TEST_F(DialogsTest, ANewWaitDialogReplacesTheOldOne) {
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown());
    WaitDialogHost host;
    // Replaced before it ran: the first one is gone and the run shows the second.
    ASSERT_TRUE(host.Open(parent.GetSafeHwnd()));
    // No DestroyWindow or End comes between the two calls; the host itself has to drop the first
    // dialog.
    ASSERT_TRUE(host.Open(parent.GetSafeHwnd()));
    WhenModal([&](MDialog&) { host.End(); });
    EXPECT_EQ(host.Run(), kIdOk);

    // Replaced while it runs: the outer run ends with cancel, the inner one with the worker's end.
    int inner = -1;
    std::thread worker;
    // This action runs inside the outer dialog's loop, so the Run below nests in it. The inner run
    // returns first, then the action ends, and only then can the outer ShowWaitDialog return its
    // cancel.
    WhenModal([&](MDialog& outer) {
        ASSERT_TRUE(host.Open(parent.GetSafeHwnd()));
        // The outer dialog is kept as a pointer and only its address is compared, never followed,
        // since the dialog has already been replaced by the time this runs.
        WhenModal([&, outerDialog = &outer](MDialog& running) {
            EXPECT_NE(&running, outerDialog);
            worker = std::thread([&] { host.End(); });
        });
        inner = host.Run();
    });
    EXPECT_EQ(ShowWaitDialog(host, parent.GetSafeHwnd()), kIdCancel);
    worker.join();
    EXPECT_EQ(inner, kIdOk);
    EXPECT_FALSE(host.IsOpen());
}

// ---- download progress ----------------------------------------------------------------------------------

TEST_F(DialogsTest, ProgressFromTheWorkerAndNothingAfterTheRun) {
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown());
    UpdateProcessDlg progress;
    progress.SetPercent(10); // before the window exists: nothing to change, no harm
    ASSERT_TRUE(progress.Open(parent.GetSafeHwnd()));
    EXPECT_EQ(progress.GetClientRect(), (Rect{0, 0, 360, 140}));
    auto* bar = progress.GetControlAs<MProgress>(UpdateProcessDlg::kIdProgress);
    auto* status = progress.GetControlAs<MText>(UpdateProcessDlg::kIdStatus);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(bar->GetRangeMax(), 100);

    std::thread worker;
    WhenModal([&](MDialog&) {
        worker = std::thread([&] {
            for (int p = 0; p <= 40; p += 5)
                progress.SetPercent(p);
            progress.DoOK();
        });
    });
    EXPECT_EQ(progress.Run(), kIdOk);
    worker.join();
    EXPECT_EQ(bar->GetPos(), 40);
    EXPECT_EQ(status->GetTitle(), LanguageText("KB.DIALOG", 539) + ": 40%");

    progress.SetPercent(90); // a late message
    EXPECT_EQ(bar->GetPos(), 40);
    EXPECT_EQ(status->GetTitle(), LanguageText("KB.DIALOG", 539) + ": 40%");
    progress.DestroyWindow();
    progress.SetPercent(95); // after destruction too
}

// The user gives up with the Cancel button, Esc or the window's close button; at 100 % the
// dialog says the archive is in and being checked.
TEST_F(DialogsTest, ProgressDialogCancelsAndSaysWhenTheDownloadIsIn) {
    RecordingDialog parent;
    ASSERT_TRUE(parent.CreateShown());
    enum class Way { Button, Escape, Close };
    for (const auto& [name, way] :
         {std::pair{"Cancel button", Way::Button}, {"Esc", Way::Escape}, {"close button", Way::Close}}) {
        SCOPED_TRACE(name);
        UpdateProcessDlg progress;
        ASSERT_TRUE(progress.Open(parent.GetSafeHwnd()));
        auto* cancel = progress.GetControlAs<MButton>(UpdateProcessDlg::kIdCancel);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->GetTitle(), "Cancel");
        WhenModal([&, way = way](MDialog&) {
            progress.SetPercent(100);
            EXPECT_EQ(progress.GetControlAs<MText>(UpdateProcessDlg::kIdStatus)->GetTitle(),
                      "Download complete. Checking the update...");
            if (way == Way::Button)
                Click(cancel);
            else if (way == Way::Escape)
                QTest::keyClick(W(&progress), Qt::Key_Escape);
            else
                W(&progress)->close();
        });
        EXPECT_EQ(progress.Run(), kIdCancel);
        progress.DestroyWindow();
    }
}

// ---- information picture ---------------------------------------------------------------------------------

TEST_F(DialogsTest, InformationPictureCoversTheMainWindowWhileItRuns) {
    RecordingDialog main;
    main.build = [](RecordingDialog& d, const Rect& client) {
        auto* cover = dynamic_cast<CRoundArea*>(d.CreateArea("CRoundArea", frame::kIdCover, client));
        cover->SetVisible(false);
    };
    ASSERT_TRUE(main.CreateShown(1400, 788));
    MControl* cover = main.GetControl(frame::kIdCover);
    bool coveredWhileOpen = false;
    WhenModal([&](MDialog& info) {
        coveredWhileOpen = cover->IsVisible();
        EXPECT_EQ(info.GetWindowText(), LanguageText("KB.DIALOG", 8)) << "a window manager shows this title";
        EXPECT_EQ(info.GetClientRect(), (Rect{0, 0, 1400, 788}));
        EXPECT_EQ(info.GetControl(InfoPictureDlg::kIdPicture)->GetRect(), (Rect{42, 0, 1358, 788}));
        EXPECT_EQ(info.GetControl(InfoPictureDlg::kIdClose)->GetRect(), (Rect{1340, 30, 1368, 58}));
        EXPECT_EQ(info.GetControl(InfoPictureDlg::kIdClose)->GetTooltip(), LanguageText("KB.DIALOG", 1));
        Click(info.GetControl(InfoPictureDlg::kIdClose));
    });
    EXPECT_EQ(ShowInfoPicture(main), kIdCancel);
    EXPECT_TRUE(coveredWhileOpen);
    EXPECT_FALSE(cover->IsVisible());
}

} // namespace
} // namespace kivo::test
