// Per-application profile rules: which program a rule names, which profile a program gets,
// and the hold that keeps quick focus changes and running streams from switching profiles.

#include "core/AppProfileRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using Clock = FocusDebounce::Clock;

// The samples differ in which field can match: the rule "gimp" fits kGimp by its executable alone,
// since its other two names carry "-2.10".
const FocusedProgram kXterm{.appId = "XTerm", .instance = "xterm", .executable = "xterm"};
const FocusedProgram kFirefox{.appId = "firefox-esr", .instance = "Navigator", .executable = "firefox-esr"};
const FocusedProgram kGimp{.appId = "Gimp-2.10", .instance = "gimp-2.10", .executable = "gimp"};
const FocusedProgram kWayland{.appId = "org.gnome.Terminal"};
// All fields empty stands for no program in front.
const FocusedProgram kNothing{};

TEST(AppProfileRules, TheFirstRuleThatNamesTheProgramWins) {
    // Both "xterm" and "XTERM" fit the same program because case is ignored, so getting 2 and not
    // 5 shows that list order decides.
    const AppProfileRules rules{
        .rules = {{"xterm", 2}, {"XTERM", 5}, {"navigator", 3}, {"gimp", 4}, {"org.gnome.terminal", 6}},
        .otherwise = 1};
    const AppProfileRules leave{.rules = {{"xterm", 2}}, .otherwise = kLeaveProfile};
    struct Case {
        const char* name;
        // A reference, so the two rule sets above must outlive the table.
        const AppProfileRules& rules;
        FocusedProgram program;
        int profile;
    } const cases[] = {
        {"WM_CLASS instance, first of two rules", rules, kXterm, 2},
        {"WM_CLASS instance in another case", rules, kFirefox, 3},
        {"executable name when the class differs", rules, kGimp, 4},
        {"Wayland app id, any case", rules, kWayland, 6},
        {"no rule: otherwise", rules, {.appId = "Emacs"}, 1},
        {"no rule, leave as it is", leave, {.appId = "Emacs"}, kLeaveProfile},
        {"nothing in front leaves the profile", rules, kNothing, kLeaveProfile},
        {"part of a name is no match", rules, {.appId = "xterm-256"}, 1},
        {"title is not matched", rules, {.appId = "urxvt", .title = "xterm"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileForProgram(c.rules, c.program), c.profile);
    }
    // An empty rule must match nothing; plain comparison would find it equal to the empty appId
    // here.
    EXPECT_FALSE(RuleNames("", {.appId = "", .instance = "x"}));
}

TEST(AppProfileRules, ProgramNamesAreCleanedOrRefused) {
    struct Case {
        const char* text;
        // No value means the name is refused, not shortened or repaired; only blanks around it are
        // removed.
        std::optional<std::string> clean;
    } const cases[] = {
        {"  xterm\t", "xterm"},     {"配置 🎹", "配置 🎹"},      {"", std::nullopt},
        {"   ", std::nullopt},      {"x\nterm", std::nullopt}, {"bad\xC3", std::nullopt}, // cut UTF-8
        {"\xC0\xAF", std::nullopt},                                                       // overlong
        {"\x7F", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CleanProgramName(c.text), c.clean);
    }
    // The limit is inclusive: a name of exactly this length passes and one more character is
    // refused.
    EXPECT_TRUE(CleanProgramName(std::string(kMaxAppRuleChars, 'a')));
    EXPECT_FALSE(CleanProgramName(std::string(kMaxAppRuleChars + 1, 'a')));
}

// A run of focus changes and steps on a made-up clock, and the profiles it selects.
struct Event {
    // Counted from the start of the run, not from the previous event.
    int atMs;
    // Focus uses the program alone; Step uses the busy flag alone.
    enum { Focus, Step } kind;
    FocusedProgram program{};
    bool busy = false;
};

// Returns the profiles in the order they were selected; current is the profile in use when the run
// begins.
std::vector<int> Replay(const std::vector<Event>& events, const AppProfileRules& rules, int current = 1) {
    FocusDebounce debounce;
    // Any starting point would do, since only differences between times matter, and no test has to
    // sleep.
    const Clock::time_point start{};
    std::vector<int> selected;
    for (const Event& event : events) {
        const Clock::time_point now = start + std::chrono::milliseconds(event.atMs);
        if (event.kind == Event::Focus) {
            debounce.OnFocus(event.program, now);
            continue;
        }
        const FocusDebounce::Step step = debounce.Take(now, event.busy, rules, current);
        // 0 means there is nothing to switch at this step.
        if (step.select != 0) {
            selected.push_back(step.select);
            // Fed back so that the next step compares against the profile now in use, as after a
            // real switch.
            current = step.select;
        }
    }
    return selected;
}

// The hold restarts with each focus change. In the Alt+Tab row the last change is at 250 ms, so
// the step at 400 ms selects nothing and the one at 550 ms does. A busy step keeps the change
// waiting, but a newer focus replaces it: gimp at 400 ms is not due at 600 ms, only at 700 ms.
TEST(FocusDebounce, SwitchesOnlyForAProgramThatHeldTheFocus) {
    const AppProfileRules rules{.rules = {{"xterm", 2}, {"gimp", 3}}, .otherwise = 1};
    using E = Event;
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<int> selected;
    } const cases[] = {
        {"held 300 ms", {{0, E::Focus, kXterm}, {300, E::Step}}, {2}},
        {"not yet at 299 ms", {{0, E::Focus, kXterm}, {299, E::Step}}, {}},
        {"Alt+Tab through three: only the last is written",
         {{0, E::Focus, kXterm},
          {100, E::Focus, kGimp},
          {200, E::Focus, kFirefox},
          {250, E::Focus, kXterm},
          {400, E::Step},
          {550, E::Step}},
         {2}},
        {"back to the profile in use writes nothing",
         {{0, E::Focus, kGimp}, {100, E::Focus, kFirefox}, {400, E::Step}},
         {}},
        {"each program that held the focus gets its profile",
         {{0, E::Focus, kXterm},
          {300, E::Step},
          {500, E::Focus, kGimp},
          {800, E::Step},
          {900, E::Focus, kFirefox},
          {1200, E::Step}},
         {2, 3, 1}},
        {"a change is taken once", {{0, E::Focus, kXterm}, {300, E::Step}, {600, E::Step}}, {2}},
        {"waits for a stream or an upload to end",
         {{0, E::Focus, kXterm}, {300, E::Step, {}, true}, {800, E::Step, {}, true}, {1300, E::Step}},
         {2}},
        {"a newer change while busy replaces the waiting one",
         {{0, E::Focus, kXterm},
          {300, E::Step, {}, true},
          {400, E::Focus, kGimp},
          {600, E::Step},
          {700, E::Step}},
         {3}},
        {"nothing in front leaves the profile", {{0, E::Focus, kNothing}, {300, E::Step}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Replay(c.events, rules), c.selected);
    }
}

// Follows one change through its hold, a busy delay and its selection, checking the time at which
// the caller should ask again.
TEST(FocusDebounce, TellsWhenToLookAgain) {
    const AppProfileRules rules{.rules = {{"xterm", 2}}, .otherwise = kLeaveProfile};
    FocusDebounce debounce;
    const Clock::time_point t0{};
    EXPECT_EQ(debounce.Take(t0, false, rules, 1).wakeAt, std::nullopt) << "nothing held: sleep";
    debounce.OnFocus(kXterm, t0);
    // Measured from the focus change, not from this call, so asking early does not prolong the
    // hold.
    EXPECT_EQ(debounce.Take(t0 + 10ms, false, rules, 1).wakeAt, t0 + 300ms);
    // The hold is over but the keyboard is busy, so the next look is counted from now.
    EXPECT_EQ(debounce.Take(t0 + 300ms, true, rules, 1).wakeAt, t0 + 300ms + FocusDebounce::kBusyRetry);
    const FocusDebounce::Step taken = debounce.Take(t0 + 800ms, false, rules, 1);
    EXPECT_EQ(taken.select, 2);
    // Once taken, the change is gone and no further wake-up is asked for.
    EXPECT_EQ(taken.wakeAt, std::nullopt);
    EXPECT_FALSE(debounce.Pending());

    // Rules read at the due time: a rule removed during the hold switches nothing.
    debounce.OnFocus(kXterm, t0 + 1s);
    EXPECT_EQ(debounce.Take(t0 + 2s, false, AppProfileRules{}, 1).select, 0);
    debounce.OnFocus(kXterm, t0 + 3s);
    // Drops the waiting change, so a step a full second after the focus, well past the hold, still
    // selects nothing.
    debounce.Cancel();
    EXPECT_EQ(debounce.Take(t0 + 4s, false, rules, 1).select, 0);
}

} // namespace
} // namespace kivo
