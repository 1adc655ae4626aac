/*
 * Writes printf-style traces to stderr, one caller at a time under a mutex, and only if KIVO_DEBUG
 * exists in the environment when first asked, whatever its value.
 */
#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kivo {

bool DebugEnabled() {
    static const bool enabled = std::getenv("KIVO_DEBUG") != nullptr;
    return enabled;
}

void DebugTrace(const char* format, ...) {
    if (!DebugEnabled())
        return;
    static std::mutex lock; // keeps lines from different threads whole
    std::lock_guard guard(lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

} // namespace kivo
