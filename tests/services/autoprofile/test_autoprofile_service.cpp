// The switching service between a focus source and the keyboard session, both stood in for:
// a held focus selects the rule's profile once, our own windows keep the profile, a running
// stream holds the switch back until it ends, and a desktop that cannot be watched says why.

#include "services/autoprofile/AutoProfileService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// Plays the desktop for the switching service, while the session below plays the keyboard. A test
// calls Focus, which passes the program to the callback the service gave to Start; once the focus
// has held long enough, the service calls SelectProfile on the session, and the test collects the
// result with WaitFor. The service owns its source, so each test that sends focus takes a
// reference before the move and uses it only while the service lives.
class FakeSource : public FocusSource {
public:
    explicit FakeSource(bool works = true) : works_(works) {}
    std::string Name() const override { return "Fake"; }
    std::string Why() const override { return works_ ? "" : "no compositor here"; }
    bool Start(std::function<void(const FocusedProgram&)> changed) override {
        if (!works_)
            return false;
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
        return true;
    }
    void Stop() override {
        // Focus holds the same mutex during its callback, so this waits for a call in progress,
        // and no later Focus gets through. A callback that called Stop itself would deadlock.
        std::lock_guard lock(mutex_);
        changed_ = nullptr;
    }
    std::vector<OpenProgram> OpenPrograms() override { return {OpenProgram{.program = {.appId = "XTerm"}}}; }
    // As the desktop's thread would.
    void Focus(const FocusedProgram& program) {
        std::lock_guard lock(mutex_);
        if (changed_)
            changed_(program);
    }

private:
    bool works_;
    std::mutex mutex_;
    std::function<void(const FocusedProgram&)> changed_;
};

class FakeSession : public ProfileSwitchTarget {
public:
    AppProfileRules Rules() override {
        std::lock_guard lock(mutex_);
        return rules;
    }
    int CurrentProfile() const override { return current.load(); }
    bool Busy() const override { return busy.load(); }
    void SelectProfile(int profile) override {
        std::lock_guard lock(mutex_);
        // Records repeated selections of the same profile too, so a needless switch shows up in
        // the comparison.
        selected.push_back(profile);
        current.store(profile);
        changed_.notify_all();
    }
    // The selections once there are `count` (or what came within `limit`).
    std::vector<int> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // Running out of time is not an error. Asking for one selection more than expected, with a
        // short limit, is how the tests show that nothing else came.
        changed_.wait_for(lock, limit, [&] { return selected.size() >= count; });
        return selected;
    }

    AppProfileRules rules{.rules = {{"xterm", 2}}, .otherwise = 1};
    // Starts on the "otherwise" profile, so focusing xterm is a real change, from 1 to 2.
    std::atomic<int> current{1};
    std::atomic<bool> busy{false};
    std::vector<int> selected;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

const FocusedProgram kXterm{.appId = "XTerm", .instance = "xterm", .pid = 1};
const FocusedProgram kOurs{.appId = "kivo-hub", .pid = getpid()};

TEST(AutoProfileService, AHeldFocusSelectsTheRulesProfileOnce) {
    FakeSession session;
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    AutoProfileService service(session, std::move(owned), 50ms);
    ASSERT_TRUE(service.Start());
    EXPECT_EQ(service.SourceName(), "Fake");
    source.Focus(kXterm);
    EXPECT_EQ(session.WaitFor(1), std::vector<int>{2});
    EXPECT_EQ(service.LastProgram(), kXterm);
    source.Focus(kXterm); // another xterm window: profile 2 is in use already
    source.Focus({.appId = "Emacs", .pid = 2});
    // The second xterm focus adds nothing: the list is 2, 1 and not 2, 2, 1.
    EXPECT_EQ(session.WaitFor(2), (std::vector<int>{2, 1}));
    EXPECT_EQ(service.OpenPrograms().size(), 1u);
    service.Stop();
    source.Focus(kXterm);
    EXPECT_EQ(session.WaitFor(3, 300ms), (std::vector<int>{2, 1})) << "nothing after Stop";
}

TEST(AutoProfileService, OurOwnWindowKeepsTheProfileTheUserSees) {
    FakeSession session;
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    // The hold is long enough for our own window to take the focus before xterm's time is up. The
    // 800 ms wait below then outlasts it by far.
    AutoProfileService service(session, std::move(owned), 300ms);
    ASSERT_TRUE(service.Start());
    source.Focus(kXterm);
    source.Focus(kOurs); // the user clicked into our window to pick a profile
    EXPECT_EQ(session.WaitFor(1, 800ms), std::vector<int>{});
    EXPECT_EQ(service.LastProgram(), kXterm);
}

TEST(AutoProfileService, ARunningStreamHoldsTheSwitchUntilItEnds) {
    FakeSession session;
    session.busy = true;
    auto owned = std::make_unique<FakeSource>();
    FakeSource& source = *owned;
    AutoProfileService service(session, std::move(owned), 10ms);
    ASSERT_TRUE(service.Start());
    source.Focus(kXterm);
    EXPECT_EQ(session.WaitFor(1, 700ms), std::vector<int>{}) << "no switch during the stream";
    // No new focus is sent after this, so the service has to remember the switch it held back and
    // look again by itself.
    session.busy = false;
    EXPECT_EQ(session.WaitFor(1), std::vector<int>{2});
}

TEST(AutoProfileService, ADesktopThatCannotBeWatchedSaysWhy) {
    FakeSession session;
    AutoProfileService broken(session, std::make_unique<FakeSource>(false));
    EXPECT_FALSE(broken.Start());
    EXPECT_EQ(broken.Why(), "no compositor here");
    EXPECT_FALSE(broken.Running());
    // A missing source is allowed: Start fails, the name and the list of programs are empty, and
    // Stop may still be called.
    AutoProfileService none(session, nullptr);
    EXPECT_FALSE(none.Start());
    EXPECT_EQ(none.SourceName(), "");
    EXPECT_TRUE(none.OpenPrograms().empty());
    none.Stop();
}

} // namespace
} // namespace kivo
