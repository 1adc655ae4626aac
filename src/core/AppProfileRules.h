#pragma once

// Per-application profiles: "when this program is in front, use that profile", plus what to do
// for every other program, and the hold that keeps Alt+Tab through five windows from writing
// five profiles. Pure rules without I/O or Qt; time comes in from the caller. Any thread (one
// FocusDebounce is used by one thread at a time).

#include "platform/FocusSource.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

inline constexpr int kLeaveProfile = 0; // "leave the profile as it is"
inline constexpr size_t kMaxAppRules = 64;
inline constexpr size_t kMaxAppRuleChars = 128;

struct AppProfileRule {
    std::string program{}; // as the desktop names it (app id, WM_CLASS) or an executable name
    int profile = 0;
    bool operator==(const AppProfileRule&) const = default;
};

struct AppProfileRules {
    std::vector<AppProfileRule> rules{}; // the first that matches wins
    int otherwise = kLeaveProfile;       // for programs no rule names
    bool operator==(const AppProfileRules&) const = default;
};

// A program name a rule may hold: valid UTF-8 of 1 to kMaxAppRuleChars characters after
// trimming, without control characters. Returns the trimmed name, or nothing.
std::optional<std::string> CleanProgramName(std::string_view text);

// Whether `rule` (a program name) names `program`: equal, ignoring ASCII case, to its app id,
// its WM_CLASS instance or its executable's file name. An empty name names nothing.
bool RuleNames(std::string_view rule, const FocusedProgram& program);

// The profile for `program`: the first rule that names it, else `otherwise`. kLeaveProfile for
// an empty program (nothing in front: a desktop between windows) and for no match.
int ProfileForProgram(const AppProfileRules& rules, const FocusedProgram& program);

// Holds each focus change until the program has been in front for `hold`, and a due switch
// while a stream or an upload runs until it has ended.
class FocusDebounce {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHold{300};
    // How often a switch held back by a running stream or upload looks again.
    static constexpr std::chrono::milliseconds kBusyRetry{500};

    explicit FocusDebounce(std::chrono::milliseconds hold = kHold) : hold_(hold) {}

    // `program` came to the front at `now`; an earlier change that has not been taken is dropped.
    void OnFocus(const FocusedProgram& program, Clock::time_point now);
    // Forgets a change not taken yet (our own window came to the front, the rules were removed).
    void Cancel() { pending_.reset(); }

    struct Step {
        int select = 0;                          // the profile to select now; 0: none
        std::optional<Clock::time_point> wakeAt; // when to step again; none: at the next change
    };
    // At `now`: whether a held change is due. `busy`: a stream or an upload runs (the change
    // waits, looked at again every kBusyRetry). A due change resolves against `rules` as they
    // are now and selects nothing when it gives kLeaveProfile or `current`.
    Step Take(Clock::time_point now, bool busy, const AppProfileRules& rules, int current);

    bool Pending() const { return pending_.has_value(); }

private:
    struct Change {
        FocusedProgram program;
        Clock::time_point since;
    };
    std::chrono::milliseconds hold_;
    std::optional<Change> pending_;
};

} // namespace kivo
