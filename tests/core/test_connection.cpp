// Device events and connection state over the virtual keyboards: path matching, apply
// selection with its views and tabs, receiver notifications, and the worker end to end.
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "device/SimFixture.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/KeyboardDB.h"
#include "storage/SQLiteDB.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

namespace kivo {
namespace {

// The main window as the tests see it; the worker calls it from its thread.
class FakeView : public ConnectionView {
public:
    // The defaults of -1 mark a battery level and a charging state that were not set, which differ
    // from an empty battery or one that is not charging.
    struct Row {
        int online = 0;
        int battery = -1;
        int charging = -1;
    };

    FakeView() { ResetTabs(); }
    // The constructor uses this for the starting state, and ApplySelection calls it again before
    // each row, because one view serves the whole table.
    void ResetTabs() {
        std::lock_guard guard(lock_);
        for (int tab = 0; tab <= 8; ++tab)
            tabs_[tab] = tab != 6 && tab != 2; // tab 2 starts hidden; there is no tab 6
    }

    void ClosePopups() override {
        std::lock_guard guard(lock_);
        ++popups;
    }
    void ShowConnectedView() override {
        std::lock_guard guard(lock_);
        connected = true;
    }
    void ShowDisconnectedView() override {
        std::lock_guard guard(lock_);
        connected = false;
    }
    // Counts the rebuilds, so a test can read the counter before an event and compare it
    // afterwards. Rows go offline but stay in the map with their old battery values, so a level
    // that was not written again would still be seen.
    void ClearDeviceStates() override {
        std::lock_guard guard(lock_);
        ++rebuilds;
        for (auto& [key, row] : rows)
            row.online = 0;
    }
    void SetDeviceState(int model, int link, int online) override {
        std::lock_guard guard(lock_);
        // The index operator creates the row on first use, so a row exists as soon as its state or
        // its battery is set. RowOf relies on this to tell an untouched row from an offline one.
        rows[{model, link}].online = online;
    }
    void SetDeviceBattery(int model, int link, int level, int charging) override {
        std::lock_guard guard(lock_);
        rows[{model, link}].battery = level;
        rows[{model, link}].charging = charging;
    }
    void SetSelectDevice(int model) override {
        std::lock_guard guard(lock_);
        selected = model;
    }
    int SelectedDevice() const override {
        std::lock_guard guard(lock_);
        return selected;
    }
    void LoadLayout(int model, const std::string&) override {
        std::lock_guard guard(lock_);
        layouts.push_back(model);
    }
    void SetTabVisible(int tab, bool visible) override {
        std::lock_guard guard(lock_);
        tabs_[tab] = visible;
    }
    bool IsTabVisible(int tab) const override {
        std::lock_guard guard(lock_);
        const auto found = tabs_.find(tab);
        // A tab number that was not set counts as hidden.
        return found != tabs_.end() && found->second;
    }
    void SelectTab(int tab) override {
        std::lock_guard guard(lock_);
        selectedTab = tab;
    }
    bool IsPageLayoutShown() const override {
        std::lock_guard guard(lock_);
        return pageLayoutShown;
    }

    // Copies one field under the lock, picked by a pointer to member, as in
    // view.Get(&FakeView::rebuilds). It returns a value and not a reference, so the test can go on
    // using the result while the worker changes the field.
    template <class T> T Get(T FakeView::*member) const {
        std::lock_guard guard(lock_);
        return this->*member;
    }
    Row RowOf(int model, int link) const {
        std::lock_guard guard(lock_);
        const auto found = rows.find({model, link});
        // An online value of -9 means that no such row exists. It cannot be mistaken for 0, which
        // is a row that is offline.
        return found == rows.end() ? Row{-9, -1, -1} : found->second;
    }

    // Mutable so that the const readers can take it too. A std::mutex cannot be locked twice by
    // one thread, so a method that holds it must not call another method of this class that locks
    // it.
    mutable std::mutex lock_;
    std::map<std::pair<int, int>, Row> rows;
    std::map<int, bool> tabs_;
    int popups = 0;
    int rebuilds = 0;
    bool connected = false;
    int selected = 0;
    int selectedTab = 0;
    std::vector<int> layouts;
    bool pageLayoutShown = true;
};

Catalogue ShippedCatalogue() {
    Catalogue catalogue;
    std::string error;
    // EXPECT again, since ASSERT does not compile in a function that returns a value. After a
    // failure the caller gets whatever was loaded so far.
    EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    return catalogue;
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Polls every 5 ms for up to 2000 rounds, so it gives up after about 10 seconds at the earliest,
// and it returns as soon as the predicate holds. The last call covers a change that came during
// the final sleep. The predicate runs many times, so it should just read.
template <class Predicate> bool WaitUntil(Predicate predicate) {
    for (int i = 0; i < 2000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

// Puts a ConnectionState and a worker over the same context and device manager. The tests written
// directly on this fixture do not start the worker: they call the state on their own thread and
// can check the result at once. EndToEnd, further down, adds the running thread.
class Connection : public test::SimFixture {
protected:
    Connection() : state(context, manager, view, catalogue), worker(context, manager, host) {
        test::WriteFile(SettingsFilePath(), ""); // the settings file exists, so "DeviceType" sticks
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        // Waits that the worker makes through its sleeper return at once, which keeps the tests
        // short.
        worker.SetSleeper([](int) {});
    }
    // The body of a destructor runs before the members are destroyed, so the thread ends while the
    // context, the view and the state still exist.
    ~Connection() override { worker.Stop(); }

    // Each call adds a new keyboard, even for a model that is already there. To give one keyboard
    // a second link, call sim->Plug with the number returned here. The node of each link is kept
    // in nodes under keyboard and link, for later events and unplugging.
    int Plug(int model, int link) {
        const int keyboard = sim->AddKeyboard(model);
        keyboards.push_back(keyboard);
        nodes[{keyboard, link}] = sim->Plug(keyboard, link);
        return keyboard;
    }
    void UnplugAll() {
        for (const auto& link : sim->Links())
            (void)sim->Unplug(link.node);
    }
    // Takes the commands out to list them, then puts them back in the same order, so that a check
    // does not change what later steps find. Between the two loops the queue is empty, so use it
    // while the worker is not running.
    std::vector<int> Queued() {
        std::vector<int> commands;
        for (int command = 0; context.queue.TakeFront(command);)
            commands.push_back(command);
        for (int command : commands)
            context.queue.Enqueue(command);
        return commands;
    }
    DeviceEvent Event(DeviceEvent::Kind kind, const std::string& node) {
        return DeviceEvent{kind, sim->InterfacePath(node), node};
    }

    // The context, the view and the catalogue stand above the state that refers to them, so they
    // are built before it and destroyed after it. The worker likewise comes after its host.
    AppContext context;
    FakeView view;
    const Catalogue catalogue = ShippedCatalogue(); // the connection state reads it, never copies it
    ConnectionState state;
    class : public WorkerHost {
    } host;
    DeviceWorker worker;
    std::map<std::pair<int, int>, std::string> nodes;
};

TEST(PathMatching, PatternsAreUpperCaseSubstrings) {
    const std::string path = "/SYS/DEVICES/PCI0000:00/USB1/1-2/1-2:1.1/0003:36B0:3001.0004/HIDRAW/HIDRAW3";
    struct Row {
        const char* name;
        std::string pattern;
        bool matches;
    };
    // The path is in upper case and the comparison respects case, so a lower-case pattern finds
    // nothing. The empty pattern is a case of its own: a plain substring search would find it in
    // any path, and a model without a pattern would then match every device.
    const Row rows[] = {
        {"upper-case pattern", "0003:36B0:3001", true},
        {"lower-case pattern never matches", "0003:36b0:3001", false},
        {"empty pattern never matches", "", false},
        {"other product", "0003:36B0:3011", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PatternMatches(row.pattern, path), row.matches);
    }
}

TEST_F(Connection, ArrivalMatchesLowerCasePaths) {
    const int keyboard = Plug(101, kLinkCable);
    const std::string node = nodes[{keyboard, kLinkCable}];
    // The same device is announced twice, first with the path as the simulator gives it and then
    // in lower case. Both must lead to the same model and the same command.
    for (const std::string& path : {sim->InterfacePath(node), LowerCase(sim->InterfacePath(node))}) {
        SCOPED_TRACE(path);
        // Clears what the first pass left, so that the second pass cannot succeed on an old
        // command or an old model number.
        context.queue.Clear();
        context.notifiedModel = 0;
        state.UpdateUSBDevice({DeviceEvent::Kind::Arrival, path, node});
        EXPECT_EQ(Queued(), std::vector<int>{cmd::kDeviceArrived});
        EXPECT_EQ(context.notifiedModel, 101);
        EXPECT_EQ(context.notifyKind, NotifyKind::Arrival);
    }
}

TEST_F(Connection, ArrivalsThatAreNotOursChangeNothing) {
    const int keyboard = sim->AddKeyboard(101);
    sim::PlugOptions options;
    // Adds a second interface to the same keyboard. The loop below skips the vendor interface,
    // which would count as an arrival, and sends the other one.
    options.withKeyboardInterface = true;
    sim->Plug(keyboard, kLinkCable, options);
    for (const auto& link : sim->Links()) {
        if (link.vendorInterface)
            continue;
        // The keyboard's boot interface: same ids, another usage page.
        state.UpdateUSBDevice(Event(DeviceEvent::Kind::Arrival, link.node));
    }
    state.UpdateUSBDevice(
        {DeviceEvent::Kind::Arrival, "/SYS/DEVICES/0003:046D:C52B.0001/HIDRAW/HIDRAW9", "/dev/x"});
    EXPECT_TRUE(context.queue.Empty());
    EXPECT_EQ(context.notifiedModel, 0);
    EXPECT_EQ(context.notifyKind, NotifyKind::None);
}

TEST_F(Connection, RemovalNeedsAPresentMode) {
    const int keyboard = Plug(101, kLinkCable);
    // The keyboard stays plugged in during the whole test and just the events are made up. Whether
    // a removal counts therefore depends on what the state has recorded as present.
    const DeviceEvent removal = Event(DeviceEvent::Kind::Removal, nodes[{keyboard, kLinkCable}]);
    state.UpdateUSBDevice(removal); // nothing discovered yet
    EXPECT_TRUE(context.queue.Empty());

    // The rebuild finds the keyboard and marks its link as present, so the same event that was
    // ignored above is accepted below.
    state.RebuildAndApply(true);
    state.UpdateUSBDevice({DeviceEvent::Kind::Removal, "/SYS/DEVICES/0003:36B0:3099.0001", ""});
    EXPECT_TRUE(context.queue.Empty());
    state.UpdateUSBDevice(removal);
    EXPECT_EQ(Queued(), std::vector<int>{cmd::kDeviceRemoved});
    EXPECT_EQ(context.notifiedModel, 101);
    EXPECT_EQ(context.notifyKind, NotifyKind::Removal);
    state.UpdateUSBDevice(removal); // its present flag is cleared
    // The command from the first removal is still there, because Queued puts back what it lists. A
    // size of 1 means that the second removal added nothing.
    EXPECT_EQ(context.queue.Size(), 1u);
}

TEST_F(Connection, ApplySelection) {
    struct Plugged {
        int model, link;
    };
    // The first fields describe the situation and those from link on the expected result. A
    // selected value of 0 skips the checks of the selection, and the tab lists name just the tabs
    // that matter to the row.
    struct Row {
        const char* name;
        std::vector<Plugged> plugged;
        bool asleep;
        int remembered, tabBefore;
        int link;
        bool online, connected;
        int selected, tabAfter;
        std::vector<int> hiddenTabs, shownTabs;
        int pace; // 0: no handle expected
    };
    // Two rows show how the current tab moves. Model 101 behind the receiver loses tab 3, so a
    // user on tab 3 lands on tab 1. Model 160 loses tabs 1 to 3, so tab 2 becomes tab 4, while tab
    // 7 stays. The pace follows the link that carries the traffic: 103 reports the receiver as its
    // link but has pace 2, as over Bluetooth, and not the receiver's 6.
    const Row rows[] = {
        {"cable", {{101, 0}}, false, 101, 3, 0, true, true, 101, 3, {2}, {1, 3}, 2},
        {"receiver hides music on 101", {{101, 1}}, false, 101, 3, 1, true, true, 101, 1, {2, 3}, {1}, 6},
        {"receiver asleep", {{101, 1}}, true, 101, 4, 1, false, false, 101, 0, {}, {}, 0},
        {"Bluetooth, model 102 has tab 2",
         {{102, 2}},
         false,
         102,
         2,
         2,
         true,
         true,
         102,
         2,
         {},
         {1, 2, 3},
         2},
        {"cable wins over receiver", {{101, 1}, {101, 0}}, false, 101, 5, 0, true, true, 101, 5, {}, {3}, 2},
        {"receiver link, Bluetooth traffic",
         {{103, 1}, {103, 2}},
         false,
         103,
         0,
         1,
         true,
         true,
         103,
         0,
         {},
         {},
         2},
        {"screen model leaves the light tabs",
         {{160, 0}},
         false,
         160,
         2,
         0,
         true,
         true,
         160,
         4,
         {1, 2, 3},
         {},
         2},
        {"screen model keeps other tabs", {{160, 0}}, false, 160, 7, 0, true, true, 160, 7, {1, 2, 3}, {}, 2},
        {"nothing plugged", {}, false, 101, 4, -1, false, false, 0, 0, {}, {}, 0},
        {"remembered model absent", {{102, 0}}, false, 101, 0, 0, true, true, 102, 0, {}, {}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture, so the links, tabs and selection of the row before have to
        // go first. The remembered model is written anew each time because applying a selection
        // also stores it.
        UnplugAll();
        view.ResetTabs();
        view.SetSelectDevice(0);
        ASSERT_TRUE(WriteDeviceType(row.remembered));
        context.currentTab = row.tabBefore;
        for (const Plugged& plugged : row.plugged) {
            const int keyboard = Plug(plugged.model, plugged.link);
            if (row.asleep)
                sim->SetAsleep(keyboard, true);
        }
        state.RebuildAndApply(true);
        // Available and online are different things: the sleeping keyboard still has its receiver
        // plugged in, so it is available but not online.
        EXPECT_EQ(context.deviceAvailable, !row.plugged.empty());
        EXPECT_EQ(context.currentLink, row.link);
        EXPECT_EQ(context.keyboardOnline, row.online);
        EXPECT_EQ(view.Get(&FakeView::connected), row.connected);
        if (row.selected != 0) {
            // The view, the context and the settings file must agree on the model. In the last row
            // 101 is remembered but just 102 is plugged in, so 102 is selected and also replaces
            // 101 in the file.
            EXPECT_EQ(view.SelectedDevice(), row.selected);
            EXPECT_EQ(context.currentModel, row.selected);
            EXPECT_EQ(ReadDeviceType(), row.selected);
        }
        EXPECT_EQ(context.currentTab, row.tabAfter);
        EXPECT_EQ(view.Get(&FakeView::selectedTab), row.tabAfter);
        for (int tab : row.hiddenTabs)
            EXPECT_FALSE(view.IsTabVisible(tab)) << "tab " << tab;
        for (int tab : row.shownTabs)
            EXPECT_TRUE(view.IsTabVisible(tab)) << "tab " << tab;
        // Selecting the handle comes first, because the pace checked below belongs to the handle
        // that was picked.
        EXPECT_EQ(manager.SelectCurrentHandle() != nullptr, row.pace != 0);
        if (row.pace != 0) {
            EXPECT_EQ(manager.Pace(), row.pace);
        }
    }
}

// Two models on different links: the rebuild has to fill a row for each of them, not just for the
// selected one.
TEST_F(Connection, RebuildFillsRowsAndBattery) {
    const int cable = Plug(101, kLinkCable);
    sim->SetBattery(cable, 57, true);
    const int receiver = Plug(102, kLinkReceiver);
    sim->SetAsleep(receiver, true);
    state.RebuildAndApply(true);
    EXPECT_EQ(view.RowOf(101, 0).online, 1);
    EXPECT_EQ(view.RowOf(101, 0).battery, 57);
    EXPECT_EQ(view.RowOf(101, 0).charging, 1);
    EXPECT_EQ(view.RowOf(102, 1).online, 0);
    EXPECT_EQ(view.RowOf(102, 1).battery, 100); // asleep: never asked
}

TEST_F(Connection, ChoosingAnotherModelDropsQueuedWork) {
    Plug(101, kLinkCable);
    state.RebuildAndApply(true);
    context.queue.Enqueue(cmd::kWriteKeys);
    context.queue.Enqueue(cmd::kWriteSystemSettings);
    // The program's own selection coming back from the list is no change.
    EXPECT_FALSE(state.OnDeviceSelectionChanged(101));
    EXPECT_EQ(Queued(), (std::vector<int>{cmd::kWriteKeys, cmd::kWriteSystemSettings}));

    // Switched on so that the check below can see the change of model switch it off.
    context.musicStream = true;
    // Model 102 is not plugged in, and choosing it still works. The model, the settings file and
    // the layout change within the call, and the rest is left to the queued kModelChosen. The two
    // writes were queued while 101 was the model, so they must not remain for 102.
    EXPECT_TRUE(state.OnDeviceSelectionChanged(102));
    EXPECT_EQ(Queued(), std::vector<int>{cmd::kModelChosen});
    EXPECT_FALSE(context.keyboardOnline);
    EXPECT_FALSE(context.musicStream);
    EXPECT_EQ(context.currentModel, 102);
    EXPECT_EQ(manager.CurrentModel(), 102);
    EXPECT_EQ(ReadDeviceType(), 102);
    EXPECT_EQ(view.Get(&FakeView::layouts).back(), 102);
}

// The settings file cannot keep the choice (a folder has its name): the chosen keyboard
// still stays chosen through the rebuild that follows, instead of falling back to none.
TEST_F(Connection, ChoiceStandsWhenTheSettingsFileCannotKeepIt) {
    Plug(101, kLinkCable);
    Plug(102, kLinkCable);
    // The fixture's constructor created this file. It has to go before a folder can take its name,
    // and from then on the file cannot be written.
    std::filesystem::remove(SettingsFilePath());
    std::filesystem::create_directories(SettingsFilePath());
    state.RebuildAndApply(true);
    // With nothing remembered, the test does not depend on which of the two is selected first: it
    // chooses the other one.
    const int other = context.currentModel == 101 ? 102 : 101;
    ASSERT_TRUE(state.OnDeviceSelectionChanged(other));
    // No worker is running here, so the step that follows a choice is called by hand.
    state.ModelChosen();
    EXPECT_EQ(context.currentModel, other);
    EXPECT_EQ(view.SelectedDevice(), other);
    EXPECT_TRUE(context.keyboardOnline);
}

// The keyboard behind the receiver sleeps (the rebuild then cannot ask its level) and wakes:
// its row, which the indicator shows for a receiver-only keyboard, gets the level it reports
// rather than keeping the one of the asleep rebuild.
TEST_F(Connection, BatteryAfterTheReceiverKeyboardWakes) {
    const int keyboard = Plug(101, kLinkReceiver);
    sim->SetBattery(keyboard, 57, false);
    ASSERT_TRUE(WriteDeviceType(101));
    state.RebuildAndApply(true);
    ASSERT_EQ(view.RowOf(101, kLinkReceiver).battery, 57);
    sim->SetAsleep(keyboard, true);
    state.PollNotifications();
    ASSERT_FALSE(context.keyboardOnline);
    // Both values differ from the first rebuild, which had 57 and not charging, and the level also
    // differs from the 100 shown for a keyboard that was asleep during a rebuild. An old row
    // therefore cannot pass.
    sim->SetBattery(keyboard, 55, true); // it drained a little while asleep, and is charging now
    sim->SetAsleep(keyboard, false);
    state.PollNotifications();
    ASSERT_TRUE(context.keyboardOnline);
    EXPECT_EQ(view.RowOf(101, kLinkReceiver).battery, 55);
    EXPECT_EQ(view.RowOf(101, kLinkReceiver).charging, 1);
}

TEST_F(Connection, ReceiverMessageQueuesArrivalOrRemoval) {
    // A value of 1 stands for an arrival and 0 for a removal.
    state.OnReceiverMessage(1);
    state.OnReceiverMessage(0);
    EXPECT_EQ(Queued(), (std::vector<int>{cmd::kDeviceArrived, cmd::kDeviceRemoved}));
}

TEST_F(Connection, NotificationOfAnUnknownKeyboardIsIgnored) {
    Plug(101, kLinkReceiver);
    state.RebuildAndApply(true);
    const std::string node = nodes.begin()->second;
    // The receiver now reports ids that belong to none of the models, so the notification below
    // cannot be assigned to one.
    sim->SetKeyboardBehindReceiver(node, 0x1234, 0x5678);
    sim->SendNotification(node);
    // Read after the first rebuild and before the poll, so that any further rebuild would show as
    // a difference.
    const int rebuilds = view.Get(&FakeView::rebuilds);
    state.PollNotifications();
    EXPECT_EQ(view.Get(&FakeView::rebuilds), rebuilds);
    EXPECT_EQ(view.RowOf(0, 1).online, -9); // no row touched
    EXPECT_TRUE(context.queue.Empty());
}

TEST_F(Connection, ReceiverKeyboardSleepsAndWakes) {
    const int keyboard = Plug(101, kLinkReceiver);
    ASSERT_TRUE(WriteDeviceType(101));
    state.RebuildAndApply(true);
    ASSERT_TRUE(context.keyboardOnline);
    const int rebuilds = view.Get(&FakeView::rebuilds);

    sim->SetAsleep(keyboard, true);
    state.PollNotifications();
    EXPECT_FALSE(context.keyboardOnline);
    EXPECT_FALSE(view.Get(&FakeView::connected));
    // One notification causes exactly one rebuild. The link stays 1 below although the keyboard is
    // offline, because the receiver itself is still plugged in.
    EXPECT_EQ(view.Get(&FakeView::rebuilds), rebuilds + 1);
    EXPECT_EQ(view.RowOf(101, 1).online, 0);
    EXPECT_EQ(context.currentLink, 1);

    sim->SetAsleep(keyboard, false);
    state.PollNotifications();
    EXPECT_TRUE(context.keyboardOnline);
    EXPECT_TRUE(view.Get(&FakeView::connected));
    EXPECT_EQ(view.RowOf(101, 1).online, 1);
    EXPECT_FALSE(view.IsTabVisible(frame::kTabMusic));
    // A single reload is left after the first rebuild, the sleep and the wake. The poll updates
    // the view itself and leaves reading the model's data to the worker.
    EXPECT_EQ(Queued(), std::vector<int>{cmd::kReloadModelData});
}

// --- end to end: the worker thread over the virtual keyboards ---

class EndToEnd : public Connection {
protected:
    EndToEnd() {
        state.RegisterCommands(worker);
        state.AddModelLoader([this] {
            // What the device-data read does first: pick the handle.
            (void)manager.SelectCurrentHandle();
            // The pace is stored before the counter goes up. A test that has waited for the new
            // count can then read the pace that belongs to that load.
            loadedPace = manager.Pace();
            ++loads;
        });
        worker.AddIdleStep([this] { ++idleBodies; });
        notifier = sim->CreateNotifier();
        // The notifier starts before a test plugs anything in, so later changes in the simulator
        // reach UpdateUSBDevice without the test sending events.
        EXPECT_TRUE(notifier->Start([this](const DeviceEvent& event) { state.UpdateUSBDevice(event); }));
    }
    ~EndToEnd() override {
        // The notifier stops first, because its callback puts work into the state and the queue.
        // The worker has to stop here and not just in the base class: its steps use the counters
        // below, which are already gone when the base destructor runs.
        notifier->Stop();
        worker.Stop();
    }
    void StartWorker() {
        ASSERT_TRUE(worker.Start());
        context.queue.Enqueue(cmd::kFirstStart);
    }
    // Lets the worker idle for a while, then checks that nothing was loaded again.
    void ExpectSettled(int expectedLoads) {
        // Counts from the present value, so from 40 it waits until 65. These 25 idle rounds give
        // an unwanted second load time to happen before the count is compared.
        const int from = idleBodies;
        ASSERT_TRUE(WaitUntil([&] { return idleBodies >= from + 25; }));
        EXPECT_EQ(loads, expectedLoads);
        EXPECT_TRUE(context.queue.Empty());
    }

    std::unique_ptr<DeviceNotifier> notifier;
    // Atomic because the worker thread writes these counters while the test thread polls them.
    std::atomic<int> loads{0};
    std::atomic<int> loadedPace{0};
    std::atomic<int> idleBodies{0};
};

TEST_F(EndToEnd, FirstStartShowsRowsAndLoadsTheModelOnce) {
    const int keyboard = Plug(102, kLinkCable);
    sim->SetBattery(keyboard, 64, false);
    StartWorker();
    // The load is the sign that the first start has got through, so the context and the rows are
    // checked after it.
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }));
    EXPECT_TRUE(context.deviceAvailable);
    EXPECT_TRUE(context.keyboardOnline);
    EXPECT_EQ(context.currentModel, 102);
    EXPECT_EQ(view.RowOf(102, 0).online, 1);
    EXPECT_EQ(view.RowOf(102, 0).battery, 64);
    EXPECT_TRUE(view.Get(&FakeView::connected));
    ExpectSettled(1);
    // A second first-start does nothing.
    context.queue.Enqueue(cmd::kFirstStart);
    ExpectSettled(1);
}

TEST_F(EndToEnd, CablePluggedBesideTheReceiver) {
    const int keyboard = Plug(101, kLinkReceiver);
    StartWorker();
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }));
    EXPECT_EQ(context.currentLink, 1);
    EXPECT_EQ(loadedPace, 6);

    // Plugs the cable into the same keyboard through the simulator. The fixture's Plug would add a
    // second keyboard of the model instead.
    nodes[{keyboard, kLinkCable}] = sim->Plug(keyboard, kLinkCable); // the notifier queues 2
    ASSERT_TRUE(WaitUntil([&] { return loads == 2; }));
    EXPECT_EQ(context.currentLink, 0);
    // The pace was 6 over the receiver and is 2 now, which shows that the second load already used
    // the cable's handle.
    EXPECT_EQ(loadedPace, 2);
    EXPECT_TRUE(view.Get(&FakeView::connected));
    ExpectSettled(2);
}

TEST_F(EndToEnd, ReceiverKeyboardAsleepWhileOnlyLink) {
    const int keyboard = Plug(101, kLinkReceiver);
    StartWorker();
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }));
    const int rebuilds = view.Get(&FakeView::rebuilds);

    sim->SetAsleep(keyboard, true); // the idle poll finds the notification
    ASSERT_TRUE(WaitUntil([&] { return !view.Get(&FakeView::connected); }));
    // The view changes and the rebuild is counted on the worker thread, so each is waited for by
    // itself rather than read once.
    ASSERT_TRUE(WaitUntil([&] { return view.Get(&FakeView::rebuilds) > rebuilds; }));
    EXPECT_FALSE(context.keyboardOnline);
    // Falling asleep must not load the model's data again, so the count stays at 1. Waking up
    // does, which makes it 2 below.
    ExpectSettled(1);

    sim->SetAsleep(keyboard, false);
    ASSERT_TRUE(WaitUntil([&] { return loads == 2; }));
    EXPECT_TRUE(view.Get(&FakeView::connected));
    ExpectSettled(2);
}

TEST_F(EndToEnd, UnplugAndReplug) {
    const int keyboard = Plug(103, kLinkCable);
    StartWorker();
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }));
    ASSERT_TRUE(sim->Unplug(nodes[{keyboard, kLinkCable}]));
    ASSERT_TRUE(WaitUntil([&] { return !context.deviceAvailable; }));
    EXPECT_FALSE(view.Get(&FakeView::connected));
    // A link of -1 means that no link is left.
    EXPECT_EQ(context.currentLink, -1);
    sim->Plug(keyboard, kLinkCable);
    ASSERT_TRUE(WaitUntil([&] { return loads == 2; }));
    EXPECT_TRUE(view.Get(&FakeView::connected));
    ExpectSettled(2);
}

TEST_F(EndToEnd, UserChoosesAModel) {
    Plug(101, kLinkCable);
    Plug(102, kLinkCable);
    // With both models plugged in, the remembered one decides which is selected at the start.
    ASSERT_TRUE(WriteDeviceType(101));
    StartWorker();
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }));
    EXPECT_EQ(context.currentModel, 101);
    // Called from the test's thread while the worker runs. The call switches the model, and the
    // worker then does the second load when it takes the queued command.
    ASSERT_TRUE(state.OnDeviceSelectionChanged(102));
    ASSERT_TRUE(WaitUntil([&] { return loads == 2; }));
    EXPECT_EQ(context.currentModel, 102);
    EXPECT_TRUE(context.keyboardOnline);
    ExpectSettled(2);
}

// Another program holds the model's database locked while the program starts: the profiles
// cannot be read at the first load, and are loaded without a restart once the lock ends.
TEST_F(EndToEnd, ModelDataIsLoadedOnceALockedDatabaseCanBeUsed) {
    std::atomic<int> readLoads{0};
    // Runs beside the loader from the fixture, which counts each attempt in loads, while readLoads
    // counts the attempts that could read the profiles. A failed read asks for another try instead
    // of leaving the model without data.
    state.AddModelLoader([&] {
        std::vector<ProfileRecord> profiles;
        if (KeyboardDB::Instance().ReadProfiles(profiles))
            ++readLoads;
        else
            state.RetryModelDataLater();
    });
    Plug(101, kLinkCable);
    ASSERT_TRUE(WriteDeviceType(101));
    // Opens the database of model 101 on this thread before the worker starts, so that its path
    // can be asked for.
    state.LoadModel(101);
    KeyboardDB& db = KeyboardDB::Instance();
    const std::string file = db.DatabasePath();
    ASSERT_FALSE(file.empty());
    // The program's own connection has to be closed first, since another connection cannot get an
    // exclusive lock while this one might hold a lock of its own.
    ASSERT_TRUE(db.Close());
    SQLiteDB holder;
    ASSERT_TRUE(holder.Open(file, kOpenExisting));
    // In SQLite's WAL mode an exclusive transaction alone still lets other connections read. The
    // exclusive locking mode, set before the first access, keeps them out there too.
    ASSERT_EQ(holder.Execute("PRAGMA locking_mode = EXCLUSIVE"), kSQLiteOk);
    ASSERT_EQ(holder.Execute("BEGIN EXCLUSIVE"), kSQLiteOk);
    // Opening succeeds in spite of the lock, so the failure shows up later, when the profiles are
    // read. The temporary catalogue lives until the end of the full expression, so the name is
    // still valid during the call.
    ASSERT_TRUE(db.OpenForDevice(ShippedCatalogue().FindKeyboard(101)->name));

    StartWorker();
    ASSERT_TRUE(WaitUntil([&] { return loads >= 1; }));
    EXPECT_EQ(readLoads, 0);
    (void)holder.Execute("ROLLBACK");
    (void)holder.Close();
    // The test queues nothing after the lock ends, so the second load has to come from the retry
    // that the loader asked for.
    ASSERT_TRUE(WaitUntil([&] { return readLoads == 1; }));
    // This counts attempts: one that found the database locked and one that read it. The settled
    // check then makes sure that the retries stop after the success.
    EXPECT_EQ(loads, 2);
    ExpectSettled(2);
}

} // namespace
} // namespace kivo
