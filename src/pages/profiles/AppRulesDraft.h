#pragma once

// The per-application rules while the rule editor is open: added, replaced and removed in
// memory, stored all at once on OK. No Qt; UI thread.

#include "core/AppProfileRules.h"

#include <string_view>
#include <vector>

namespace kivo {

class AppRulesDraft {
public:
    explicit AppRulesDraft(AppProfileRules rules = {}) : rules_(std::move(rules)) {}

    enum class AddResult { Added, Replaced, NoProgram, TooMany };
    // A rule "`program` in front: `profile`". A program a rule already names (ignoring case)
    // gets the new profile in its place; a name that is not a clean program name is refused.
    AddResult Add(std::string_view program, int profile);
    // Removes rule `index` (nothing for an index out of range).
    void Remove(size_t index);
    // The profile for every other program; kLeaveProfile leaves the profile as it is.
    void SetOtherwise(int profile) { rules_.otherwise = profile; }
    // Forgets the rules of profiles that are no longer listed (deleted in the manager).
    void KeepProfiles(const std::vector<int>& profiles);

    const AppProfileRules& Rules() const { return rules_; }

private:
    AppProfileRules rules_;
};

} // namespace kivo
