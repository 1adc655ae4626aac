/*
 * Lowers the priority of the calling thread and names it through Linux calls; elsewhere the first
 * returns false and the second does nothing.
 */
#include "platform/ThreadPriority.h"

#if defined(__linux__)
#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kivo {

bool LowerThreadPriority() {
#if defined(__linux__)
    constexpr int kBackgroundNice = 10;
    // On Linux a thread id names one thread for setpriority (a per-thread nice value).
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno tells it from a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return false;
    // A higher nice value means less priority: 0 becomes 10, 15 stays 15.
    return setpriority(PRIO_PROCESS, thread, std::max(current, kBackgroundNice)) == 0;
#else
    return false;
#endif
}

void NameCurrentThread(const char* name) {
#if defined(__linux__)
    char shortName[16] = {};
    for (size_t i = 0; name && name[i] && i + 1 < sizeof shortName; ++i)
        shortName[i] = name[i];
    (void)pthread_setname_np(pthread_self(), shortName);
#else
    (void)name;
#endif
}

} // namespace kivo
