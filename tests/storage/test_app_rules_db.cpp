// The per-application profile rules in a model's database: order and text kept, every write
// all or nothing.

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

using AppRulesDbTest = StorageTest;
using testing::internal::CaptureStderr;

std::vector<AppRuleRecord> Stored() {
    std::vector<AppRuleRecord> list;
    EXPECT_TRUE(KeyboardDB::Instance().ReadAppRules(list));
    for (AppRuleRecord& rule : list)
        rule.rule_id = 0; // compared by content
    return list;
}

TEST_F(AppRulesDbTest, ReplaceStoresTheRulesInOrderAndReplacesTheOldOnes) {
    EXPECT_EQ(Stored(), std::vector<AppRuleRecord>{});
    ASSERT_TRUE(Db().ReplaceAppRules({{0, "old", 3}}));
    const std::vector<AppRuleRecord> rules = {
        {0, "xterm", 2}, {0, kTrickyText, 3}, {0, "", 1}, {0, "org.gnome.Terminal", 2}};
    ASSERT_TRUE(Db().ReplaceAppRules(rules));
    EXPECT_EQ(Stored(), rules);
    ASSERT_TRUE(Db().AddAppRules({{0, "later", 4}}));
    EXPECT_EQ(Stored().back(), (AppRuleRecord{0, "later", 4}));
    ASSERT_TRUE(Db().ReplaceAppRules({}));
    EXPECT_EQ(Stored(), std::vector<AppRuleRecord>{});
}

// A write refused half-way (here by a trigger, as a full disk would) leaves the rules as
// they were, for a replace and for an add inside a larger transaction (an import).
TEST_F(AppRulesDbTest, AFailedWriteLeavesTheRulesAsTheyWere) {
    const std::vector<AppRuleRecord> before = {{0, "xterm", 2}, {0, "", 1}};
    ASSERT_TRUE(Db().ReplaceAppRules(before));
    {
        RawFile raw(File());
        ASSERT_TRUE(raw.Exec("CREATE TRIGGER refuse BEFORE INSERT ON t_app_rule_data "
                             "WHEN NEW.program = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    CaptureStderr();
    EXPECT_FALSE(Db().ReplaceAppRules({{0, "firefox", 3}, {0, "refused", 4}}));
    EXPECT_FALSE(Db().RunTransaction([] {
        return KeyboardDB::Instance().AddProfile({.name = "imported"}) > 0 &&
               KeyboardDB::Instance().AddAppRules({{0, "gimp", 2}, {0, "refused", 2}});
    }));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Db().CountProfiles(), 0);
}

TEST_F(AppRulesDbTest, ReadFailsWhenTheTableCannotBeRead) {
    ASSERT_TRUE(Db().ReplaceAppRules({{0, "xterm", 2}}));
    ExclusiveHolder holder(kModel);
    ASSERT_TRUE(holder.Ok());
    CaptureStderr();
    std::vector<AppRuleRecord> list{{1, "stale", 1}};
    EXPECT_FALSE(Db().ReadAppRules(list));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace kivo::test
