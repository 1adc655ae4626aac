// The device worker's thread, command queue, dispatch rules and idle schedule.
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "device/SimFixture.h"
#include "device/protocol/InfoProtocol.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using Clock = CThreadBasic::Clock;
using std::chrono::milliseconds;

// Waits for a condition another thread brings about; false after a generous deadline.
template <class Predicate> bool WaitFor(Predicate predicate) {
    // The 20 seconds only limit how long a failing test hangs; a condition that comes true is
    // noticed at the next poll, about a millisecond later.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Keeps the names of the host calls in the order they came. The lock is there because the worker's
// thread adds entries while the test's thread reads them.
class RecordingHost : public WorkerHost {
public:
    void CloseWaitDialog() override { Note("wait"); }
    void CloseUpdateDialog() override { Note("update"); }
    void EnableMainWindow() override { Note("enable"); }
    void ShowMainWindow() override { Note("show"); }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> Calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }
    void Note(const std::string& call) {
        std::lock_guard guard(lock_);
        calls_.push_back(call);
    }

private:
    std::mutex lock_;
    std::vector<std::string> calls_;
};

// A worker stepped by hand (no thread, a hand-moved clock) with recording operations, over
// the virtual keyboards.
class WorkerTable : public test::SimFixture {
protected:
    WorkerTable() : worker(context, manager, host) {
        // Pauses are noted and not slept, so tests can check their length without taking the time.
        worker.SetSleeper([this](int ms) { workerSleeps.push_back(ms); });
        // The worker reads the fixture's clock afresh on each call; time stands still until a test
        // moves it.
        worker.SetClock([this] { return now; });
    }
    // Registers `command` so that running it records its id.
    void Record(int command, DeviceWorker::Gate gate, DeviceWorker::After after = DeviceWorker::After::None) {
        worker.SetOperation(
            command, gate, [this, command] { ran.push_back(command); }, after);
    }
    void Queue(std::initializer_list<int> commands) {
        for (int command : commands)
            context.queue.Enqueue(command);
    }
    // One body per period, as the thread calls it while commands are queued.
    void RunUntilEmpty() {
        // Commands are paced one period apart, so the clock must move between calls. The limit of
        // 20 calls ends the loop if a command is never taken, and the caller's check for an empty
        // queue then fails.
        for (int i = 0; i < 20 && !context.queue.Empty(); ++i) {
            worker.RunBody();
            now += milliseconds(CThreadBasic::kDefaultPeriodMs);
        }
    }

    // Runs the body `count` times, `stepMs` apart on the worker's clock.
    void RunBodies(int count, int stepMs) {
        for (int i = 0; i < count; ++i) {
            // The first call runs at the current time and the clock moves after each one, so on
            // return it stands one step past the last call.
            worker.RunBody();
            now += milliseconds(stepMs);
        }
    }
    void PlugReceiver() {
        PlugNew(101, kLinkReceiver);
        // The manager has to rebuild its list before the new receiver counts; the availability
        // flag is separate and set by hand.
        manager.RebuildDeviceList();
        context.deviceAvailable = true;
    }

    AppContext context;
    RecordingHost host;
    DeviceWorker worker;
    // An hour past the epoch keeps real times apart from the default time point, which WokenDue
    // returns to mean "at once".
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::vector<int> ran;
    std::vector<int> workerSleeps;
};

TEST_F(WorkerTable, QueueSemantics) {
    struct Row {
        const char* name;
        bool available, online;
        std::vector<int> queued;
        std::vector<int> expected;
    };
    // Each row gives the two connection flags, the commands queued and those expected to run. A
    // gated command needs both flags; an ungated one needs neither.
    const Row rows[] = {
        {"gated commands dropped while offline",
         true,
         false,
         {cmd::kWriteKeys, cmd::kWriteSystemSettings},
         {}},
        {"gated commands dropped without a device",
         false,
         true,
         {cmd::kWriteKeys, cmd::kWriteSystemSettings},
         {}},
        {"writes run before the rebuild",
         true,
         true,
         {cmd::kWriteSystemSettings, cmd::kWriteSystemSettings, cmd::kDeviceArrived},
         {cmd::kWriteSystemSettings, cmd::kWriteSystemSettings, cmd::kDeviceArrived}},
        {"a rebuild drops what follows it",
         true,
         true,
         {cmd::kDeviceArrived, cmd::kWriteSystemSettings},
         {cmd::kDeviceArrived}},
        {"unconditional commands run offline",
         false,
         false,
         {cmd::kFirstStart, cmd::kWriteKeys, cmd::kUpdateCheck, cmd::kModelChosen},
         {cmd::kFirstStart, cmd::kUpdateCheck, cmd::kModelChosen}},
        {"the update download runs once", true, true, {cmd::kUpdateDownload}, {cmd::kUpdateDownload}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ran.clear();
        // One worker and one queue serve all rows, so what a row left behind is cleared before the
        // next.
        context.queue.Clear();
        context.deviceAvailable = row.available;
        context.keyboardOnline = row.online;
        for (int command : {cmd::kFirstStart, cmd::kDeviceArrived, cmd::kDeviceRemoved, cmd::kModelChosen,
                            cmd::kUpdateCheck, cmd::kUpdateDownload})
            Record(command, DeviceWorker::Gate::Always);
        for (int command : {cmd::kWriteKeys, cmd::kWriteSystemSettings})
            Record(command, DeviceWorker::Gate::Online);
        // The rebuild commands empty the queue, as the connection state does.
        worker.SetOperation(cmd::kDeviceArrived, DeviceWorker::Gate::Always, [this] {
            // Replaces the plain recorder registered for this command in the loop above, so it
            // must come after that loop. With the arrival queued ahead of a settings write, the
            // arrival is recorded, the queue is emptied and the write is never taken.
            ran.push_back(cmd::kDeviceArrived);
            context.queue.Clear();
        });
        for (int command : row.queued)
            context.queue.Enqueue(command);
        RunUntilEmpty();
        EXPECT_EQ(ran, row.expected);
        // Holds for the offline rows too: a gated command is taken and dropped, not kept until the
        // keyboard returns.
        EXPECT_TRUE(context.queue.Empty());
    }
}

TEST_F(WorkerTable, OneCommandPerBodyCall) {
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Record(cmd::kWriteSystemSettings, DeviceWorker::Gate::Online);
    // The same command twice: Enqueue does not merge duplicates, so one call must leave exactly
    // one behind.
    Queue({17, 17});
    worker.RunBody();
    EXPECT_EQ(ran, std::vector<int>{cmd::kWriteSystemSettings});
    EXPECT_EQ(context.queue.Size(), 1u);
}

TEST_F(WorkerTable, CommandWithoutOperationOnlyCounts) {
    // 10 has no operation: taking it marks that streams must reopen their transaction, but
    // only while the keyboard can be talked to.
    Queue({10});
    worker.RunBody();
    // The command was taken while offline, yet the flag stays down.
    EXPECT_FALSE(context.streamBeginNeeded);
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Queue({10});
    // Commands keep one period between them, so without this step the second one would not be due
    // yet.
    now += milliseconds(CThreadBasic::kDefaultPeriodMs);
    worker.RunBody();
    EXPECT_TRUE(context.queue.Empty());
    EXPECT_TRUE(context.streamBeginNeeded);
}

TEST_F(WorkerTable, StepsAfterAnOperation) {
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Record(cmd::kWriteKeys, DeviceWorker::Gate::Online, DeviceWorker::After::CloseWaitDialog);
    Record(cmd::kResetKeyboard, DeviceWorker::Gate::Online, DeviceWorker::After::EnableAndCloseWait);
    Record(cmd::kUpdateDownload, DeviceWorker::Gate::Always, DeviceWorker::After::CloseUpdateDialog);
    // Three commands, one for each kind of closing step.
    Queue({9, 22, 31});
    RunUntilEmpty();
    EXPECT_EQ(ran, (std::vector<int>{cmd::kWriteKeys, cmd::kResetKeyboard, cmd::kUpdateDownload}));
    // The reset accounts for two entries, "enable" before "wait": the main window is usable again
    // before the dialog over it closes.
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"wait", "enable", "wait", "update"}));
    // Four pauses of 100 ms go with the four host calls; the recording sleeper keeps them from
    // costing 0.4 s.
    EXPECT_EQ(workerSleeps, (std::vector<int>{100, 100, 100, 100}));
}

TEST_F(WorkerTable, PausedBodyDoesNothing) {
    context.paused = true;
    // With a device present, the pause is the one thing that can hold back the idle step.
    context.deviceAvailable = true;
    int idle = 0;
    worker.AddIdleStep([&idle] { ++idle; });
    // Queued before its operation is registered, which works because the operation is looked up
    // when the command is taken.
    Queue({1});
    Record(cmd::kFirstStart, DeviceWorker::Gate::Always);
    worker.RunBody();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(idle, 0);
    // Unlike an offline gate, a pause keeps the command in the queue, and it runs on the first
    // call after the resume.
    EXPECT_EQ(context.queue.Size(), 1u);
    context.paused = false;
    worker.RunBody();
    EXPECT_EQ(ran, std::vector<int>{cmd::kFirstStart});
}

TEST_F(WorkerTable, IdleWorkNeedsADeviceAndThePollAnEmptyQueue) {
    std::vector<std::string> idle;
    worker.AddIdleStep([&idle] { idle.push_back("stream"); });
    worker.SetReceiverPoll([&idle] { idle.push_back("poll"); });
    // No device yet, so neither the step nor the poll may run.
    worker.RunBody();
    EXPECT_TRUE(idle.empty());
    PlugReceiver(); // a device, and a receiver to poll
    Record(30, DeviceWorker::Gate::Always);
    Queue({30});
    worker.RunBody(); // the stream keeps its beat; the command takes the poll's place
    EXPECT_EQ(idle, (std::vector<std::string>{"stream"}));
    EXPECT_EQ(ran, std::vector<int>{30});
    // The clock has not moved, so the stream step is not due a second time, while the poll may run
    // now that the queue is empty.
    worker.RunBody();
    EXPECT_EQ(idle, (std::vector<std::string>{"stream", "poll"}));
}

TEST_F(WorkerTable, WaitsForTheFirmwareToolThenRebuilds) {
    // A program that ends at once with success stands in for the tool.
    const int pid = SpawnProcess("/bin/true");
    ASSERT_GT(pid, 0);
    context.waitedProcess = pid;
    Queue({17});
    worker.RunBody();
    // Zero means there is no tool left to wait for. The same call also brings the main window
    // back.
    EXPECT_EQ(context.waitedProcess, 0);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"show"});
    int first = 0, second = 0;
    ASSERT_TRUE(context.queue.TakeFront(first));
    ASSERT_TRUE(context.queue.TakeFront(second));
    // The call that waited did not take the queued 17; it added 2 behind it, so the earlier
    // command still goes first.
    EXPECT_EQ(first, 17);
    EXPECT_EQ(second, 2);
}

TEST_F(WorkerTable, NextDueFollowsWhatThereIsToDo) {
    const Clock::time_point onePeriod = now + milliseconds(CThreadBasic::kDefaultPeriodMs);
    struct Row {
        const char* name;
        bool available, paused, stepWanted;
        std::vector<int> queued;
        int waitedProcess;
        Clock::time_point expected;
    };
    // The rows rank what decides the next call: a pause outweighs queued commands and wanted
    // steps, a wanted step counts only with a device, and a queued command counts even without
    // one. The process id 4242 is merely nonzero, since NextDue starts and waits for nothing; it
    // asks for a look one period later.
    const Row rows[] = {
        {"no device, nothing queued", false, false, false, {}, 0, CThreadBasic::kWhenWoken},
        {"a device, nothing wanted", true, false, false, {}, 0, CThreadBasic::kWhenWoken},
        {"a first command runs at once", false, false, false, {cmd::kWriteSystemSettings}, 0, now},
        {"paused keeps its commands for the resume",
         true,
         true,
         true,
         {cmd::kWriteSystemSettings},
         0,
         CThreadBasic::kWhenWoken},
        {"a newly wanted step runs at once", true, false, true, {}, 0, now},
        {"a wanted step needs a device", false, false, true, {}, 0, CThreadBasic::kWhenWoken},
        {"a firmware tool to wait for", false, false, false, {}, 4242, onePeriod},
    };
    bool wanted = false;
    // The condition reads a local that each row sets. RunBody is never called here, so the step
    // has not run yet and is due immediately once wanted.
    worker.AddIdleStep([&wanted] { return wanted; }, [] {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.queue.Clear();
        context.deviceAvailable = row.available;
        context.paused = row.paused;
        context.waitedProcess = row.waitedProcess;
        wanted = row.stepWanted;
        for (int command : row.queued)
            context.queue.Enqueue(command);
        EXPECT_EQ(worker.NextDue(now), row.expected);
    }
}

TEST_F(WorkerTable, IdleStepsRunAtTheirPaceWhileWanted) {
    context.deviceAvailable = true;
    bool streaming = true;
    int frames = 0, slow = 0, unwanted = 0;
    worker.AddIdleStep([&streaming] { return streaming; }, [&frames] { ++frames; });
    // The last argument is the step's own interval in milliseconds: 48 is three 16 ms periods, so
    // it runs on every third call below.
    worker.AddIdleStep([] { return true; }, [&slow] { ++slow; }, 48);
    worker.AddIdleStep([] { return false; }, [&unwanted] { ++unwanted; });
    RunBodies(20, 16); // 0 to 304 ms
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(slow, 7); // 0, 48, ... 288
    EXPECT_EQ(unwanted, 0);

    // With the stream off, only the slow step is due: the worker sleeps until its time.
    streaming = false;
    // This call is at 320 ms, after the 20 calls that ended at 304. The stream is off and the slow
    // step not due, so nothing runs.
    worker.RunBody();
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(worker.NextDue(now), now + milliseconds(16)); // the slow step ran at 288, due 336
    now += milliseconds(16);
    worker.RunBody();
    EXPECT_EQ(slow, 8);
    // It ran at 336, so with the stream still off the next call is due at 384.
    EXPECT_EQ(worker.NextDue(now), now + milliseconds(48));
}

TEST_F(WorkerTable, StreamsKeepTheirBeatAndCommandsGoOutBetweenFrames) {
    context.deviceAvailable = true;
    const Clock::time_point start = now;
    // Turns milliseconds since the start into times on the hand-moved clock, so the checks below
    // read as one timeline.
    const auto at = [start](int ms) {
        return start + milliseconds(ms);
    };
    std::vector<std::pair<std::string, long>> log; // what ran, at which ms
    const auto record = [&](const char* what) {
        log.emplace_back(what, std::chrono::duration_cast<milliseconds>(now - start).count());
    };
    worker.AddIdleStep([] { return true; }, [&] { record("frame"); });
    // Ungated, because this test never marks the keyboard online.
    worker.SetOperation(cmd::kWriteSystemSettings, DeviceWorker::Gate::Always, [&] { record("command"); });

    worker.RunBody();
    EXPECT_EQ(worker.NextDue(now), at(16));
    now = at(18); // the thread woke 2 ms late
    worker.RunBody();
    // The frame due at 16 ran at 18. The next stays on the grid at 16 + 16 = 32 and does not slip
    // to 34.
    EXPECT_EQ(worker.NextDue(now), at(32)) << "a slightly late call must not move the beat";

    now = at(24);
    Queue({cmd::kWriteSystemSettings, cmd::kWriteSystemSettings});
    // No command has run yet, so there is no spacing to keep and a wake may run one immediately.
    EXPECT_EQ(worker.WokenDue(now, 16), Clock::time_point{}) << "a command between frames runs at once";
    worker.RunBody();
    // This call at 24 sent one command and no frame. The second command may go at 24 + 16 = 40,
    // the next frame at 32, and the earlier time wins.
    EXPECT_EQ(worker.NextDue(now), at(32)) << "the next frame comes before the paced second command";
    now = at(32);
    worker.RunBody();
    // The frame went out at 32, so the next is due at 48; the waiting command at 40 comes first.
    EXPECT_EQ(worker.NextDue(now), at(40));
    now = at(40);
    worker.RunBody();
    // The queue is empty now, but a command arriving next would still have to wait until 40 + 16 =
    // 56.
    EXPECT_EQ(worker.WokenDue(now, 16), at(56)) << "commands keep one period between them";

    // A call much later than that starts a new beat: the next frame follows a whole period
    // after it, not a short gap later.
    now = at(51);
    worker.RunBody();
    // The frame was due at 48 and ran at 51, 3 ms late, so the beat restarts: 51 + 16 = 67, not
    // 64. The 2 ms of the earlier late call were still tolerated.
    EXPECT_EQ(worker.NextDue(now), at(67));

    // Missed whole periods start a new beat instead of a burst of frames; a frame and a
    // command due in the same call go out in that order.
    Queue({cmd::kWriteSystemSettings});
    // Beats at 67, 83 and 99 have passed by now, yet a single frame runs, and the next one follows
    // at 116.
    now = at(100);
    worker.RunBody();
    EXPECT_EQ(worker.NextDue(now), at(116));
    const std::vector<std::pair<std::string, long>> expected{{"frame", 0},   {"frame", 18},   {"command", 24},
                                                             {"frame", 32},  {"command", 40}, {"frame", 51},
                                                             {"frame", 100}, {"command", 100}};
    EXPECT_EQ(log, expected);
}

TEST_F(WorkerTable, ReceiversArePolledOncePerCadence) {
    int polls = 0;
    worker.SetReceiverPoll([&polls] { ++polls; });
    // A cable alone: nothing to poll, nothing due.
    PlugNew(102, kLinkCable);
    manager.RebuildDeviceList();
    context.deviceAvailable = true;
    // 100 calls over 1.6 s with a device present but no receiver among them.
    RunBodies(100, 16);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(worker.NextDue(now), CThreadBasic::kWhenWoken);

    PlugReceiver();
    const Clock::time_point first = now;
    // The calls fall at 0 to 2490 ms. The first poll comes at once, two more follow one interval
    // apart, and the fourth is due three intervals after the first.
    RunBodies(250, 10); // 2.5 s
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(worker.NextDue(now), first + milliseconds(3 * DeviceWorker::kReceiverPollMs));
    // Commands come first; the poll waits for an empty queue.
    now = first + milliseconds(3 * DeviceWorker::kReceiverPollMs);
    // 21 has no operation here, but taking it still uses up the call, so the poll due at this
    // moment is put off.
    context.queue.Enqueue(21);
    worker.RunBody();
    EXPECT_EQ(polls, 3);
    // Same clock time, empty queue: the overdue poll runs now and does not wait for another
    // interval.
    worker.RunBody();
    EXPECT_EQ(polls, 4);
}

TEST(Process, MissingToolStartsNothing) {
    // A failed start gives 0, the value the context also uses for "nothing to wait for", and
    // waiting for 0 reports false.
    EXPECT_EQ(SpawnProcess("/nonexistent/firmwares/kivo_r21_0116"), 0);
    EXPECT_EQ(SpawnProcess(""), 0);
    EXPECT_FALSE(WaitForProcess(0));
}

// --- the thread ---

class CountingThread : public CThreadBasic {
public:
    // The thread calls this class's Body and reads its members, so it must be stopped before they
    // are destroyed; the base destructor would run too late for that.
    ~CountingThread() override { Stop(); }
    std::atomic<int> calls{0};
    // Set it before Start: the thread reads it without a lock.
    std::function<void()> work;

protected:
    void Body() override {
        // Counted before the work runs, so a body that is still blocked already shows in the
        // count.
        ++calls;
        if (work)
            work();
    }
};

TEST(ThreadBasic, StartsOnce) {
    CountingThread thread;
    EXPECT_TRUE(thread.Start());
    // The refused second start leaves the first thread running.
    EXPECT_FALSE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    // Stopped, it may start again.
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Stop());
}

TEST(ThreadBasic, RunsRepeatedlyUntilStopped) {
    CountingThread thread;
    ASSERT_TRUE(thread.Start());
    while (thread.calls < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(thread.Stop());
    const int calls = thread.calls;
    // 40 ms covers more than two 16 ms periods, enough for a thread that was still alive to raise
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(thread.calls, calls);
}

TEST(ThreadBasic, NotPeriodicRunsOnce) {
    CountingThread thread;
    ASSERT_TRUE(thread.Start(false));
    // Stop comes right after the start, and the single call is still expected: an early stop must
    // not cancel it.
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.calls, 1);
}

TEST(ThreadBasic, StopGivesUpOnABodyThatDoesNotEnd) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> inBody{false};
    CountingThread thread;
    // The thread uses these locals by reference. They are declared before it and so outlive it,
    // even though the first Stop leaves the body running.
    thread.work = [&] {
        inBody = true;
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return release; });
    };
    ASSERT_TRUE(thread.Start());
    // Without this wait, Stop could arrive before the body has started, and there would be nothing
    // to give up on.
    while (!inBody)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The body never ends by itself, so returning at all shows the bounded wait.
    EXPECT_FALSE(thread.Stop());
    // After giving up, the thread no longer counts as running, although its body is still blocked.
    EXPECT_FALSE(thread.IsRunning());
    {
        std::lock_guard guard(lock);
        // Changed under the lock, so the body cannot check the old value and then miss the
        // notification.
        release = true;
    }
    released.notify_all();
    // With the body released, a second Stop can finish the job. The count of 1 shows that no
    // further call began after the first Stop.
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.calls, 1);
}

TEST(ThreadBasic, WaitDeadline) {
    const Clock::time_point began = Clock::time_point{} + std::chrono::hours(1);
    const auto at = [began](int ms) {
        return began + milliseconds(ms);
    };
    struct Row {
        const char* name;
        Clock::time_point due;
        bool woken;
        Clock::time_point expected;
    };
    // Without a wake the result is simply the due time. With one it is the earlier of the due time
    // and at(16), the soonest a woken call may run: due at 500 gives 16, due at 5 stays 5.
    const Row rows[] = {
        {"sleeps until due", at(500), false, at(500)},
        {"nothing due sleeps until woken", CThreadBasic::kWhenWoken, false, CThreadBasic::kWhenWoken},
        {"a wake ends a long sleep when the woken call is due", at(500), true, at(16)},
        {"a wake never runs two calls within a period", CThreadBasic::kWhenWoken, true, at(16)},
        {"a wake does not delay what is due sooner", at(5), true, at(5)},
        // A body that took 40 ms: the deadline is already past, so the next call comes at once.
        {"an overrun is not made up by sleeping", at(16), false, at(16)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CThreadBasic::WaitDeadline(at(16), row.due, row.woken), row.expected);
    }
}

// A thread that sleeps after every call until it is woken.
class WakeOnlyThread : public CountingThread {
public:
    ~WakeOnlyThread() override { Stop(); } // before NextDue goes away

protected:
    Clock::time_point NextDue(Clock::time_point, int) override { return kWhenWoken; }
};

TEST(ThreadBasic, WakeRunsASleepingBodyAndIsNotLostDuringOne) {
    std::atomic<bool> holdBody{false}, inBody{false};
    WakeOnlyThread thread;
    // The flag lets the test hold the thread inside the body for as long as it needs.
    thread.work = [&] {
        inBody = true;
        while (holdBody)
            std::this_thread::sleep_for(milliseconds(1));
        inBody = false;
    };
    ASSERT_TRUE(thread.Start());
    // The count alone is not enough: it rises at the start of the body, and the wake below is
    // meant to hit a thread already asleep.
    ASSERT_TRUE(WaitFor([&] { return thread.calls == 1 && thread.IsWaitingForWake(); }));
    thread.Wake();
    ASSERT_TRUE(WaitFor([&] { return thread.calls == 2 && thread.IsWaitingForWake(); }));

    // A wake while the body runs: the sleep after it ends at once.
    holdBody = true;
    thread.Wake();
    // Both conditions together show that the third call has begun and is held in its loop.
    ASSERT_TRUE(WaitFor([&] { return thread.calls == 3 && inBody; }));
    // Nobody is asleep to receive this wake, so it has to be remembered until the body ends.
    thread.Wake();
    holdBody = false;
    // No wake follows the release, so a fourth call can only come from the remembered one.
    EXPECT_TRUE(WaitFor([&] { return thread.calls == 4; }));
    EXPECT_TRUE(thread.Stop());
}

// --- the worker's thread: sleeping and waking ---

class WorkerThread : public ::testing::Test {
protected:
    // The worker is declared last: what it refers to is built before it and destroyed after it. No
    // keyboard is plugged in, so a test that needs a device sets the flag itself.
    WorkerThread() : devices(std::make_shared<sim::VirtualHidBackend>()), worker(context, devices, host) {
        worker.SetSleeper([](int) {});
    }
    ~WorkerThread() override { worker.Stop(); }
    // True once the thread is in a sleep that ends only by a wake, which proves that nothing was
    // due at that moment.
    bool Sleeping() {
        return WaitFor([this] { return worker.IsWaitingForWake(); });
    }

    AppContext context;
    DeviceManager devices;
    RecordingHost host;
    DeviceWorker worker;
};

TEST_F(WorkerThread, AQueuedCommandWakesASleepingWorker) {
    std::atomic<int> runs{0};
    worker.SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [&runs] { ++runs; });
    ASSERT_TRUE(worker.Start());
    // Nothing queued, no device: nothing is due, so only the queue's wake-up can run it.
    ASSERT_TRUE(Sleeping());
    context.queue.Enqueue(cmd::kUpdateCheck);
    ASSERT_TRUE(WaitFor([&] { return runs == 1; }));
    // Waiting for sleep again makes the second command a real wake-up and not one picked up by a
    // worker still busy.
    ASSERT_TRUE(Sleeping());
    // The conditional append has to wake the worker just as Enqueue does.
    EXPECT_TRUE(context.queue.EnqueueIfEmpty(cmd::kUpdateCheck));
    EXPECT_TRUE(WaitFor([&] { return runs == 2; }));
}

TEST_F(WorkerThread, StopEndsASleepingWorker) {
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(Sleeping());
    // The sleep has no end of its own, so Stop must wake the thread to finish in time.
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning());
}

TEST_F(WorkerThread, AnActiveStepKeepsRunningAndAnInactiveOneLetsTheWorkerSleep) {
    std::atomic<bool> wanted{true};
    std::atomic<int> frames{0};
    worker.AddIdleStep([&wanted] { return wanted.load(); }, [&frames] { ++frames; });
    context.deviceAvailable = true;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitFor([&] { return frames >= 10; }));
    wanted = false;
    ASSERT_TRUE(Sleeping());
    // Read once the worker sleeps, when the count can no longer move.
    const int stopped = frames;
    // What the step reads is no waking flag: whoever changes it rings the queue.
    wanted = true;
    // The local flag is invisible to the queue; without this call the worker would sleep on with
    // the step wanted.
    context.queue.Wake();
    EXPECT_TRUE(WaitFor([&] { return frames >= stopped + 10; }));
}

TEST_F(WorkerThread, StreamFlagsWakeTheWorker) {
    struct Row {
        const char* name;
        std::function<bool(const AppContext&)> wanted;
        std::function<void(AppContext&)> change;
    };
    // Each change writes the context's flags and nothing else. No row rings the queue, so the
    // writes themselves must wake the worker.
    const Row rows[] = {
        {"music stream", [](const AppContext& c) { return c.musicStream.load(); },
         [](AppContext& c) {
             c.musicStream = true;
         }},
        {"matrix stream", [](const AppContext& c) { return c.matrixStream.load(); },
         [](AppContext& c) {
             // Uses store() where the row above assigns; both ways of writing have to wake.
             c.matrixStream.store(true);
         }},
        {"live preview on the light page",
         [](const AppContext& c) { return c.livePreview && c.currentPage == 1; },
         [](AppContext& c) {
             // The step is not wanted until both values are set. The worker may wake after the
             // first, find nothing to do and sleep again, so the page change must wake it too.
             c.livePreview = true;
             c.currentPage = 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh context and worker for each row keep flags and steps from carrying over; the
        // fixture's own worker is never started here.
        AppContext rowContext;
        DeviceWorker rowWorker(rowContext, devices, host);
        std::atomic<int> frames{0};
        rowWorker.AddIdleStep([&] { return row.wanted(rowContext); }, [&frames] { ++frames; });
        rowContext.deviceAvailable = true;
        ASSERT_TRUE(rowWorker.Start());
        ASSERT_TRUE(WaitFor([&] { return rowWorker.IsWaitingForWake(); }));
        EXPECT_EQ(frames, 0);
        row.change(rowContext);
        EXPECT_TRUE(WaitFor([&] { return frames >= 3; }));
        // The counter is declared after the worker and so destroyed first; the thread must have
        // ended before the row does.
        EXPECT_TRUE(rowWorker.Stop());
    }
}

TEST_F(WorkerThread, PausedWorkerSleepsUntilTheResume) {
    std::atomic<int> runs{0};
    worker.SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [&runs] { ++runs; });
    context.paused = true;
    ASSERT_TRUE(worker.Start());
    context.queue.Enqueue(cmd::kUpdateCheck);
    // Whether the command arrives before or during the sleep, the worker must settle back to sleep
    // without taking it.
    ASSERT_TRUE(Sleeping());
    EXPECT_EQ(runs, 0);
    // Clearing the flag is the whole resume: it must wake the worker, and the command kept in the
    // queue then runs.
    context.paused = false;
    EXPECT_TRUE(WaitFor([&] { return runs == 1; }));
}

TEST_F(WorkerThread, AFirmwareToolSetWhileAsleepIsWaitedFor) {
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(Sleeping());
    const int pid = SpawnProcess("/bin/true");
    ASSERT_GT(pid, 0);
    context.waitedProcess = pid;
    // Clearing the id and showing the window are separate steps on the worker's thread, so the
    // test waits for both before comparing.
    EXPECT_TRUE(WaitFor([&] { return context.waitedProcess == 0 && !host.Calls().empty(); }));
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"show"});
}

// Stopping the worker during a long transfer that the keyboard answers slowly: the transfer
// ends at its next page, and Shutdown returns only once the body has ended, so nothing the
// body reaches is freed under it.
class WorkerShutdown : public test::SimFixture {};

TEST_F(WorkerShutdown, AStopDuringASlowTransferEndsItAndWaitsForTheBody) {
    const std::string node = PlugNew(101, sim::kSimCable);
    Discover(101);
    // Slow answers stretch the transfer, so that the shutdown below lands in the middle of it.
    ASSERT_TRUE(sim->SetLatency(node, milliseconds(40)));
    AppContext context;
    RecordingHost host;
    auto worker = std::make_unique<DeviceWorker>(context, manager, host);
    // The result starts as true, so a false at the end can only come from the transfer itself.
    std::atomic<bool> started{false}, finished{false}, read{true};
    worker->SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [&] {
        started = true;
        std::array<protocol::LayerMap, protocol::kLayers> maps{};
        read = protocol::ReadDefaultMaps(manager, maps); // four layers, many pages each
        // Set last in the body: if it is true right after Shutdown, the whole operation had
        // returned by then.
        finished = true;
    });
    ASSERT_TRUE(worker->Start());
    context.queue.Enqueue(cmd::kUpdateCheck);
    // Waiting for traffic at the keyboard proves the transfer is under way; the started flag alone
    // could be seen before the first request.
    ASSERT_TRUE(WaitFor([&] { return started.load() && !sim->Received(node).empty(); }));
    worker->Shutdown();
    EXPECT_TRUE(finished) << "Shutdown returned while the body still ran";
    EXPECT_FALSE(read) << "the transfer ran to its end";
    worker.reset();

    // The devices serve the next worker as before.
    sim->ClearWire();
    ASSERT_TRUE(sim->SetLatency(node, milliseconds(0)));
    std::array<protocol::LayerMap, protocol::kLayers> maps{};
    // The same manager carried the aborted transfer, so a full read shows that the stop did not
    // stay in force for later ones.
    EXPECT_TRUE(protocol::ReadDefaultMaps(manager, maps));
}

TEST(CommandQueue, TwoThreadsKeepEveryCommandInOrder) {
    CommandQueue queue;
    constexpr int kCount = 2000;
    std::thread producer([&queue] {
        for (int i = 0; i < kCount; ++i)
            queue.Enqueue(i);
    });
    std::vector<int> taken;
    while (static_cast<int>(taken.size()) < kCount) {
        // TakeFront returns false on an empty queue, so this loop simply tries again until all
        // 2000 have arrived.
        if (int command = 0; queue.TakeFront(command))
            taken.push_back(command);
    }
    producer.join();
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(taken[i], i);
    EXPECT_TRUE(queue.Empty());
}

TEST(CommandQueue, ConditionalAppends) {
    CommandQueue queue;
    EXPECT_TRUE(queue.EnqueueIfEmpty(13));
    // Refused because the queue holds something, not because the value is the same.
    EXPECT_FALSE(queue.EnqueueIfEmpty(13));
    // The unique append looks at the value alone, so 5 goes in behind 13, and a second 5 is
    // refused.
    EXPECT_TRUE(queue.EnqueueUnique(5));
    EXPECT_FALSE(queue.EnqueueUnique(5));
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_TRUE(queue.Contains(5));
    queue.Clear();
    int command = 0;
    EXPECT_FALSE(queue.TakeFront(command));
}

} // namespace
} // namespace kivo
