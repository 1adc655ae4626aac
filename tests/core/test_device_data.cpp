// The device-data read, the system-settings write and the profile apply on the virtual
// keyboards: the command sequence and bytes on the wire, and what lands in the profile.
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/DeviceDataFixture.h"
#include "core/DeviceWorker.h"
#include "core/Profiles.h"
#include "device/SimFixture.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>
#include <thread>

namespace kivo {
namespace {

// Waits for a condition the device-data read brings about; false after a generous deadline.
template <class Predicate> bool WaitUntil(Predicate predicate) {
    for (int i = 0; i < 20000 && !predicate(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return predicate();
}

using test::Bytes;

using test::DeviceDataTest;
using test::NullConnectionView;

TEST_F(DeviceDataTest, LayoutOneSequenceAndStoredOptions) {
    Connect(101);
    for (int mode : {1, 128}) {
        LightRecord light;
        light.profile = 1;
        light.mode = mode;
        EXPECT_GT(KeyboardDB::Instance().AddLight(light), 0);
    }
    Arrange([](sim::VirtualKeyboard& kb) {
        kb.settings[29] = 1;    // game mode
        kb.settings[31] = 1;    // lock win
        kb.settings[33] = 8;    // key response
        kb.settings[35] = 0x2C; // 300 s
        kb.settings[36] = 0x01;
        kb.settings[37] = 0x00;
        kb.settings[2] = 35; // zone 0: a custom slot
    });
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32, 0x36, 0x1A,
                                            0x1C, 0x1E, 0x20, 0x11}));
    EXPECT_EQ(Config("game_mode"), "1");
    EXPECT_EQ(Config("lock_win"), "1");
    EXPECT_EQ(Config("mac_mode"), "0");
    EXPECT_EQ(Config("key_keyresponse"), "8");
    EXPECT_EQ(Config("sleep_time"), "5");
    EXPECT_EQ(Config("game_mode", 2), "0"); // only the current profile
    EXPECT_EQ(KeyboardDB::Instance().GetActiveLightMode(1, 0), 128);

    const DeviceDataSnapshot snapshot = data.Snapshot();
    EXPECT_EQ(snapshot.model, 101);
    EXPECT_EQ(snapshot.info.layoutVersion, 1);
    EXPECT_FALSE(snapshot.codeOfPosition.empty());
    EXPECT_EQ(snapshot.ledOfCode.at(300), 87); // pseudo codes of model 101
    EXPECT_EQ(view.labels, (std::vector<std::string>{"Firmware version: v1.20", "This is the latest version.",
                                                     "Check Firmware"}));
    EXPECT_EQ(view.matrixTab, 0);
    EXPECT_TRUE(view.notices.empty());
    EXPECT_EQ(view.battery[0], 101);
    EXPECT_EQ(view.battery[1], 80);
    EXPECT_EQ(context.firmwareMinimum.load(), 0);
    sim->WithKeyboard(keyboards[0], [](sim::VirtualKeyboard& kb) { EXPECT_EQ(kb.openTransactions, 0); });

    // The keys were decoded into the profile in one go; profiles 2 and 3 got profile 1's rows.
    KeyboardDB& db = KeyboardDB::Instance();
    const int rows = db.CountKeyAssignments(1);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(db.CountKeyAssignments(2), rows);
    EXPECT_EQ(db.CountKeyAssignments(3), rows);
    KeyAssignmentRecord esc;
    ASSERT_TRUE(db.GetKeyAssignment(1, 0, 0x29, esc));
    EXPECT_EQ(esc.macro_type, 2);
    EXPECT_EQ(esc.macro_value, 0x29);

    // A second read updates the rows instead of adding more.
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_EQ(db.CountKeyAssignments(1), rows);
}

TEST_F(DeviceDataTest, LayoutTwoWithMatrixAndOldFirmwareOverCable) {
    Connect(102);
    Arrange([](sim::VirtualKeyboard& kb) {
        kb.settings[38] = 1; // game mode at the layout-2 position
        kb.settings[46] = 90;
        kb.settings[47] = 0;
        kb.settings[48] = 0;
    });
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32, 0x36, 0x3A,
                                            0x1A, 0x1C, 0x1E, 0x20, 0x11}));
    EXPECT_EQ(Config("game_mode"), "1");
    EXPECT_EQ(Config("sleep_time"), "1"); // 90 s
    EXPECT_EQ(view.labels, (std::vector<std::string>{"Firmware version: v1.15", "Latest version: v1.16",
                                                     "Update Firmware"}));
    EXPECT_EQ(view.notices, (std::vector<std::pair<int, int>>{{1694, 2}}));
    EXPECT_EQ(view.matrixTab, 1);
    EXPECT_EQ(context.firmwareVersion.load(), 115);
    EXPECT_EQ(context.firmwareMinimum.load(), 116);
    EXPECT_EQ(data.Snapshot().ledOfCode.at(326), 106);
}

TEST_F(DeviceDataTest, OldFirmwareThroughTheReceiverPostsNothing) {
    Connect(102, sim::kSimReceiver);
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_TRUE(view.notices.empty());
    EXPECT_EQ(view.labels[0], "Firmware version: v1.15");
    EXPECT_EQ(view.labels[1], "This is the latest version.");
    EXPECT_EQ(context.firmwareMinimum.load(), 0);
    EXPECT_EQ(context.currentLink.load(), 1);
}

TEST_F(DeviceDataTest, ModelKnobReadsTheKnobAndNoMatrix) {
    Connect(103);
    ASSERT_TRUE(data.ReadDeviceData());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32, 0x36, 0x3E,
                                            0x1A, 0x1C, 0x1E, 0x20, 0x11}));
    EXPECT_EQ(view.matrixTab, 0);
    const DeviceDataSnapshot snapshot = data.Snapshot();
    EXPECT_FALSE(snapshot.info.matrixPresent);
    EXPECT_TRUE(snapshot.info.knobPresent);
    EXPECT_GT(snapshot.info.groupBBrightnessMax, 0);
    for (int layer = 0; layer < 4; ++layer) {
        SCOPED_TRACE(layer);
        // Volume up / down / mute on the factory knob: media assignments.
        const auto knob = data.Knob().Layer(layer);
        EXPECT_EQ(knob[0].macro_type, 6);
        EXPECT_NE(knob[0].macro_value, knob[1].macro_value);
        EXPECT_GE(knob[0].key_code, 0) << "the record carries its position";
    }
}

TEST_F(DeviceDataTest, FailuresStopTheReadWithoutAnEnd) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<int> commands;
    };
    const Case cases[] = {
        {"zeroed information block",
         [this] { Arrange([](sim::VirtualKeyboard& kb) { std::fill(kb.info.begin(), kb.info.end(), 0); }); },
         {0x10, 0x12}},
        {"settings read refused", [this] { sim->RefusePages(node, 6, 0x14); }, {0x10, 0x12, 0x14, 0x30}},
        {"LED table refused",
         [this] { sim->RefusePages(node, 6, 0x32); },
         {0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32}},
        {"layer 2 refused",
         [this] { sim->RefusePages(node, 6, 0x1E); },
         {0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32, 0x36, 0x1A, 0x1C, 0x1E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<sim::VirtualHidBackend>();
        sim->SetDefaultLatency(std::chrono::microseconds(0));
        manager.SetBackend(sim);
        keyboards.clear();
        Connect(101);
        Arrange([](sim::VirtualKeyboard& kb) { kb.settings[29] = 1; });
        c.arrange();
        EXPECT_FALSE(data.ReadDeviceData());
        EXPECT_EQ(Commands(), c.commands);
        // Nothing is stored from a block that was not read.
        EXPECT_EQ(Config("game_mode"), c.commands.size() <= 4 ? "0" : "1");
        // Keys are only stored once all four layers were read.
        EXPECT_EQ(KeyboardDB::Instance().CountKeyAssignments(1), 0);
    }
}

TEST_F(DeviceDataTest, SystemSettingsWriteAtTheLayoutsPositions) {
    struct Case {
        int model;
        size_t base, sleep;
    };
    for (const Case& c : {Case{101, 29, 35}, Case{102, 38, 46}}) {
        SCOPED_TRACE(c.model);
        sim = std::make_shared<sim::VirtualHidBackend>();
        sim->SetDefaultLatency(std::chrono::microseconds(0));
        manager.SetBackend(sim);
        keyboards.clear();
        Connect(c.model);
        ASSERT_TRUE(data.ReadDeviceData());
        ConfigStore config;
        (void)config.SetConfigValue(1, "sleep_time", "10");
        (void)config.SetConfigValue(1, "mac_mode", "1");
        (void)config.SetConfigValue(1, "key_keyresponse", "4");
        Bytes before;
        Arrange([&](sim::VirtualKeyboard& kb) { before = kb.settings; });
        sim->ClearWire();
        ASSERT_TRUE(data.WriteSystemSettings());
        EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11}));
        const Bytes written = DataOf(0x15);
        EXPECT_EQ(written[c.base + 1], 1); // mac mode
        EXPECT_EQ(written[c.base + 4], 4);
        EXPECT_EQ(Bytes(written.begin() + static_cast<long>(c.sleep),
                        written.begin() + static_cast<long>(c.sleep) + 3),
                  (Bytes{0x58, 0x02, 0x00}));
        Arrange([&](sim::VirtualKeyboard& kb) {
            for (size_t i = 0; i < before.size(); ++i) {
                if (i >= c.base && i <= c.sleep + 2)
                    continue;
                EXPECT_EQ(kb.settings[i], before[i]) << "byte " << i;
            }
            EXPECT_EQ(kb.settings[c.sleep], 0x58);
        });
    }
}

TEST_F(DeviceDataTest, FailedSettingsReadSendsOnlyBeginAndEnd) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    sim->ClearWire();
    sim->RefusePages(node, 6, 0x14);
    EXPECT_FALSE(data.WriteSystemSettings());
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x11}));
}

// A model switch opens another model's file while a read of the old model is still storing:
// nothing of the old keyboard may land in the new model's file.
TEST_F(DeviceDataTest, AModelSwitchMidReadStoresNothingInTheOtherModelsFile) {
    Connect(101);
    KeyboardDB& db = KeyboardDB::Instance();
    (void)db.DeleteDatabaseFile("devdata-other");
    ASSERT_TRUE(sim->SetLatency(node, std::chrono::milliseconds(30)));
    std::thread read([this] { (void)data.ReadDeviceData(); });
    // The switch comes while the settings block is on its way, before anything is stored.
    const bool asked = WaitUntil([&] {
        for (const Bytes& report : sim->Received(node))
            if (report[2] == 0x14)
                return true;
        return false;
    });
    ASSERT_TRUE(db.OpenForDevice("devdata-other"));
    read.join();
    ASSERT_TRUE(asked);
    test::RawFile other(KeyboardDB::DatabaseFilePath("devdata-other"));
    ASSERT_TRUE(other.Ok());
    for (const char* table : {"t_config_data", "t_light_data", "t_key_macro_data"})
        EXPECT_EQ(other.Int(std::string("SELECT count(*) FROM ") + table), 0) << table;
}

// A keyboard that does not answer is tried again after growing pauses; one that never answers
// is shown as not answering (and the user told), never with a made-up version.
TEST_F(DeviceDataTest, UnansweringKeyboardIsRetriedAndNeverGetsAnInventedVersion) {
    Connect(101);
    std::vector<int> pauses;
    bool recover = false;
    manager.SetSleeper([&](int ms) {
        if (ms < DeviceData::kRetryPauseMs)
            return; // the transfers' own pacing
        pauses.push_back(ms);
        if (recover)
            sim->DropReplies(node, 0);
    });
    context.keyboardOnline = true;

    sim->DropReplies(node, 1000000);
    EXPECT_FALSE(data.ReadDeviceDataWithRetries());
    EXPECT_EQ(pauses, (std::vector<int>{250, 500}));
    EXPECT_EQ(context.firmwareWord.load(), kFirmwareSilent);
    {
        std::lock_guard guard(view.lock);
        ASSERT_FALSE(view.labels.empty());
        EXPECT_EQ(view.labels[0], "Firmware version: Not answering");
        EXPECT_EQ(view.labels[1], "");
        EXPECT_EQ(std::count(view.notices.begin(), view.notices.end(),
                             std::make_pair(static_cast<int>(msg::kProblemNotice),
                                            static_cast<int>(Problem::KeyboardSilent))),
                  1);
    }

    // Answering again after the first pause: the real version is read.
    pauses.clear();
    recover = true;
    sim->DropReplies(node, 1000000);
    EXPECT_TRUE(data.ReadDeviceDataWithRetries());
    EXPECT_EQ(pauses, (std::vector<int>{250}));
    EXPECT_GT(context.firmwareWord.load(), 0);
    std::lock_guard guard(view.lock);
    EXPECT_NE(view.labels[0].find("Firmware version: v"), std::string::npos) << view.labels[0];
}

// The settings write is a read-modify-write of the keyboard's block: a value the profile
// cannot give (the database held by another program, or the profile's row missing) keeps
// the keyboard's own value instead of sending 0.
TEST_F(DeviceDataTest, SettingsWriteKeepsTheKeyboardsValueWhenTheProfileCannotGiveIt) {
    struct Case {
        const char* name;
        std::function<void(test::RawFile&)> breakProfile;
    };
    const Case cases[] = {
        {"held by another program",
         [](test::RawFile& raw) {
             ASSERT_TRUE(raw.Exec("PRAGMA locking_mode = EXCLUSIVE"));
             ASSERT_TRUE(raw.Exec("BEGIN EXCLUSIVE"));
         }},
        {"rows missing",
         [](test::RawFile& raw) {
             ASSERT_TRUE(raw.Exec("DELETE FROM t_config_data"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<sim::VirtualHidBackend>();
        sim->SetDefaultLatency(std::chrono::microseconds(0));
        manager.SetBackend(sim);
        keyboards.clear();
        Connect(101);
        ASSERT_TRUE(data.ReadDeviceData());
        // The keyboard's own options: game and mac mode on, key response 4, sleep 300 s.
        Bytes before;
        Arrange([&](sim::VirtualKeyboard& kb) {
            kb.settings[29] = 1;
            kb.settings[30] = 1;
            kb.settings[33] = 4;
            kb.settings[35] = 0x2C;
            kb.settings[36] = 0x01;
            before = kb.settings;
        });
        // Taken while the program's connection is closed, as at a start under the lock.
        ASSERT_TRUE(KeyboardDB::Instance().Close());
        test::RawFile raw(KeyboardDB::DatabaseFilePath("devdata-101-0"));
        ASSERT_TRUE(raw.Ok());
        c.breakProfile(raw);
        ASSERT_TRUE(KeyboardDB::Instance().OpenForDevice("devdata-101-0"));
        (void)data.WriteSystemSettings();
        Arrange([&](sim::VirtualKeyboard& kb) { EXPECT_EQ(kb.settings, before); });
        (void)raw.Exec("ROLLBACK");
    }
}

TEST_F(DeviceDataTest, ApplyProfileWritesOptionsAndEveryLayer) {
    Connect(101);
    ASSERT_TRUE(data.ReadDeviceData());
    KeyboardDB& db = KeyboardDB::Instance();
    // Layer 2: the A key types B.
    KeyAssignmentRecord record;
    ASSERT_TRUE(db.GetKeyAssignment(1, 2, 4, record));
    record.macro_type = 2;
    record.macro_value = 5;
    record.macro_value2 = 0;
    db.UpdateKeyAssignment(record);
    const int positionOfA = data.Snapshot().positionOfCode.at(4);
    sim->ClearWire();
    const int refreshes = view.refreshes;
    data.ApplyProfile();
    EXPECT_EQ(Commands(), (std::vector<int>{0x10, 0x14, 0x15, 0x11, 0x10, 0x1B, 0x1D, 0x1F, 0x21, 0x11}));
    EXPECT_EQ(view.refreshes, refreshes + 1);
    Arrange([&](sim::VirtualKeyboard& kb) {
        const size_t at = static_cast<size_t>(positionOfA) * 3;
        EXPECT_EQ(Bytes(kb.keyMaps[2].begin() + static_cast<long>(at),
                        kb.keyMaps[2].begin() + static_cast<long>(at) + 3),
                  (Bytes{0x10, 0x00, 0x05}));
        EXPECT_EQ(kb.keyMaps[1][at + 2], 0x04);
    });
}

// The user switches to profile 2 and the keyboard goes away before the switch is written
// whole (the cable pulled, the receiver's keyboard asleep, or a crash): it then holds profile 1's
// keys, or a mix. When it is back, its read must not store that mix into profile 2; profile 2
// is written to it instead, and the user is told once.
TEST_F(DeviceDataTest, AProfileWriteCutShortIsWrittenAgainWhenTheKeyboardIsBack) {
    struct Row {
        const char* name;
        int link;
        int reportsBeforeTheCut; // of the profile write; -1: no keyboard at the switch at all
        bool asleep;             // the receiver's keyboard falls asleep instead of an unplug
    };
    const Row rows[] = {
        {"unplugged in the settings write", sim::kSimCable, 3, false},
        {"unplugged among the key layers", sim::kSimCable, 12, false},
        {"asleep behind the receiver among the layers", sim::kSimReceiver, 12, true},
        {"chosen while no keyboard was there", sim::kSimCable, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(101, row.link);
        ASSERT_TRUE(data.ReadDeviceData());
        KeyboardDB& db = KeyboardDB::Instance();
        // Profile 1, written to the keyboard: layer 2's A types B.
        KeyAssignmentRecord a;
        ASSERT_TRUE(db.GetKeyAssignment(1, 2, 4, a));
        a.macro_type = 2;
        a.macro_value = 5;
        db.UpdateKeyAssignment(a);
        ASSERT_TRUE(data.ApplyProfile());
        // Profile 2 only: layer 2's C types D.
        ASSERT_GT(db.SaveKeyAssignment(
                      {.profile = 2, .fn_layer = 2, .key_code = 6, .macro_type = 2, .macro_value = 7}),
                  0);
        const int positionOfA = data.Snapshot().positionOfCode.at(4);
        const int positionOfC = data.Snapshot().positionOfCode.at(6);

        // The switch, as the profile list makes it.
        ASSERT_TRUE(db.SetActiveProfile(2));
        ASSERT_TRUE(MarkApplyPending(db, 2, true));
        context.currentProfile = 2;
        const int keyboard = keyboards.back();
        if (row.reportsBeforeTheCut >= 0) {
            if (row.asleep)
                sim->SleepAfterReports(node, row.reportsBeforeTheCut);
            else
                sim->UnplugAfterReports(node, row.reportsBeforeTheCut);
            EXPECT_FALSE(data.ApplyProfile());
        }
        EXPECT_TRUE(IsApplyPending(db, 2)) << "the cut write is remembered in the file";

        // Back: plugged again (or awake), and read as a reconnect reads it.
        if (row.asleep) {
            sim->SetAsleep(keyboard, false);
        } else {
            (void)sim->Unplug(node);
            node = sim->Plug(keyboard, row.link);
        }
        Discover(101);
        const size_t noticesBefore = view.notices.size();
        ASSERT_TRUE(data.ReadDeviceData());
        KeyAssignmentRecord stored;
        EXPECT_FALSE(db.GetKeyAssignment(2, 2, 4, stored) && stored.macro_value == 5)
            << "profile 1's remap was stored into profile 2";
        ASSERT_TRUE(db.GetKeyAssignment(2, 2, 6, stored));
        EXPECT_EQ(stored.macro_value, 7) << "profile 2's own remap is kept";
        Arrange([&](sim::VirtualKeyboard& kb) {
            const auto at = [&](int position) {
                const auto from = kb.keyMaps[2].begin() + static_cast<long>(position) * 3;
                return Bytes(from, from + 3);
            };
            EXPECT_EQ(at(positionOfC), (Bytes{0x10, 0x00, 0x07})) << "profile 2 reached the keyboard";
            EXPECT_EQ(at(positionOfA), (Bytes{0x10, 0x00, 0x04}));
        });
        EXPECT_FALSE(IsApplyPending(db, 2));
        const std::pair<int, int> told{static_cast<int>(msg::kProblemNotice),
                                       static_cast<int>(Problem::ProfileRewritten)};
        EXPECT_EQ(
            std::count(view.notices.begin() + static_cast<long>(noticesBefore), view.notices.end(), told), 1);

        // The next reconnect is an ordinary one: nothing to tell, the keyboard's values kept.
        const size_t noticesAfter = view.notices.size();
        ASSERT_TRUE(data.ReadDeviceData());
        EXPECT_EQ(
            std::count(view.notices.begin() + static_cast<long>(noticesAfter), view.notices.end(), told), 0);
        for (const auto& link : sim->Links())
            (void)sim->Unplug(link.node);
    }
}

TEST_F(DeviceDataTest, ResetThenReload) {
    Connect(101);
    int reloads = 0;
    DeviceData withReload(context, manager, view);
    // The reload hook runs between the reset and the new read.
    NullConnectionView connectionView;
    const Catalogue none;
    ConnectionState connection(context, manager, connectionView, none);
    class : public WorkerHost {
    } host;
    DeviceWorker worker(context, manager, host);
    withReload.Register(worker, connection, [&reloads] { ++reloads; });
    EXPECT_TRUE(worker.HasOperation(6));
    EXPECT_TRUE(worker.HasOperation(17));
    EXPECT_TRUE(worker.HasOperation(22));
    withReload.ResetKeyboard();
    EXPECT_EQ(reloads, 1);
    const std::vector<int> commands = Commands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 4),
              (std::vector<int>{0x10, 0x31, 0x11, 0x10}));
    EXPECT_EQ(commands.back(), 0x11);
    Arrange([](sim::VirtualKeyboard& kb) { EXPECT_EQ(kb.resets, 1); });
    EXPECT_EQ(withReload.Snapshot().model, 101);
}

// The worker runs reads, option writes and profile applies while another thread reads the
// mirror and the profile, as the pages do.
TEST_F(DeviceDataTest, WorkerAndReadersShareTheData) {
    Connect(103);
    context.deviceAvailable = true;
    context.keyboardOnline = true;
    NullConnectionView connectionView;
    const Catalogue none;
    ConnectionState connection(context, manager, connectionView, none);
    class : public WorkerHost {
    } host;
    DeviceWorker worker(context, manager, host);
    worker.SetSleeper([](int) {});
    data.Register(worker, connection, [] {});
    worker.SetOperation(cmd::kReloadModelData, DeviceWorker::Gate::Online,
                        [this] { (void)data.ReadDeviceData(); });
    ASSERT_TRUE(worker.Start());
    for (int round = 0; round < 5; ++round) {
        context.queue.Enqueue(cmd::kReloadModelData);
        context.queue.Enqueue(cmd::kWriteSystemSettings);
        context.queue.Enqueue(cmd::kApplyProfile);
    }
    int reads = 0;
    for (int i = 0; i < 2000 && !context.queue.Empty(); ++i) {
        const DeviceDataSnapshot snapshot = data.Snapshot();
        reads += snapshot.model == 103 ? 1 : 0;
        std::string value;
        (void)ConfigStore().GetConfigValue(1, "sleep_time", value);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(context.queue.Empty());
    (void)worker.Stop();
    EXPECT_EQ(data.Snapshot().model, 103);
    Arrange([](sim::VirtualKeyboard& kb) { EXPECT_EQ(kb.openTransactions, 0); });
}

} // namespace
} // namespace kivo
