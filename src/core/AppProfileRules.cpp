/*
 * Matches the program in front against an ordered rule list and delays the resulting profile
 * switch until the focus has settled. FocusDebounce keeps at most one pending change. OnFocus
 * records it, and Take later resolves it through ProfileForProgram and RuleNames, telling the
 * caller when to ask again.
 */
#include "core/AppProfileRules.h"

#include "core/Utf8Text.h"

#include <algorithm>

namespace kivo {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The size comparison must come first, because std::equal takes its length from a alone and
    // would read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

} // namespace

std::optional<std::string> CleanProgramName(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    // Without the cast, bytes from 0x80 up are negative where char is signed, and every non-ASCII
    // name would be refused as containing control characters.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    const long length = Utf8Length(text);
    if (length < 0 || static_cast<size_t>(length) > kMaxAppRuleChars)
        return std::nullopt;
    return std::string(text);
}

bool RuleNames(std::string_view rule, const FocusedProgram& program) {
    if (rule.empty())
        return false;
    for (const std::string* name : {&program.appId, &program.instance, &program.executable})
        if (!name->empty() && EqualsIgnoringCase(rule, *name))
            return true;
    return false;
}

int ProfileForProgram(const AppProfileRules& rules, const FocusedProgram& program) {
    if (program.Empty())
        return kLeaveProfile;
    for (const AppProfileRule& rule : rules.rules)
        if (RuleNames(rule.program, program))
            return rule.profile;
    return rules.otherwise;
}

void FocusDebounce::OnFocus(const FocusedProgram& program, Clock::time_point now) {
    // Replacing the change also restarts the hold: with 300 ms, focus changes at 0 and 200 ms give
    // one switch, due at 500 ms.
    pending_ = Change{program, now};
}

FocusDebounce::Step FocusDebounce::Take(Clock::time_point now, bool busy, const AppProfileRules& rules,
                                        int current) {
    if (!pending_)
        return {};
    const Clock::time_point due = pending_->since + hold_;
    if (now < due)
        return {.select = 0, .wakeAt = due};
    // The change stays pending here. It is dropped only once it has been resolved below, even when
    // that selects nothing.
    if (busy)
        return {.select = 0, .wakeAt = now + kBusyRetry};
    const int profile = ProfileForProgram(rules, pending_->program);
    pending_.reset();
    if (profile == kLeaveProfile || profile == current)
        return {};
    return {.select = profile, .wakeAt = std::nullopt};
}

} // namespace kivo
