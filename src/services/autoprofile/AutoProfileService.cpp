/*
 * Turns focus reports into profile selections on one worker thread. OnFocus hands a report to the
 * debouncer and wakes Run, which asks the target for its present state, lets the debouncer decide,
 * and then selects a profile or sleeps until the next deadline or wake-up. mutex_ guards the
 * debouncer, last_, stopping_ and waitTold_, which both sides touch; why_ is used without it.
 */
#include "services/autoprofile/AutoProfileService.h"

#include "platform/DebugOutput.h"

#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace kivo {

AutoProfileService::AutoProfileService(ProfileSwitchTarget& target, std::unique_ptr<FocusSource> source,
                                       std::chrono::milliseconds hold)
    : target_(target), source_(std::move(source)), debounce_(hold) {}

AutoProfileService::~AutoProfileService() {
    Stop();
}

bool AutoProfileService::Start() {
    if (!source_) {
        why_ = "no source for this desktop";
        return false;
    }
    if (thread_.joinable())
        return true;
    {
        // An earlier Stop leaves the flag set, and a worker started with it set would leave its
        // loop at once.
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    // The worker runs before the source starts, so it is there for the first report. If the source
    // then fails, Stop joins the worker and Running() is false again.
    thread_ = std::thread([this] { Run(); });
    if (!source_->Start([this](const FocusedProgram& program) { OnFocus(program); })) {
        why_ = source_->Why();
        Stop();
        DebugTrace("Per-application profiles: %s: %s\n", source_->Name().c_str(), why_.c_str());
        return false;
    }
    DebugTrace("Per-application profiles: watching %s\n", source_->Name().c_str());
    return true;
}

void AutoProfileService::Stop() {
    if (source_)
        source_->Stop(); // no report after this
    {
        // Setting the flag under the lock keeps the notify from falling between Run's test of
        // stopping_ and its wait, which would leave join() blocked.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::string AutoProfileService::SourceName() const {
    return source_ ? source_->Name() : std::string();
}

std::string AutoProfileService::Why() const {
    return why_;
}

std::vector<OpenProgram> AutoProfileService::OpenPrograms() {
    return source_ ? source_->OpenPrograms() : std::vector<OpenProgram>{};
}

FocusedProgram AutoProfileService::LastProgram() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void AutoProfileService::OnFocus(const FocusedProgram& program) {
    {
        std::lock_guard lock(mutex_);
        if (program.pid != 0 && program.pid == getpid()) {
            // The user came to us, maybe to pick a profile by hand: nothing to switch.
            debounce_.Cancel();
            return;
        }
        last_ = program;
        waitTold_ = false;
        debounce_.OnFocus(program, FocusDebounce::Clock::now());
    }
    DebugTrace("Focus: %s (%s, %s)\n", program.appId.c_str(), program.instance.c_str(),
               program.executable.c_str());
    wake_.notify_all();
}

void AutoProfileService::Run() {
    pthread_setname_np(pthread_self(), "autoprofile"); // for top -H
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        FocusDebounce::Step step;
        if (debounce_.Pending()) {
            // The rules as they are now: an edit or a removal during the hold counts.
            const bool busy = target_.Busy();
            const AppProfileRules rules = target_.Rules();
            const int current = target_.CurrentProfile();
            step = debounce_.Take(FocusDebounce::Clock::now(), busy, rules, current);
            if (step.select == 0 && !debounce_.Pending())
                DebugTrace("Per-application profiles: %s keeps profile %d (%zu rules)\n", last_.appId.c_str(),
                           current, rules.rules.size());
            if (busy && debounce_.Pending() && !std::exchange(waitTold_, true))
                DebugTrace("Per-application profiles: waiting for the stream or upload to end\n");
        }
        if (step.select != 0) {
            // Selecting without the lock lets OnFocus, Stop and LastProgram proceed meanwhile.
            // Their notify finds nobody waiting then, so the loop tests stopping_ and Pending()
            // again before it sleeps.
            lock.unlock();
            DebugTrace("Per-application profiles: selecting profile %d\n", step.select);
            target_.SelectProfile(step.select);
            lock.lock();
            continue;
        }
        // A spurious wake-up does no harm: the loop just asks the debouncer again.
        if (step.wakeAt)
            wake_.wait_until(lock, *step.wakeAt);
        else
            wake_.wait(lock);
    }
}

} // namespace kivo
