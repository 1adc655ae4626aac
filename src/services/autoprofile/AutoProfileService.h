#pragma once

// Switches the keyboard's profile by the program in front: the desktop's focus source reports
// each change, the change is held until the program has kept the focus for a moment (and
// until a running stream or upload has ended), the rules of the model in use pick the profile
// and the target selects it as a click would. Our own windows are not a program to switch
// for: a click into them keeps the profile the user sees. No Qt.
//
// Threads: the source reports on its own thread; one service thread ("autoprofile") sleeps
// until a held change is due and then selects. Start, Stop and the getters: any one thread.

#include "core/AppProfileRules.h"
#include "platform/FocusSource.h"
#include "services/autoprofile/ProfileSwitchTarget.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kivo {

class AutoProfileService {
public:
    AutoProfileService(ProfileSwitchTarget& target, std::unique_ptr<FocusSource> source,
                       std::chrono::milliseconds hold = FocusDebounce::kHold);
    ~AutoProfileService();
    AutoProfileService(const AutoProfileService&) = delete;
    AutoProfileService& operator=(const AutoProfileService&) = delete;

    // Starts the source and the service thread. False when there is no source or it cannot
    // watch this desktop (Why()); nothing runs then.
    [[nodiscard]] bool Start();
    // Stops both; no selection happens after it returns. Safe to call twice.
    void Stop();

    bool Running() const { return thread_.joinable(); }
    // The desktop's name ("" without a source) and why watching failed ("" when it did not).
    std::string SourceName() const;
    std::string Why() const;
    // The programs open now (the rule editor's choices); empty without a source.
    std::vector<OpenProgram> OpenPrograms();
    // The program in front as last reported (our own windows excepted).
    FocusedProgram LastProgram() const;

private:
    void OnFocus(const FocusedProgram& program);
    void Run();

    ProfileSwitchTarget& target_;
    std::unique_ptr<FocusSource> source_;
    std::string why_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    FocusDebounce debounce_;
    FocusedProgram last_;
    bool stopping_ = false;
    bool waitTold_ = false; // the trace of a switch held back by a stream, once per change
    std::thread thread_;
};

} // namespace kivo
