// The screen upload's dialog on Qt's offscreen platform: what its status line, bar and button
// show as the progress comes, when the upload is done, and when the user cancels.
#include "pages/screen/LEDWaitDlg2.h"
#include "ui/toolkit/Controls.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace kivo {
namespace {

LEDWaitDlg2::Texts Texts() {
    return {"Upload Animation", "Uploading:", "Done.", "Cancelling…", "Cancel", "Close"};
}

TEST(UploadDialogTest, ProgressStartsAtOneNeverFallsBackAndReachesHundredOnlyWhenDone) {
    LEDWaitDlg2 dialog(Texts(), {}, 60000);
    ASSERT_TRUE(dialog.Open(nullptr));
    struct Step {
        const char* name;
        int reported; // by the worker; -1: the upload is done
        int shown;
    };
    const Step steps[] = {
        {"opened", 1, 1},
        {"no byte counts yet", 0, 1},
        {"a slice", 7, 7},
        {"an older report", 5, 7},
        {"all bytes sent, not committed", 100, 99},
        {"committed", -1, 100},
        {"a late report", 40, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.reported < 0)
            dialog.ShowDone();
        else
            dialog.SetProgress(step.reported);
        EXPECT_EQ(dialog.Progress(), step.shown);
        auto* bar = dialog.GetControlAs<MProgress>(LEDWaitDlg2::kIdProgress);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetPos(), step.shown);
        auto* status = dialog.GetControlAs<MText>(LEDWaitDlg2::kIdStatus);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->GetTitle(), step.reported < 0 || step.shown == 100
                                          ? std::string("Done.")
                                          : "Uploading: " + std::to_string(step.shown) + "%");
    }
    EXPECT_EQ(dialog.GetControlAs<MButton>(LEDWaitDlg2::kIdButton)->GetTitle(), "Close");
    dialog.Cancel(); // Close, once done
    EXPECT_EQ(dialog.ShowModal(kShowHide), kIdOk);
    dialog.DestroyWindow();
}

TEST(UploadDialogTest, CancelAsksOnceAndWaitsForTheWorker) {
    int asked = 0;
    LEDWaitDlg2 dialog(Texts(), [&] { ++asked; });
    ASSERT_TRUE(dialog.Open(nullptr));
    dialog.SetProgress(30);
    dialog.Cancel();
    dialog.Cancel(); // a second click, or Esc after the click
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog.CurrentPhase(), LEDWaitDlg2::Phase::Cancelling);
    EXPECT_EQ(dialog.Status(), "Cancelling…");
    EXPECT_FALSE(dialog.GetControlAs<MButton>(LEDWaitDlg2::kIdButton)->IsEnabled());
    dialog.SetProgress(60);
    EXPECT_EQ(dialog.Progress(), 30) << "the slice in flight moves nothing any more";
    // Cancel did not end the dialog: the worker does, once the upload has stopped.
    QTimer::singleShot(5, [&] { dialog.EndModal(kIdOk); });
    EXPECT_EQ(dialog.ShowModal(kShowHide), kIdOk);
    dialog.DestroyWindow();
}

} // namespace
} // namespace kivo
