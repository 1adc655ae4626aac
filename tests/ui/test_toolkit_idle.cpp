// A window at rest runs no timer: controls that asked for the main timer tick only while they
// are on screen, and GIFs play only then.

#include "ui/ToolkitTestSupport.h"

#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <QMovie>
#include <QTimer>

#include <atomic>
#include <functional>

namespace kivo::test {
namespace {

// Counts its OnTimer calls, so the tests can wait for a number of ticks rather than for a stretch
// of time.
class TickingControl : public MControl {
public:
    // Nothing resets this count. A test that wants fresh ticks saves the value first and waits for
    // it to grow.
    std::atomic<int> ticks{0};

protected:
    void OnTimer() override { ++ticks; }
};

// A control content with a tick every 40 ms.
class SlowTickingControl : public TickingControl {
protected:
    // The pace test compares the window's timer interval with exactly 40, so the two numbers must
    // change together.
    int TickIntervalMs() const override { return 40; }
};

// Each test that needs these classes calls this first. A class already registered is left alone,
// so repeated calls in one process still return true; false means one of the two could not be
// registered.
bool RegisterTicking() {
    return (IsControlClassRegistered("IdleTickingControl") ||
            RegisterControlClass("IdleTickingControl", [] { return std::make_unique<TickingControl>(); })) &&
           (IsControlClassRegistered("IdleSlowTickingControl") ||
            RegisterControlClass("IdleSlowTickingControl",
                                 [] { return std::make_unique<SlowTickingControl>(); }));
}

// The interval of the window's running timer, 0 when none runs.
int ClockInterval(const MDialog& dlg) {
    // The search takes in nested children and stops at the first active timer, so the result is
    // only meaningful while a single timer runs in the window.
    for (const QTimer* timer : W(&dlg)->findChildren<QTimer*>())
        if (timer->isActive())
            return timer->interval();
    return 0;
}

// Any Qt timer running in the window (the dialog's clock, a spinner) or a GIF movie playing.
bool AnythingTicks(const MDialog& dlg) {
    // A timer object that exists but is stopped counts as rest; only active ones matter.
    for (const QTimer* timer : W(&dlg)->findChildren<QTimer*>())
        if (timer->isActive())
            return true;
    // Movies are judged by their state, so a paused one counts as rest just like a stopped one.
    for (const QMovie* movie : W(&dlg)->findChildren<QMovie*>())
        if (movie->state() == QMovie::Running)
            return true;
    return false;
}

// Ways a control leaves the screen and comes back.
struct Away {
    const char* name;
    // Both get the dialog, the control and the layout that holds it, and each row uses the one it
    // needs. Since the rows run one after another on the same window, back must fully undo leave
    // or the next row starts off screen.
    std::function<void(MDialog&, MControl&, MControl&layout)> leave, back;
};

const Away kAways[] = {
    {"control hidden", [](MDialog&, MControl& c, MControl&) { c.SetVisible(false); },
     [](MDialog&, MControl& c, MControl&) {
         c.SetVisible(true);
     }},
    {"its layout hidden", [](MDialog&, MControl&, MControl& layout) { layout.SetVisible(false); },
     [](MDialog&, MControl&, MControl& layout) {
         layout.SetVisible(true);
     }},
    {"window minimised", [](MDialog& d, MControl&, MControl&) { d.Minimize(); },
     [](MDialog& d, MControl&, MControl&) {
         d.BringToFront();
     }},
    {"window hidden", [](MDialog& d, MControl&, MControl&) { d.ShowWindow(kShowHide); },
     [](MDialog& d, MControl&, MControl&) {
         d.ShowWindow(kShowNormal);
     }},
};

// Takes one control through every row of kAways and checks both halves each time: the window comes
// to rest, then ticks resume without a second AddTimer.
TEST(ToolkitIdle, TimerControlsTickOnlyWhileOnScreen) {
    ASSERT_TRUE(RegisterTicking());
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* layout = dlg.CreateControlAs<MTabLayout>("MTabLayout", 69, {0, 0, 480, 320});
    ASSERT_NE(layout, nullptr);
    auto* ticking =
        dynamic_cast<TickingControl*>(layout->CreateControl("IdleTickingControl", 90, {0, 0, 10, 10}));
    ASSERT_NE(ticking, nullptr);
    // Nothing asked for ticks yet: no timer at all.
    QCoreApplication::processEvents();
    EXPECT_FALSE(AnythingTicks(dlg));

    ticking->AddTimer();
    ASSERT_TRUE(PumpUntil([&] { return ticking->ticks >= 3; }));
    for (const Away& away : kAways) {
        SCOPED_TRACE(away.name);
        away.leave(dlg, *ticking, *layout);
        ASSERT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
        // Read only once the window is at rest, so earlier ticks can't satisfy the wait below.
        // Stopped at 7, for example, the control must reach 10.
        const int stopped = ticking->ticks;
        away.back(dlg, *ticking, *layout);
        ASSERT_TRUE(PumpUntil([&] { return ticking->ticks >= stopped + 3; }));
    }
    // The last row has put the control back on screen, so here it is the withdrawn request that
    // stops the clock, not visibility.
    ticking->RemoveTimer();
    EXPECT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
}

TEST(ToolkitIdle, ADialogsOwnMainTimerStillTicksItsShownControls) {
    ASSERT_TRUE(RegisterTicking());
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* shown = dlg.CreateControlAs<TickingControl>("IdleTickingControl", 90, {0, 0, 10, 10});
    auto* hidden = dlg.CreateControlAs<TickingControl>("IdleTickingControl", 91, {0, 0, 10, 10});
    ASSERT_TRUE(shown && hidden);
    shown->AddTimer();
    hidden->AddTimer();
    // Hidden before the first pump, which is why the test can demand exactly 0 ticks from it
    // later.
    hidden->SetVisible(false);
    dlg.SetMTimer(5);
    dlg.Minimize(); // the dialog asked for its clock: it keeps it
    // Counts only the entries with the main timer's id among the ticks the dialog recorded.
    auto mainTicks = [&] {
        return std::count(dlg.timerTicks.begin(), dlg.timerTicks.end(), MDialog::kMainTimerId);
    };
    // One clock has to serve both: the dialog's own timer ticks and the OnTimer calls of its shown
    // control, even while minimised.
    ASSERT_TRUE(PumpUntil([&] { return mainTicks() >= 5 && shown->ticks >= 5; }));
    EXPECT_EQ(hidden->ticks, 0);
    // Neither control has withdrawn its request, but the window is still minimised, so with the
    // dialog's own timer gone nothing may keep the clock running.
    dlg.KillMTimer(MDialog::kMainTimerId);
    EXPECT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
}

TEST(ToolkitIdle, TheClockKeepsThePaceOfTheFastestShownControl) {
    ASSERT_TRUE(RegisterTicking());
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    auto* slow = dlg.CreateControlAs<TickingControl>("IdleSlowTickingControl", 90, {0, 0, 10, 10});
    auto* fast = dlg.CreateControlAs<TickingControl>("IdleTickingControl", 91, {0, 0, 10, 10});
    ASSERT_TRUE(slow && fast);
    slow->AddTimer();
    ASSERT_TRUE(PumpUntil([&] { return slow->ticks >= 2; }));
    EXPECT_EQ(ClockInterval(dlg), 40);

    fast->AddTimer();
    ASSERT_TRUE(PumpUntil([&] { return fast->ticks >= 2; }));
    // This control doesn't override TickIntervalMs, so the default interval must win over the slow
    // control's 40 while both are shown.
    EXPECT_EQ(ClockInterval(dlg), MControl::kDefaultTickMs);

    // The fast one leaves the screen: the clock slows down again on its next tick.
    fast->SetVisible(false);
    const int ticks = slow->ticks;
    // Waits for two ticks because the first may still come at the old pace and is the one that
    // slows the clock. With 5 ticks saved, the interval is read at 7 or later.
    ASSERT_TRUE(PumpUntil([&] { return slow->ticks >= ticks + 2; }));
    EXPECT_EQ(ClockInterval(dlg), 40);

    // Both controls are now hidden with their requests still in place, so visibility alone must
    // stop the clock.
    slow->SetVisible(false);
    EXPECT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
}

TEST(ToolkitIdle, GifsPlayOnlyWhileOnScreen) {
    TempEnv folder;
    // Two frames of 2 x 2 pixels, 50 ms each, looping.
    const unsigned char kAnimation[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45,
        0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x2c, 0x00,
        0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x21, 0xf9, 0x04,
        0x00, 0x05, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00,
        0x00, 0xff, 0x00, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3b};
    // The length is passed explicitly because the data contains zero bytes, which would otherwise
    // end the string early.
    const auto gifPath = WriteFile(folder.Root() / "anim.gif",
                                   std::string(reinterpret_cast<const char*>(kAnimation), sizeof kAnimation));
    struct Row {
        const char* name;
        std::string file;
    };
    // The second file is never written, so that row covers the spinner, which AnythingTicks
    // notices by its timer rather than by a movie.
    const Row rows[] = {
        {"a GIF movie", gifPath.string()},
        {"the spinner of a missing loading animation", "missing-loading.gif"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDialog dlg;
        ASSERT_TRUE(dlg.CreateShown());
        auto* layout = dlg.CreateControlAs<MTabLayout>("MTabLayout", 69, {0, 0, 480, 320});
        ASSERT_NE(layout, nullptr);
        auto* gif = dynamic_cast<CGifPicture*>(
            layout->CreateControl("CGifPicture", 31, {10, 10, 110, 110}, row.file));
        ASSERT_NE(gif, nullptr);
        gif->AddTimer(); // as the frame does; the movie keeps its own time
        gif->Play();
        ASSERT_TRUE(PumpUntil([&] { return AnythingTicks(dlg); }));
        for (const Away& away : kAways) {
            SCOPED_TRACE(away.name);
            away.leave(dlg, *gif, *layout);
            // The control has also asked for the main timer, so rest here means that clock has
            // stopped as well as the animation.
            ASSERT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
            away.back(dlg, *gif, *layout);
            // Play isn't called again: coming back on screen must restart the animation by itself.
            ASSERT_TRUE(PumpUntil([&] { return AnythingTicks(dlg); }));
        }
        // The control is on screen and keeps its timer request, yet Stop alone must bring the
        // window to rest.
        gif->Stop();
        EXPECT_TRUE(PumpUntil([&] { return !AnythingTicks(dlg); }));
    }
}

} // namespace
} // namespace kivo::test
