#pragma once

// The keyboard session without a window: the virtual keyboards, the connection state and a
// worker whose commands the test runs itself, over the model's real database file.
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/KeyboardSession.h"
#include "device/SimFixture.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace kivo::test {

inline Catalogue ShippedCatalogue() {
    Catalogue catalogue;
    std::string error;
    EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    return catalogue;
}

// The window's connection side as far as the connection logic reads it back: the device
// list's selection.
class SelectingView : public NullConnectionView {
public:
    void SetSelectDevice(int model) override { selected.store(model); }
    int SelectedDevice() const override { return selected.load(); }
    std::atomic<int> selected{0};
};

class SessionTest : public SimFixture {
protected:
    SessionTest()
        : catalogue(ShippedCatalogue()), session(context, manager, catalogue, view),
          connection(context, manager, session.ConnectionSide(), catalogue),
          worker(context, manager, workerHost) {
        WriteFile(SettingsFilePath(), ""); // as at start-up: the user's choice of model sticks
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        connection.RegisterCommands(worker);
        session.Register(worker, connection);
        worker.SetSleeper([](int) {});
        subscription =
            session.Subscribe(SessionChange::Devices | SessionChange::Battery | SessionChange::ProfileList |
                                  SessionChange::ActiveProfile | SessionChange::Light |
                                  SessionChange::SystemOptions | SessionChange::Keys,
                              [this](SessionChange change) {
                                  std::lock_guard guard(changeLock);
                                  changes.push_back(change);
                              });
    }
    ~SessionTest() override {
        session.Unsubscribe(subscription);
        (void)KeyboardDB::Instance().Close();
    }

    // Plugs `model` on `link` with a fresh database and brings it up as the program does at
    // start: discovery, the profiles (three defaults made), the device-data read.
    void Start(int model, int link = sim::kSimCable) {
        node = PlugNew(model, link);
        const KeyboardRecord* keyboard = catalogue.FindKeyboard(model);
        ASSERT_NE(keyboard, nullptr);
        context.queue.Enqueue(cmd::kFirstStart);
        Drain();
        ASSERT_EQ(context.currentModel.load(), model);
        ASSERT_TRUE(context.keyboardOnline.load());
        ASSERT_EQ(session.Data().Snapshot().model, model);
        sim->ClearWire();
        ClearChanges();
    }
    // Runs every queued command (and what they queue) on this thread, as the worker would.
    void Drain() {
        int command = 0;
        for (int guard = 0; guard < 1000 && context.queue.TakeFront(command); ++guard)
            worker.Dispatch(command);
    }
    bool Queued(int command) const { return context.queue.Contains(command); }
    void Arrange(const std::function<void(sim::VirtualKeyboard&)>& fn) {
        sim->WithKeyboard(keyboards.back(), fn);
    }
    Bytes Settings() {
        Bytes settings;
        Arrange([&](sim::VirtualKeyboard& k) { settings = k.settings; });
        return settings;
    }
    // Command bytes of the reports written (a transfer's pages count once).
    std::vector<int> Commands() {
        std::vector<int> commands;
        for (const Bytes& report : sim->Received(node))
            if (commands.empty() || commands.back() != report[2])
                commands.push_back(report[2]);
        return commands;
    }
    bool Sent(int command) {
        for (int c : Commands())
            if (c == command)
                return true;
        return false;
    }
    bool Changed(SessionChange change) {
        std::lock_guard guard(changeLock);
        for (SessionChange c : changes)
            if (Has(c, change))
                return true;
        return false;
    }
    void ClearChanges() {
        std::lock_guard guard(changeLock);
        changes.clear();
    }
    std::vector<std::string> ProfileNames() {
        std::vector<std::string> names;
        for (const ProfileEntry& entry : session.Profiles())
            names.push_back(entry.name);
        return names;
    }

    TempEnv env; // a private data folder and settings file per test
    Catalogue catalogue;
    AppContext context;
    SelectingView view;
    KeyboardSession session;
    ConnectionState connection;
    WorkerHost workerHost;
    DeviceWorker worker;
    std::string node;
    SessionListeners::Id subscription = 0;
    std::mutex changeLock;
    std::vector<SessionChange> changes;
};

} // namespace kivo::test
