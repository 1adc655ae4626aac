// Two threads using the one KeyboardDB at once, as the UI thread and the device worker do.
// Also built with ThreadSanitizer.

#include "StorageTestSupport.h"

#include "storage/ConfigStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace kivo::test {
namespace {

using StorageThreadTest = StorageTest;

constexpr int kRounds = 40;

// Each round is a mix of single writes, a compound write that re-enters the lock, a bulk write
// and reads.
void Work(KeyboardDB& db, int thread, std::vector<int>& profiles) {
    for (int round = 0; round < kRounds; ++round) {
        const int profile =
            db.AddProfile({.name = "T" + std::to_string(thread) + " " + std::to_string(round)});
        profiles.push_back(profile);
        db.InsertDefaultConfig(profile);
        db.SetConfigValue(profile, config_key::kSleepTime, std::to_string(round));
        db.SaveKeyAssignment({.profile = profile, .key_code = 4, .macro_type = 2, .macro_value = 5});
        std::vector<KeyAssignmentRecord> keys;
        for (int code = 5; code < 13; ++code)
            keys.push_back({.profile = profile, .fn_layer = 1, .key_code = code, .macro_value = code});
        db.AddKeyAssignments(keys);
        db.SetActiveProfile(profile);
        (void)db.GetActiveProfile();
        std::vector<ProfileRecord> list;
        db.ListProfiles(list);
    }
}

TEST_F(StorageThreadTest, TwoThreadsShareTheDatabase) {
    std::vector<int> first, second;
    std::thread a([&] { Work(Db(), 1, first); });
    std::thread b([&] { Work(Db(), 2, second); });
    a.join();
    b.join();

    std::set<int> ids(first.begin(), first.end());
    ids.insert(second.begin(), second.end());
    ASSERT_EQ(ids.size(), 2u * kRounds); // every insert got its own id
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 2 * kRounds);

    for (int profile : ids) {
        SCOPED_TRACE(profile);
        // A profile's own music layer was added inside the same locked operation, so no other
        // thread's insert got between them: layer ids follow profile ids.
        MusicLayerRecord layer;
        ASSERT_TRUE(Db().GetMusicLayer(profile, layer));
        EXPECT_EQ(layer.profile, profile);
        EXPECT_EQ(Db().CountKeyAssignments(profile), 9);
        int sleep = -1;
        EXPECT_TRUE(ConfigStore(Db()).GetInt(profile, config_key::kSleepTime, sleep));
    }
    std::vector<ProfileRecord> profiles;
    ASSERT_EQ(Db().ListProfiles(profiles), 2 * kRounds);
    EXPECT_EQ(std::count_if(profiles.begin(), profiles.end(), [](auto& p) { return p.status == 1; }), 1);
}

// The connection is closed and opened again while another thread runs table operations.
// The reopening is paced by the worker's progress (one reopen per few rounds, a bounded number
// in all): a loop that reopened as fast as it could would keep the worker from ever getting
// the lock, which is no product race, only a test that never ends.
TEST_F(StorageThreadTest, ReopeningWhileAnotherThreadWorks) {
    constexpr int kWorkRounds = 200;
    constexpr int kRoundsPerReopen = 10;
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        for (int round = 0; round < kWorkRounds; ++round) {
            // Results vary with the moment the connection is closed; they must only never crash.
            (void)Db().AddMacro("m");
            std::vector<MacroRecord> macros;
            Db().ListMacros(macros);
            Db().AddMacroSteps({{.macro_id = 1, .record_index = round}});
            rounds.fetch_add(1);
        }
    });
    for (int target = kRoundsPerReopen; target <= kWorkRounds; target += kRoundsPerReopen) {
        while (rounds.load() < target - kRoundsPerReopen / 2)
            std::this_thread::yield();
        Db().Close();
        EXPECT_TRUE(Db().OpenForDevice(kModel));
    }
    worker.join();
    ASSERT_TRUE(Db().OpenForDevice(kModel));
    EXPECT_GT(Db().AddMacro("after"), 0);
    std::vector<MacroRecord> macros;
    EXPECT_GT(Db().ListMacros(macros), 1) << "work done between the reopens is kept";
}

} // namespace
} // namespace kivo::test
