#include "platform/SingleInstance.h"
#include "support/TempEnv.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

bool WaitFor(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 1000 && counter.load() < value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.load() >= value;
}

// A second process (a real fork) finds the first, asks it to show itself and reports
// AnotherRuns; the first sees the request on its listener.
TEST(SingleInstance, SecondProcessActivatesTheFirst) {
    test::TempEnv env;
    SingleInstance first("KIVO HUB single-instance test");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    std::atomic<int> activations{0};
    first.Listen([&] { activations.fetch_add(1); });

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance second("KIVO HUB single-instance test");
        _exit(second.Acquire() == SingleInstance::Result::AnotherRuns ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(WaitFor(activations, 1));
}

TEST(SingleInstance, LockIsFreeAgainAfterTheFirstEnds) {
    test::TempEnv env;
    {
        SingleInstance first("kivo-relock");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
        first.Listen([] {});
    }
    SingleInstance again("kivo-relock");
    EXPECT_EQ(again.Acquire(), SingleInstance::Result::First);
}

TEST(SingleInstance, DifferentNamesDoNotClash) {
    test::TempEnv env;
    SingleInstance a("kivo-a"), b("kivo-b");
    EXPECT_EQ(a.Acquire(), SingleInstance::Result::First);
    EXPECT_EQ(b.Acquire(), SingleInstance::Result::First);
}

} // namespace
} // namespace kivo
