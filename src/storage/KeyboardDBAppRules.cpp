// KeyboardDB operations of the per-application profiles.
#include "storage/KeyboardDB.h"
#include "storage/KeyboardDBQuery.h"

namespace kivo {

namespace {

void ReadAppRule(const SQLiteStatement& row, AppRuleRecord& record) {
    record.rule_id = row.ColumnInt(0);
    record.program = row.ColumnString(1);
    record.profile = row.ColumnInt(2);
}

} // namespace

bool KeyboardDB::ReadAppRules(std::vector<AppRuleRecord>& list) {
    std::lock_guard lock(mutex_);
    return ListAll(list, ReadAppRule,
                   "SELECT rule_id, program, profile FROM t_app_rule_data ORDER BY rule_id");
}

bool KeyboardDB::AddAppRules(const std::vector<AppRuleRecord>& list) {
    std::lock_guard lock(mutex_);
    return RunTransaction([&] {
        for (const AppRuleRecord& rule : list)
            if (!Write("INSERT INTO t_app_rule_data(program, profile) VALUES (?, ?);", rule.program,
                       rule.profile))
                return false;
        return true;
    });
}

bool KeyboardDB::ReplaceAppRules(const std::vector<AppRuleRecord>& list) {
    std::lock_guard lock(mutex_);
    return RunTransaction([&] { return Write("DELETE FROM t_app_rule_data") && AddAppRules(list); });
}

} // namespace kivo
