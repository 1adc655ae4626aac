// Windows and dialogs: creation, posted window messages, modal runs, timers, destruction.

#include "ui/ToolkitTestSupport.h"

#include "ui/toolkit/Desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kivo::test {
namespace {

// ---- creation -------------------------------------------------------------------------------------

TEST(ToolkitWindow, CreateBuildsUiThenInitDialogOnceAndReportsClientRect) {
    // One dialog goes through the whole of Create here. The build callback runs inside that call,
    // so everything it captures, such as the order list, has to be declared before Create and
    // outlive it.
    RecordingDialog dlg;
    std::vector<std::string> order;
    dlg.build = [&](RecordingDialog& d, const Rect& client) {
        order.push_back("InitUI");
        // The callback is handed the client area with its origin at 0,0, which is what pages lay
        // their controls out against.
        EXPECT_EQ(client, (Rect{0, 0, 500, 260}));
        EXPECT_NE(d.CreateControl("MText", 31, {}, "title"), nullptr);
    };
    ASSERT_TRUE(dlg.Create(nullptr, "MessageBox", 0x96020000u, 0x80, {0, 0, 500, 260}));
    EXPECT_EQ(dlg.initDialogCalls, 1);
    ASSERT_FALSE(dlg.sizes.empty());
    // The first recorded layout already has the full size, so no page is laid out against an empty
    // or provisional area first.
    EXPECT_EQ(dlg.sizes.front(), (Rect{0, 0, 500, 260}));
    // Comparing the whole list, not just its first entry, also catches a second InitUI call.
    EXPECT_EQ(order, std::vector<std::string>{"InitUI"});
    EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, 500, 260}));
    EXPECT_EQ(dlg.GetWindowText(), "MessageBox");
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr);
    // The handle and the object must map back to each other, because other windows name their
    // parent by handle.
    EXPECT_EQ(MWindow::FromHandle(dlg.GetSafeHwnd()), &dlg);
    EXPECT_FALSE(dlg.IsVisible()) << "windows appear through ShowModal/ShowWindow, not Create";
    // The arguments would do for a fresh window. The refusal comes from the window that exists
    // already, and that one has to stay usable.
    EXPECT_FALSE(dlg.Create(nullptr, "again", 0, 0, {0, 0, 10, 10})) << "a window is created once";
}

TEST(ToolkitWindow, CenterWindowCentresOnTheParent) {
    RecordingDialog parent;
    // The parent spans 100..900 by 100..700, so its centre is (500, 400). A child of 102 by 102
    // centred there starts at about (449, 349).
    ASSERT_TRUE(parent.Create(nullptr, "Parent", kStylePopup, 0, {100, 100, 900, 700}));
    RecordingDialog child;
    ASSERT_TRUE(
        child.Create(parent.GetSafeHwnd(), "WaitDlg", kStylePopup, kExStyleToolWindow, {0, 0, 102, 102}));
    child.CenterWindow();
    const Rect p = parent.GetWindowRect(), c = child.GetWindowRect();
    EXPECT_EQ(c.Width(), 102);
    // The midpoints come from integer division and can lose half a unit on either side, hence the
    // tolerance of 1.
    EXPECT_NEAR((c.left + c.right) / 2, (p.left + p.right) / 2, 1);
    EXPECT_NEAR((c.top + c.bottom) / 2, (p.top + p.bottom) / 2, 1);
}

TEST(ToolkitWindow, ResizeCallsUISizeWithTheNewClientArea) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown(400, 300));
    // The rectangle holds edges, not a size: 610 - 10 gives the width 600 and 410 - 10 the height
    // 400.
    dlg.MoveWindow({10, 10, 610, 410});
    // The new size may arrive with a later event, so the test pumps until it shows up. Calling
    // back() needs a non-empty list, which holds because creating the window has already recorded
    // a layout.
    ASSERT_TRUE(PumpUntil([&] { return dlg.sizes.back() == Rect{0, 0, 600, 400}; }));
    EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, 600, 400}));
}

// ---- window messages --------------------------------------------------------------------------------

TEST(ToolkitWindow, MessagesPostedFromWorkersArriveInOrderOnTheUiThread) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    constexpr int kPerWorker = 2000;
    // Each worker posts under its own number, 1700, 1701 or 1702, so the receiving side can tell
    // from the message alone which thread sent it.
    constexpr std::uint32_t kFirstMessage = 1700;
    std::vector<std::thread> workers;
    for (std::uint32_t worker = 0; worker < 3; ++worker) {
        // The worker number is captured by value, since the loop variable changes while the
        // threads run. The dialog is shared by reference and must outlive the joins below.
        workers.emplace_back([&dlg, worker] {
            for (int i = 0; i < kPerWorker; ++i)
                ASSERT_TRUE(dlg.PostMessageW(kFirstMessage + worker, WParam(i), LParam(-i)));
        });
    }
    // The UI thread blocks here without handling events, so this works only while posting does not
    // wait for the UI thread. All 6000 messages are queued before the first is read.
    for (auto& t : workers)
        t.join();
    ASSERT_TRUE(PumpUntil([&] { return dlg.messages.size() == 3 * kPerWorker; }));

    // Holds the next expected index for each worker. Messages of different workers may interleave
    // freely, so order is checked per worker and not over the whole list.
    int next[3] = {0, 0, 0};
    for (const Message& m : dlg.messages) {
        ASSERT_TRUE(m.onUiThread);
        // The subtraction is unsigned: a number below 1700 wraps to a huge value, so the single
        // check against 3 rejects strays on both sides before the value is used as an index.
        const std::uint32_t worker = m.message - kFirstMessage;
        ASSERT_LT(worker, 3u);
        ASSERT_EQ(m.wparam, WParam(next[worker])) << "messages of one thread keep their order";
        // The second parameter counts downwards, which shows that negative values survive the trip
        // through the queue.
        ASSERT_EQ(m.lparam, LParam(-next[worker]));
        ++next[worker];
    }
}

TEST(ToolkitWindow, PostingToAWindowThatIsGoneFailsAndDropsPendingMessages) {
    RecordingDialog dlg;
    EXPECT_FALSE(dlg.PostMessageW(1690, 0, 0)) << "before Create";
    ASSERT_TRUE(dlg.CreateAt());
    // This post succeeds but is not handled yet, so it is still pending when the window goes. That
    // is the message that must be dropped.
    ASSERT_TRUE(dlg.PostMessageW(1690, 1, 2));
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(dlg.PostMessageW(1690, 3, 4));
    // Events are flushed in two ways, so a leftover delivery would have its chance to reach the
    // dialog before the list is checked.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dlg.messages.empty()) << "a destroyed window gets nothing";
    dlg.DestroyWindow(); // twice is fine
}

// ---- modal runs ---------------------------------------------------------------------------------------

TEST(ToolkitModal, EndedFromAnotherThread) {
    struct Case {
        const char* name;
        bool ok;
        int expected;
    } cases[] = {{"DoOK", true, kIdOk}, {"DoCancel", false, kIdCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog dlg;
        ASSERT_TRUE(dlg.CreateAt(360, 100));
        // Written by the worker and read by the test thread, hence atomic.
        std::atomic<bool> sawVisible{false};
        std::thread worker([&] {
            // A worker finishing its job: it sees the dialog running, then ends it.
            for (int i = 0; i < kWaitMs && !dlg.IsModal(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Read after the modal flag was seen, so a dialog that counts as running must also be
            // visible by then.
            sawVisible = dlg.IsVisible();
            if (c.ok)
                dlg.DoOK();
            else
                dlg.DoCancel();
        });
        // Blocks in the run while the worker waits for it to start. The worker's wait is bounded
        // and it asks for the end even after a timeout, so a missing modal flag shows up as a
        // failed check and not as a hang.
        const int result = dlg.ShowModal(kShowDefault);
        // The worker uses the dialog and the flag by reference. It has to finish before the checks
        // read them and before this pass of the loop destroys them.
        worker.join();
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(sawVisible.load());
        EXPECT_FALSE(dlg.IsVisible()) << "the window hides when the run ends";
        EXPECT_FALSE(dlg.IsModal());
    }
}

TEST(ToolkitModal, EndRequestedBeforeTheRunReturnsAtOnceAndLeavesNoStaleEnd) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    // The worker was faster than the UI thread: DoOK before ShowModal.
    std::thread([&] { dlg.DoOK(); }).join();
    EXPECT_EQ(dlg.ShowModal(kShowDefault), kIdOk);
    EXPECT_FALSE(dlg.IsVisible()) << "it never needed to show";

    // The end event of that early DoOK is still queued; it must not end the next run.
    std::atomic<bool> modal{false};
    // The second end request waits for the run to start, so it is a request made during a run,
    // unlike the early one above.
    std::thread worker([&] {
        for (int i = 0; i < kWaitMs && !dlg.IsModal(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        modal = true;
        dlg.DoOK();
    });
    EXPECT_EQ(dlg.ShowModal(kShowDefault), kIdOk);
    worker.join();
    EXPECT_TRUE(modal.load());
}

TEST(ToolkitModal, CloseRequestEndsWithCancelByDefault) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    // A zero timer fires from the event loop, and the next loop to turn is the one inside
    // ShowModal, so the close request arrives while the run is active.
    QTimer::singleShot(0, [&] { W(&dlg)->close(); });
    EXPECT_EQ(dlg.ShowModal(kShowNormal), kIdCancel);
    EXPECT_NE(dlg.GetSafeHwnd(), nullptr) << "closing ends the run; the window still exists";
}

TEST(ToolkitModal, NestedRunsEndInnerFirst) {
    RecordingDialog outer, inner;
    ASSERT_TRUE(outer.CreateAt());
    ASSERT_TRUE(
        inner.Create(outer.GetSafeHwnd(), "Inner", kStylePopup, kExStyleToolWindow, {0, 0, 200, 100}));
    // Starts at a value no run is expected to return, so a message handler that was not called
    // cannot pass for a result.
    int innerResult = -1;
    // Runs inside the outer dialog's loop. Starting the inner run from here stacks it on the outer
    // one, which cannot return until this handler does.
    outer.onMessage = [&](std::uint32_t) {
        // The ends must come from another thread, because this one is about to block in the inner
        // ShowModal.
        std::thread worker([&] {
            for (int i = 0; i < kWaitMs && !inner.IsModal(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            outer.DoCancel(); // asked first, takes effect after the inner run ends
            inner.DoOK();
        });
        innerResult = inner.ShowModal(kShowDefault);
        worker.join();
    };
    // Posted before the outer run starts, so it waits in the queue and is delivered once that run
    // handles events.
    ASSERT_TRUE(outer.PostMessageW(1694, 1, 0));
    EXPECT_EQ(outer.ShowModal(kShowDefault), kIdCancel);
    EXPECT_EQ(innerResult, kIdOk);
}

TEST(ToolkitModal, DestroyingTheWindowDuringItsRunEndsTheRun) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    dlg.onMessage = [&](std::uint32_t) {
        dlg.DestroyWindow();
    };
    ASSERT_TRUE(dlg.PostMessageW(1691, 0, 610));
    // No end code was given, so a run whose window disappears reports cancel, the same as a
    // dismissed dialog.
    EXPECT_EQ(dlg.ShowModal(kShowDefault), kIdCancel);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(ToolkitModal, ShowModalWithoutAWindowReturnsCancel) {
    RecordingDialog dlg;
    // There is no window to show and nothing that could end a run, so the call has to return at
    // once instead of entering a loop.
    EXPECT_EQ(dlg.ShowModal(kShowDefault), kIdCancel);
}

// ---- showing from other threads -------------------------------------------------------------------

TEST(ToolkitWindow, BringToFrontFromAnotherThreadShowsAHiddenOrMinimisedWindow) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    dlg.Hide();
    ASSERT_FALSE(dlg.IsVisible());
    // The thread is joined before any events are pumped, so BringToFront must not wait for the UI
    // thread. The effect is awaited separately on the next line.
    std::thread([&] { dlg.BringToFront(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return dlg.IsVisible(); }));

    dlg.Minimize();
    // Waiting for the minimised state first makes sure the second call has something to undo.
    ASSERT_TRUE(PumpUntil([&] { return dlg.IsMinimized(); }));
    std::thread([&] { dlg.BringToFront(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return !dlg.IsMinimized() && dlg.IsVisible(); }));
}

TEST(ToolkitWindow, EnableWindowFromAnotherThread) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    std::thread([&] { dlg.EnableWindow(false); }).join();
    // The dialog's own answer changes as soon as the call returns, while the Qt widget follows
    // when the UI thread handles events. Code that asks right after the call therefore sees the
    // new state.
    EXPECT_FALSE(dlg.IsWindowEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !W(&dlg)->isEnabled(); }));
    std::thread([&] { dlg.EnableWindow(true); }).join();
    ASSERT_TRUE(PumpUntil([&] { return W(&dlg)->isEnabled(); }));
}

// ---- timers -------------------------------------------------------------------------------------------

class TickingControl : public MControl {
public:
    std::atomic<int> ticks{0};

protected:
    void OnTimer() override { ++ticks; }
};

TEST(ToolkitTimer, TimersTickOnTheUiThreadAndStopWhenKilled) {
    ASSERT_TRUE(RegisterControlClass("TickingControl", [] { return std::make_unique<TickingControl>(); }));
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    auto* ticking = dlg.CreateControlAs<TickingControl>("TickingControl", 90, {0, 0, 10, 10});
    // A second control of the same class that does not call AddTimer. It shows that the main timer
    // reaches controls by request and not by class.
    auto* idle = dlg.CreateControlAs<TickingControl>("TickingControl", 91, {0, 0, 10, 10});
    ASSERT_TRUE(ticking && idle);
    ticking->AddTimer();

    // Timers are started from a worker on purpose, although their ticks are recorded through the
    // dialog on the UI thread.
    std::thread([&] {
        dlg.SetMTimer(5);    // the main timer: dialog id 0 and controls with AddTimer
        dlg.SetMTimer(7, 5); // an extra timer
    }).join();
    // The dialog records the id of every tick in one list, so counting an id tells the timers
    // apart.
    auto count = [&](int id) {
        return std::count(dlg.timerTicks.begin(), dlg.timerTicks.end(), id);
    };
    ASSERT_TRUE(PumpUntil([&] { return count(MDialog::kMainTimerId) >= 3 && count(7) >= 3; }));
    EXPECT_GE(ticking->ticks.load(), 3);
    EXPECT_EQ(idle->ticks.load(), 0) << "only controls that asked for the timer tick";

    dlg.KillMTimer(7);
    // Taken after the kill, so ticks that came earlier do not count against timer 7.
    const auto killedAt = count(7);
    const auto mainAt = count(MDialog::kMainTimerId);
    // Let the main timer run on a while: timer 7 must stay silent meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return count(MDialog::kMainTimerId) >= mainAt + 5; }));
    EXPECT_EQ(count(7), killedAt);
}

TEST(ToolkitTimer, ATimerCanStopItselfFromItsOwnTick) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    // This override counts for itself and does not call the base, so its ticks do not show up in
    // timerTicks.
    struct SelfStopping : RecordingDialog {
        int ticks = 0;
        void OnTimer(int id) override {
            ++ticks;
            KillMTimer(id);
        }
    } selfStopping;
    ASSERT_TRUE(selfStopping.CreateAt());
    selfStopping.SetMTimer(3, 1);
    dlg.SetMTimer(1, 1); // a clock for waiting
    // Ten ticks of the other dialog's timer give the stopped one time to fire again if the kill
    // had not worked. Waiting for its own second tick could not show that.
    ASSERT_TRUE(PumpUntil([&] { return dlg.timerTicks.size() >= 10; }));
    EXPECT_EQ(selfStopping.ticks, 1);
}

// ---- destruction --------------------------------------------------------------------------------------

TEST(ToolkitWindow, ADialogDestroyedFromItsOwnButtonHandlerDoesNotCrash) {
    RecordingDialog dlg;
    dlg.build = [](RecordingDialog& d, const Rect&) {
        d.CreateControl("MButton", 33, {10, 10, 110, 46}, "OK");
    };
    ASSERT_TRUE(dlg.CreateShown());
    // The handler destroys the dialog while the button's click is still being processed further up
    // the call stack, so that code returns into a control whose dialog is gone.
    dlg.onNotify = [&](int, int) {
        dlg.DestroyWindow();
    };
    Click(dlg.GetControl(33));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg.GetControl(33), nullptr);
    // The widgets go away at the next event loop turn; nothing may touch the old control.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Outside a running loop Qt leaves deferred deletes pending in processEvents, which is why
    // they are requested by type first. This turn then delivers whatever else is queued.
    QCoreApplication::processEvents();
}

TEST(ToolkitWindow, DestroyingADialogDropsQueuedControlUpdates) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    auto* text = dlg.CreateControlAs<MText>("MText", 31, {0, 0, 100, 20});
    ASSERT_NE(text, nullptr);
    // The thread is joined before the dialog is destroyed, so it does not use the control after
    // its end. What remains are the updates it queued.
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            text->SetTitle("t" + std::to_string(i)); // queued applies pending for the UI thread
    }).join();
    dlg.DestroyWindow();
    QCoreApplication::processEvents(); // must not touch the destroyed control
    SUCCEED();
}

// ---- desktop services ---------------------------------------------------------------------------------

TEST(ToolkitDesktop, FileFiltersInTheProgramsFormsBecomeQtFilters) {
    // Semicolons between patterns become spaces, and name and pattern pairs split by bars become
    // entries joined with two semicolons. "XML (*.xml)|*.xml" keeps its one pair of brackets,
    // because the name already shows the pattern.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Image Files (*.jpg;*.jpeg;*.png)", "Image Files (*.jpg *.jpeg *.png)"},
        {"Image Files (*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.mp4)",
         "Image Files (*.gif *.jpg *.jpeg *.png *.bmp *.mp4)"},
        {"Key sets|*.xml|All files|*.*||", "Key sets (*.xml);;All files (*.*)"},
        {"XML (*.xml)|*.xml", "XML (*.xml)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(QtFileFilter(c.in), c.out);
    }
}

// A captured click comes in device pixels; controls are placed in screen coordinates. On a
// scaled desktop they differ, and a click on the stop button was not seen as one.
TEST(ToolkitDesktop, DevicePixelsMapToScreenCoordinatesPerScreen) {
    const std::vector<ScreenScale> single = {{{0, 0, 1920, 1080}, 1.0}};
    // The rectangle is in screen coordinates and the scale says how many device pixels one unit
    // takes, so this screen covers 2560 by 1440 pixels.
    const std::vector<ScreenScale> doubled = {{{0, 0, 1280, 720}, 2.0}};
    // A plain screen on the left, a doubled one right of it (1280 × 720 on 2560 × 1440 pixels).
    const std::vector<ScreenScale> mixed = {{{0, 0, 1920, 1080}, 1.0}, {{1920, 0, 3200, 720}, 2.0}};
    // 1536 × 1.25 = 1920 and 864 × 1.25 = 1080, so device x 1000 becomes 800.
    const std::vector<ScreenScale> fractional = {{{0, 0, 1536, 864}, 1.25}};
    struct Case {
        const char* name;
        const std::vector<ScreenScale>* screens;
        Point device, expected;
    };
    // The offset from a screen's origin is divided by its scale, rounding down: 301 / 2 gives 150.
    // On the mixed desktop device x 2120 lies 200 pixels into the second screen, so it becomes
    // 1920 + 100. A point on no screen comes back unchanged.
    const Case cases[] = {
        {"unscaled", &single, {700, 300}, {700, 300}},
        {"doubled", &doubled, {700, 301}, {350, 150}},
        {"doubled, last pixel", &doubled, {2559, 1439}, {1279, 719}},
        {"mixed, first screen", &mixed, {1919, 10}, {1919, 10}},
        {"mixed, second screen", &mixed, {1920 + 200, 100}, {1920 + 100, 50}},
        {"mixed, second screen's far corner", &mixed, {1920 + 2559, 1439}, {1920 + 1279, 719}},
        {"fractional", &fractional, {1000, 500}, {800, 400}},
        {"on no screen", &single, {-5, 4000}, {-5, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point at = ScreenFromDevicePixels(c.device, *c.screens);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST(ToolkitDesktop, WithoutANotificationAreaTheTrayIconReportsFailure) {
    // Qt's offscreen platform (like Xvfb) has no notification area: the program must cope.
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateAt());
    TrayIcon tray(&dlg, 1690, 109);
    EXPECT_FALSE(TrayIcon::IsAvailable());
    EXPECT_FALSE(tray.Add("DeviceDriver.ico", "KIVO HUB"));
    EXPECT_FALSE(tray.IsShown());
    // Removing an icon that was not added must do no harm, so callers need not remember whether
    // Add worked.
    tray.Remove();
    dlg.SetWindowIcon("DeviceDriver.ico"); // missing: the built-in icon
    EXPECT_FALSE(W(&dlg)->windowIcon().isNull());
}

TEST(ToolkitDesktop, TheXEmbedTraysMenuHasTheEntriesTheDesktopMenuWouldHave) {
    // Where no StatusNotifier panel runs, a right click shows the same menu as a popup.
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.CreateShown());
    // The last argument is the message number under which menu choices come back to the dialog, as
    // checked at the end.
    TrayIcon tray(&dlg, 1690, 109, 0x0111);
    EXPECT_FALSE(tray.ShowMenu({10, 10})) << "no entries yet";
    using Kind = TrayMenuItem::Kind;
    // Each entry has an id, a kind, a text and a checked state. The id is what a choice reports.
    tray.SetMenu({{120, Kind::Action, "Show window", false},
                  {121, Kind::Info, "KIVO K87 - USB cable - 57 %", false},
                  {122, Kind::Separator, "", false},
                  {130, Kind::Radio, "Profile 1", false},
                  {131, Kind::Radio, "Games", true},
                  {100, Kind::Action, "Exit", false}});
    ASSERT_TRUE(tray.ShowMenu({10, 10}));
    // The popup is looked up among the children of the dialog's widget, so it has to be created
    // with that widget as its parent.
    QMenu* popup = W(&dlg)->findChild<QMenu*>();
    ASSERT_NE(popup, nullptr);
    const QList<QAction*> actions = popup->actions();
    // Must hold before the loop below indexes the list. The separator counts as an entry too.
    ASSERT_EQ(actions.size(), 6);
    struct Row {
        const char* text;
        bool separator, enabled, checkable, checked;
    };
    // Same order as the entries set above. An Info line is shown disabled, and a Radio line is
    // checkable whether or not it is the chosen one.
    const Row rows[] = {
        {"Show window", false, true, false, false}, {"KIVO K87 - USB cable - 57 %", false, false, false, false},
        {"", true, true, false, false},             {"Profile 1", false, true, true, false},
        {"Games", false, true, true, true},         {"Exit", false, true, false, false},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(actions[i]->isSeparator(), rows[i].separator);
        // For a separator only its kind matters, so the remaining columns of its row are not
        // compared.
        if (rows[i].separator)
            continue;
        EXPECT_EQ(actions[i]->text().toStdString(), rows[i].text);
        EXPECT_EQ(actions[i]->isEnabled(), rows[i].enabled);
        EXPECT_EQ(actions[i]->isCheckable(), rows[i].checkable);
        EXPECT_EQ(actions[i]->isChecked(), rows[i].checked);
    }
    // Index 3 is "Profile 1", counting the separator at index 2, so the message must carry its id
    // 130 and not its position.
    actions[3]->trigger();
    // The choice reaches the dialog as a window message, which may still be queued when trigger
    // returns.
    ASSERT_TRUE(PumpUntil([&] { return !dlg.messages.empty(); }));
    EXPECT_EQ(dlg.messages[0].message, 0x0111u);
    EXPECT_EQ(dlg.messages[0].wparam, WParam(130));
}

} // namespace
} // namespace kivo::test
