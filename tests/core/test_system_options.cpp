// The system-option table between the keyboard's settings block and a real profile database.
#include "core/SystemOptions.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/StorageTestSupport.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Each test runs against a real database opened under a temporary environment, with the default
// rows inserted for profile 1. Members are built in declaration order, so the environment exists
// before the constructor body prepares the data folder, and it goes away after the destructor body
// has closed the database.
class SystemOptionsTest : public ::testing::Test {
protected:
    SystemOptionsTest() {
        SetProgramFolder(KIVO_DATA_DIR);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        EXPECT_TRUE(db.OpenForDevice("system-options-test"));
        db.InsertDefaultConfig(kProfile);
    }
    ~SystemOptionsTest() override { (void)db.Close(); }
    // A missing key fails the test by name and returns an empty string. EXPECT is needed because
    // ASSERT cannot be used in a function that returns a value.
    std::string Stored(const char* key) {
        std::string value;
        EXPECT_TRUE(config.GetConfigValue(kProfile, key, value)) << key;
        return value;
    }
    static constexpr int kProfile = 1;
    test::TempEnv env;
    KeyboardDB& db = KeyboardDB::Instance();
    ConfigStore config;
};

TEST_F(SystemOptionsTest, KeyboardValuesReachTheProfileAndComeBackInTheKeyboardsUnits) {
    protocol::SystemOptions fromKeyboard;
    fromKeyboard.macMode = 1;
    fromKeyboard.lockWin = 1;
    fromKeyboard.keyResponse = 4;
    fromKeyboard.sleepSeconds = 300;
    StoreKeyboardOptions(config, kProfile, fromKeyboard);
    EXPECT_EQ(Stored("mac_mode"), "1");
    EXPECT_EQ(Stored("game_mode"), "0");
    EXPECT_EQ(Stored("lock_win"), "1");
    EXPECT_EQ(Stored("key_keyresponse"), "4");
    // 300 s / 60 = 5 minutes; reading back multiplies again, so the round trip below must give
    // 300.
    EXPECT_EQ(Stored("sleep_time"), "5") << "the profile holds minutes";

    protocol::SystemOptions back;
    ASSERT_TRUE(ProfileKeyboardOptions(config, kProfile, back));
    EXPECT_EQ(back, fromKeyboard);
}

TEST_F(SystemOptionsTest, SleepTimeOutsideTheKeyboardsRangeIsNever) {
    struct Row {
        const char* minutes;
        int seconds;
    };
    // 279620 minutes are 16777200 s, just below 2^24 = 16777216. One minute more gives 16777260 s,
    // which becomes 0 and is not cut down to the limit.
    for (const Row row :
         {Row{"60", 3600}, Row{"0", 0}, Row{"-3", 0}, Row{"279620", 16777200}, Row{"279621", 0}}) {
        SCOPED_TRACE(row.minutes);
        ASSERT_TRUE(config.SetConfigValue(kProfile, "sleep_time", row.minutes));
        protocol::SystemOptions options;
        (void)ProfileKeyboardOptions(config, kProfile, options);
        EXPECT_EQ(options.sleepSeconds, row.seconds);
    }
}

TEST_F(SystemOptionsTest, OnlyKeyboardOptionsAskForTheSettingsWrite) {
    for (const SystemOption& option : kSystemOptions) {
        SCOPED_TRACE(option.key);
        // 7 tells the two controls apart: a switch stores any nonzero value as "1", the others
        // keep "7".
        EXPECT_EQ(StoreSystemOption(config, kProfile, option, 7), option.place == OptionPlace::Keyboard
                                                                      ? OptionStored::SendToKeyboard
                                                                      : OptionStored::ProfileOnly);
        EXPECT_EQ(Stored(option.key), option.control == OptionControl::Switch ? "1" : "7");
    }
}

// A value the profile did not take must not go to the keyboard, and a value the profile cannot
// give must leave the keyboard's own one in place.
TEST_F(SystemOptionsTest, RefusedOrUnreadableValuesAreNeverSent) {
    protocol::SystemOptions keyboards;
    keyboards.gameMode = 1;
    keyboards.macMode = 1;
    keyboards.keyResponse = 4;
    keyboards.sleepSeconds = 300;
    const auto refusedAndKept = [&] {
        EXPECT_EQ(StoreSystemOption(config, kProfile, *FindSystemOption(option_id::kGameMode), 1),
                  OptionStored::Failed);
        // Starting from the keyboard's values shows a partial overwrite even when the call
        // correctly returns false.
        protocol::SystemOptions options = keyboards;
        EXPECT_FALSE(ProfileKeyboardOptions(config, kProfile, options));
        EXPECT_EQ(options, keyboards);
    };
    {
        SCOPED_TRACE("rows missing");
        SQLiteDB other;
        ASSERT_TRUE(other.Open(db.DatabasePath(), kOpenExisting));
        // A second connection removes the rows while the fixture's own one stays open.
        ASSERT_EQ(other.Execute("DELETE FROM t_config_data"), kSQLiteOk);
        refusedAndKept();
    }
    {
        SCOPED_TRACE("held by another program");
        // The rows come back first, so the held database is the one reason left for the failure.
        db.InsertDefaultConfig(kProfile);
        test::ExclusiveHolder holder("system-options-test");
        ASSERT_TRUE(holder.Ok());
        refusedAndKept();
    }
}

} // namespace
} // namespace kivo
