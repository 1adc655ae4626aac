/*
 * Applies the editor's changes to rules held in memory; Add looks for a matching rule before it
 * appends, and a refused call changes nothing.
 */
#include "pages/profiles/AppRulesDraft.h"

#include <algorithm>

namespace kivo {

AppRulesDraft::AddResult AppRulesDraft::Add(std::string_view program, int profile) {
    const std::optional<std::string> name = CleanProgramName(program);
    if (!name || profile <= 0)
        return AddResult::NoProgram;
    for (AppProfileRule& rule : rules_.rules) {
        // The cleaned name is matched as if it were a focused program's appId; a match keeps its
        // position.
        if (RuleNames(rule.program, {.appId = *name})) {
            rule = {*name, profile};
            return AddResult::Replaced;
        }
    }
    // Tested after the search, so a full list still accepts a new profile for a program it names.
    if (rules_.rules.size() >= kMaxAppRules)
        return AddResult::TooMany;
    rules_.rules.push_back({*name, profile});
    return AddResult::Added;
}

void AppRulesDraft::Remove(size_t index) {
    if (index < rules_.rules.size())
        rules_.rules.erase(rules_.rules.begin() + static_cast<long>(index));
}

void AppRulesDraft::KeepProfiles(const std::vector<int>& profiles) {
    const auto gone = [&](int profile) {
        return std::find(profiles.begin(), profiles.end(), profile) == profiles.end();
    };
    std::erase_if(rules_.rules, [&](const AppProfileRule& rule) { return gone(rule.profile); });
    // kLeaveProfile is exempt because it needs no listed profile.
    if (rules_.otherwise != kLeaveProfile && gone(rules_.otherwise))
        rules_.otherwise = kLeaveProfile;
}

} // namespace kivo
