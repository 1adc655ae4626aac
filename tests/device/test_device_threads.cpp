// Threads around the device layer: the worker's exchanges while other threads plug, unplug,
// put the receiver to sleep and change the model; the polling notifier's own thread.
#include "device/SimFixture.h"
#include "platform/DeviceNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace kivo::test {
namespace {

using sim::kSimCable;
using sim::kSimReceiver;

class DeviceThreads : public SimFixture {};

TEST_F(DeviceThreads, WorkerExchangesWhileOthersChangeTheSystem) {
    const std::string cable = PlugNew(101, kSimCable);
    const std::string receiver = PlugNew(102, kSimReceiver);
    manager.RebuildDeviceList();
    manager.SetCurrentModel(101);

    // Both counters are atomic because the worker and the test body use them at the same time
    // without a lock.
    std::atomic<bool> stop{false};
    std::atomic<int> good{0};
    std::thread worker([&] {
        Bytes data(384, 0);
        Bytes buffer(65, 0);
        while (!stop.load()) {
            if (manager.TransferPages(0x1A, data))
                good.fetch_add(1);
            int model = 0;
            (void)manager.GetDeviceNotify(buffer, model);
        }
    });
    for (int round = 0; round < 20; ++round) {
        // Even rounds put the 102 receiver to sleep and odd ones wake it, so round 19 leaves it
        // awake. Model 102 is current in rounds 0, 3, 6 and so on up to 18.
        sim->SetAsleep(keyboards[1], round % 2 == 0);
        const std::string extra = sim->Plug(sim->AddKeyboard(103), kSimCable);
        manager.SetCurrentModel(round % 3 == 0 ? 102 : 101);
        (void)manager.CurrentLink();
        (void)manager.Records();
        sim->Unplug(extra);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Model 101's cable stays plugged throughout, so the wait for a first good transfer can end.
    // That wait has no time limit.
    manager.SetCurrentModel(101);
    while (good.load() == 0)
        std::this_thread::yield();
    // The flag must be set before the join, since the worker loops until it sees it.
    stop = true;
    worker.join();
    EXPECT_GT(good.load(), 0);
    EXPECT_FALSE(sim->Received(cable).empty());
}

TEST_F(DeviceThreads, UnplugWakesABlockedRead) {
    const std::string node = PlugNew(101, kSimCable);
    std::unique_ptr<HidDevice> device = sim->Open(node);
    ASSERT_TRUE(device);
    // Starts at 1 so that the final -1 must have come from Read.
    std::atomic<int> result{1};
    std::thread reader([&] {
        Bytes buffer(65, 0);
        result = device->Read(buffer, -1);
    });
    // Gives the reader time to enter Read before the node goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim->Unplug(node);
    reader.join();
    EXPECT_EQ(result.load(), -1);
}

TEST_F(DeviceThreads, PollingNotifierSeesPlugAndUnplug) {
    std::unique_ptr<DeviceNotifier> notifier = CreatePollingNotifier(*sim, 5);
    EXPECT_EQ(notifier->Source(), "poll");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;
    const std::string before = PlugNew(101, kSimCable); // present at start: no event
    ASSERT_TRUE(notifier->Start([&](const DeviceEvent& event) {
        // The callback runs on the notifier's thread, so the event list shares this lock with
        // waitFor.
        std::lock_guard guard(lock);
        events.push_back(event);
        changed.notify_all();
    }));
    const std::string node = PlugNew(102, kSimCable);
    auto waitFor = [&](size_t count) {
        std::unique_lock guard(lock);
        // Returns the predicate's value: false if 10 seconds pass with too few events. Surplus
        // events pass here and are caught by the exact count after Stop.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return events.size() >= count; });
    };
    // The arrival must be seen before the unplug, or the node could come and go between two polls.
    ASSERT_TRUE(waitFor(1));
    sim->Unplug(node);
    ASSERT_TRUE(waitFor(2));
    // Stopped before the lock is taken, because a callback still running needs that lock.
    notifier->Stop();
    std::lock_guard guard(lock);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DeviceEvent::Kind::Arrival);
    EXPECT_EQ(events[0].deviceNode, node);
    EXPECT_EQ(events[1].kind, DeviceEvent::Kind::Removal);
    EXPECT_EQ(events[1].deviceNode, node);
    EXPECT_EQ(events[0].interfacePath, events[1].interfacePath);
}

TEST_F(DeviceThreads, LinuxNotifierStartsAndStops) {
    // Whatever this machine offers (udev, kernel or polling), it must start and stop cleanly.
    std::unique_ptr<DeviceNotifier> notifier = CreateDeviceNotifier(*sim);
    ASSERT_TRUE(notifier);
    const std::string source = notifier->Source();
    EXPECT_TRUE(source == "udev" || source == "kernel" || source == "poll") << source;
    EXPECT_TRUE(notifier->Start([](const DeviceEvent&) {}));
    notifier->Stop();
    // A second Stop on a stopped notifier must be harmless.
    notifier->Stop();
}

} // namespace
} // namespace kivo::test
