#pragma once

#include <functional>
#include <memory>

namespace kivo {

// Tells the program when the system is about to suspend and when it has resumed. On Linux it
// listens to logind's PrepareForSleep signal on the system bus; where there is no system bus
// (containers, test machines) it listens to nothing.
//
// Threads: made and destroyed on the UI thread; the callback runs there too.
class SleepWatch {
public:
    virtual ~SleepWatch() = default;
    // True when suspends and resumes are being watched.
    [[nodiscard]] virtual bool IsListening() const = 0;
};

// `onSleep(true)` before a suspend, `onSleep(false)` after the resume. Never null.
std::unique_ptr<SleepWatch> StartSleepWatch(std::function<void(bool suspending)> onSleep);

} // namespace kivo
