/*
 * Converts between the database's flat rule rows and AppProfileRules, and splits off or merges in
 * the rules belonging to one profile. In the table, a row with an empty program name carries the
 * "otherwise" profile.
 */
#include "core/AppProfileStore.h"

#include "storage/KeyboardDB.h"

#include <algorithm>
#include <utility>

namespace kivo {

bool ReadAppProfileRules(KeyboardDB& db, AppProfileRules& rules) {
    rules = {};
    std::vector<AppRuleRecord> rows;
    if (!db.ReadAppRules(rows))
        return false;
    bool otherwiseSeen = false;
    for (const AppRuleRecord& row : rows) {
        // Zero is kLeaveProfile and negative ids name no profile, so such rows choose nothing.
        if (row.profile <= 0)
            continue;
        if (row.program.empty()) {
            if (!std::exchange(otherwiseSeen, true))
                rules.otherwise = row.profile;
            continue;
        }
        if (auto program = CleanProgramName(row.program); program && rules.rules.size() < kMaxAppRules)
            rules.rules.push_back({*program, row.profile});
    }
    return true;
}

bool StoreAppProfileRules(KeyboardDB& db, const AppProfileRules& rules) {
    std::vector<AppRuleRecord> rows;
    for (const AppProfileRule& rule : rules.rules)
        rows.push_back({0, rule.program, rule.profile});
    // Leaving the profile alone is stored as no row at all, and ReadAppProfileRules gives the same
    // value back by default.
    if (rules.otherwise != kLeaveProfile)
        rows.push_back({0, "", rules.otherwise});
    return db.ReplaceAppRules(rows);
}

ProfileAppRules RulesOfProfile(const AppProfileRules& rules, int profile) {
    ProfileAppRules result;
    for (const AppProfileRule& rule : rules.rules)
        if (rule.profile == profile)
            result.programs.push_back(rule.program);
    // Without the first test, asking for profile 0 would report "otherwise" whenever none is set.
    result.otherwise = profile != kLeaveProfile && rules.otherwise == profile;
    return result;
}

AppProfileRules MergeImportedRules(AppProfileRules rules, const ProfileAppRules& imported, int profile) {
    for (const std::string& program : imported.programs) {
        const bool named =
            std::any_of(rules.rules.begin(), rules.rules.end(), [&](const AppProfileRule& rule) {
                // Comparing through RuleNames ignores ASCII case, so an existing "Firefox" rule
                // keeps an imported "firefox" out. Programs added earlier in this loop count too,
                // which drops duplicates within the import.
                return RuleNames(rule.program, {.appId = program});
            });
        if (!named && rules.rules.size() < kMaxAppRules)
            rules.rules.push_back({program, profile});
    }
    if (imported.otherwise && rules.otherwise == kLeaveProfile)
        rules.otherwise = profile;
    return rules;
}

} // namespace kivo
