// The device worker's thread, command queue and dispatch rules.
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "platform/Process.h"
#include "sim/VirtualHid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {
namespace {

class RecordingHost : public WorkerHost {
public:
    void CloseWaitDialog() override { Note("wait"); }
    void CloseUpdateDialog() override { Note("update"); }
    void EnableMainWindow() override { Note("enable"); }
    void ShowMainWindow() override { Note("show"); }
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

// A worker stepped by hand (no thread) with recording operations.
class WorkerTable : public ::testing::Test {
protected:
    WorkerTable() : devices(std::make_shared<sim::VirtualHidBackend>()), worker(context, devices, host) {
        worker.SetSleeper([this](int ms) { sleeps.push_back(ms); });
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
    void RunUntilEmpty() {
        for (int i = 0; i < 20 && !context.queue.Empty(); ++i)
            worker.RunBody();
    }

    AppContext context;
    DeviceManager devices;
    RecordingHost host;
    DeviceWorker worker;
    std::vector<int> ran;
    std::vector<int> sleeps;
};

TEST_F(WorkerTable, QueueSemantics) {
    struct Row {
        const char* name;
        bool available, online;
        std::vector<int> queued;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"gated commands dropped while offline", true, false, {9, 17}, {}},
        {"gated commands dropped without a device", false, true, {9, 17}, {}},
        {"writes run before the rebuild", true, true, {17, 17, 2}, {17, 17, 2}},
        {"a rebuild drops what follows it", true, true, {2, 17}, {2}},
        {"unconditional commands run offline", false, false, {1, 9, 30, 4}, {1, 30, 4}},
        {"the update download runs once", true, true, {31}, {31}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ran.clear();
        context.queue.Clear();
        context.deviceAvailable = row.available;
        context.keyboardOnline = row.online;
        for (int command : {1, 2, 3, 4, 30, 31})
            Record(command, DeviceWorker::Gate::Always);
        for (int command : {9, 17})
            Record(command, DeviceWorker::Gate::Online);
        // The rebuild commands empty the queue, as the connection state does.
        worker.SetOperation(2, DeviceWorker::Gate::Always, [this] {
            ran.push_back(2);
            context.queue.Clear();
        });
        for (int command : row.queued)
            context.queue.Enqueue(command);
        RunUntilEmpty();
        EXPECT_EQ(ran, row.expected);
        EXPECT_TRUE(context.queue.Empty());
    }
}

TEST_F(WorkerTable, OneCommandPerBodyCall) {
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Record(17, DeviceWorker::Gate::Online);
    Queue({17, 17});
    worker.RunBody();
    EXPECT_EQ(ran, std::vector<int>{17});
    EXPECT_EQ(context.queue.Size(), 1u);
}

TEST_F(WorkerTable, CommandWithoutOperationOnlyCounts) {
    // 10 has no operation: taking it marks that streams must reopen their transaction, but
    // only while the keyboard can be talked to.
    Queue({10});
    worker.RunBody();
    EXPECT_FALSE(context.streamBeginNeeded);
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Queue({10});
    worker.RunBody();
    EXPECT_TRUE(context.queue.Empty());
    EXPECT_TRUE(context.streamBeginNeeded);
}

TEST_F(WorkerTable, StepsAfterAnOperation) {
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    Record(9, DeviceWorker::Gate::Online, DeviceWorker::After::CloseWaitDialog);
    Record(22, DeviceWorker::Gate::Online, DeviceWorker::After::EnableAndCloseWait);
    Record(31, DeviceWorker::Gate::Always, DeviceWorker::After::CloseUpdateDialog);
    Queue({9, 22, 31});
    RunUntilEmpty();
    EXPECT_EQ(ran, (std::vector<int>{9, 22, 31}));
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"wait", "enable", "wait", "update"}));
    EXPECT_EQ(sleeps, (std::vector<int>{100, 100, 100, 100}));
}

TEST_F(WorkerTable, PausedBodyDoesNothing) {
    context.paused = true;
    context.deviceAvailable = true;
    int idle = 0;
    worker.AddIdleStep([&idle] { ++idle; });
    Queue({1});
    Record(1, DeviceWorker::Gate::Always);
    worker.RunBody();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(context.queue.Size(), 1u);
    context.paused = false;
    worker.RunBody();
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST_F(WorkerTable, IdleWorkNeedsADeviceAndAnEmptyQueue) {
    std::vector<std::string> idle;
    worker.AddIdleStep([&idle] { idle.push_back("stream"); });
    worker.SetReceiverPoll([&idle] { idle.push_back("poll"); });
    worker.RunBody();
    EXPECT_TRUE(idle.empty());
    context.deviceAvailable = true;
    Queue({30});
    worker.RunBody(); // a command, no idle work
    EXPECT_TRUE(idle.empty());
    worker.RunBody();
    EXPECT_EQ(idle, (std::vector<std::string>{"stream", "poll"}));
}

TEST_F(WorkerTable, WaitsForTheFirmwareToolThenRebuilds) {
    const int pid = SpawnProcess("/bin/true");
    ASSERT_GT(pid, 0);
    context.waitedProcess = pid;
    Queue({17});
    worker.RunBody();
    EXPECT_EQ(context.waitedProcess, 0);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"show"});
    int first = 0, second = 0;
    ASSERT_TRUE(context.queue.TakeFront(first));
    ASSERT_TRUE(context.queue.TakeFront(second));
    EXPECT_EQ(first, 17);
    EXPECT_EQ(second, 2);
}

TEST(Process, MissingToolStartsNothing) {
    EXPECT_EQ(SpawnProcess("/nonexistent/firmwares/kivo_r21_0116"), 0);
    EXPECT_EQ(SpawnProcess(""), 0);
    EXPECT_FALSE(WaitForProcess(0));
}

// --- the thread ---

class CountingThread : public CThreadBasic {
public:
    ~CountingThread() override { Stop(); }
    std::atomic<int> calls{0};
    std::function<void()> work;

protected:
    void Body() override {
        ++calls;
        if (work)
            work();
    }
};

TEST(ThreadBasic, StartsOnce) {
    CountingThread thread;
    EXPECT_TRUE(thread.Start());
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
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(thread.calls, calls);
}

TEST(ThreadBasic, NotPeriodicRunsOnce) {
    CountingThread thread;
    ASSERT_TRUE(thread.Start(false));
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.calls, 1);
}

TEST(ThreadBasic, StopGivesUpOnABodyThatDoesNotEnd) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> inBody{false};
    CountingThread thread;
    thread.work = [&] {
        inBody = true;
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return release; });
    };
    ASSERT_TRUE(thread.Start());
    while (!inBody)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The body never ends by itself, so returning at all shows the bounded wait.
    EXPECT_FALSE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    {
        std::lock_guard guard(lock);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.calls, 1);
}

TEST(ThreadBasic, RemainingSleepIsNeverNegative) {
    struct Row {
        int elapsed, period, expected;
    };
    for (const Row& row : {Row{0, 16, 16}, Row{10, 16, 6}, Row{16, 16, 0}, Row{40, 16, 0}}) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_EQ(CThreadBasic::RemainingSleepMs(row.elapsed, row.period), row.expected);
    }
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
    EXPECT_FALSE(queue.EnqueueIfEmpty(13));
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
