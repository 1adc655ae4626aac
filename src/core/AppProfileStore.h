#pragma once

// The per-application profile rules of the model in use, as the database keeps them, and the
// part of them that travels with one profile in a profile file. No Qt; any thread (the
// database serialises itself).

#include "core/AppProfileRules.h"

#include <string>
#include <vector>

namespace kivo {

class KeyboardDB;

// Reads the rules of the open model's database; rows with a program that is not a clean name
// are skipped, a second "otherwise" row too. False (`rules` empty) when they cannot be read.
[[nodiscard]] bool ReadAppProfileRules(KeyboardDB& db, AppProfileRules& rules);
// Stores `rules` in place of the stored ones: all or nothing.
[[nodiscard]] bool StoreAppProfileRules(KeyboardDB& db, const AppProfileRules& rules);

// The rules that choose one profile: the programs that pick it, and whether it is the one for
// every other program.
struct ProfileAppRules {
    std::vector<std::string> programs{};
    bool otherwise = false;
    bool Empty() const { return programs.empty() && !otherwise; }
    bool operator==(const ProfileAppRules&) const = default;
};

ProfileAppRules RulesOfProfile(const AppProfileRules& rules, int profile);

// `rules` with a profile's imported rules added for profile `profile`: a program that a rule
// names already keeps its rule, and an existing "otherwise" stays as it is. The result stays
// within kMaxAppRules (the rest is dropped).
AppProfileRules MergeImportedRules(AppProfileRules rules, const ProfileAppRules& imported, int profile);

} // namespace kivo
