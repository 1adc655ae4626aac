// A background thread's lower priority must stay its own: the device worker shares the process.
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

int NiceOfThisThread() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(ThreadPriority, LowersOnlyTheCallingThreadAndNeverRaisesIt) {
    const int mainBefore = NiceOfThisThread();
    int lowered = 0, again = 0;
    bool first = false, second = false;
    std::thread background([&] {
        first = LowerThreadPriority();
        lowered = NiceOfThisThread();
        // Already lower than asked (a user who started the program with nice 15): kept.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), std::max(mainBefore, 15)),
                  0);
        second = LowerThreadPriority();
        again = NiceOfThisThread();
    });
    background.join();
    EXPECT_TRUE(first);
    EXPECT_EQ(lowered, std::max(mainBefore, 10));
    EXPECT_TRUE(second);
    EXPECT_EQ(again, std::max(mainBefore, 15));
    EXPECT_EQ(NiceOfThisThread(), mainBefore) << "the other threads keep their priority";
}

} // namespace
} // namespace kivo
