#include "core/DeviceWorker.h"

#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "device/DeviceManager.h"
#include "platform/DebugOutput.h"
#include "platform/Process.h"

#include <algorithm>
#include <thread>

namespace kivo {

DeviceWorker::DeviceWorker(AppContext& context, DeviceManager& devices, WorkerHost& host)
    : context_(context), devices_(devices), host_(host) {
    SetThreadName("worker");
    context_.queue.SetWaker([this] { Wake(); });
}

DeviceWorker::~DeviceWorker() {
    Shutdown();
    context_.queue.SetWaker(nullptr);
}

void DeviceWorker::Shutdown() {
    devices_.SetTransfersCancelled(true);
    StopAndJoin();
    // The devices may serve a worker started later.
    devices_.SetTransfersCancelled(false);
}

void DeviceWorker::SetOperation(int command, Gate gate, std::function<void()> run, After after) {
    table_[command] = Operation{gate, std::move(run), after};
}

void DeviceWorker::AddIdleStep(std::function<bool()> wanted, std::function<void()> run, int periodMs) {
    idleSteps_.push_back(IdleStep{std::move(wanted), std::move(run), std::chrono::milliseconds(periodMs)});
}

void DeviceWorker::AddBackgroundStep(std::function<bool()> wanted, std::function<void()> run, int periodMs) {
    backgroundSteps_.push_back(
        IdleStep{std::move(wanted), std::move(run), std::chrono::milliseconds(periodMs)});
}

void DeviceWorker::AddIdleStep(std::function<void()> step) {
    AddIdleStep([] { return true; }, std::move(step));
}

void DeviceWorker::Sleep(int milliseconds) const {
    if (sleeper_)
        sleeper_(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DeviceWorker::Body() {
    if (context_.paused.load())
        return;
    if (const int pid = context_.waitedProcess.load(); pid != 0) {
        WaitForTool(pid);
        return;
    }
    const Clock::time_point now = Now();
    const bool device = context_.deviceAvailable.load();
    // A stream frame that is due goes out first: frames keep their beat, and a command taken
    // in the same call follows it at once.
    if (device)
        RunDue(idleSteps_, now);
    // Busy is raised before the take, so "queue empty and not busy" means all done.
    busy_.store(true);
    if (int command = 0; now >= commandDue_ && context_.queue.TakeFront(command)) {
        commandDue_ = now + std::chrono::milliseconds(kDefaultPeriodMs);
        Dispatch(command);
        busy_.store(false);
    } else {
        busy_.store(false);
        if (device)
            PollReceivers(now);
    }
    RunBackgroundWork();
}

void DeviceWorker::RunDue(std::vector<IdleStep>& steps, Clock::time_point now) {
    for (IdleStep& step : steps) {
        if (now < step.due || !step.wanted())
            continue;
        step.run();
        // On a fixed beat: a call that came a little late does not push every later one back.
        // One that came later than that starts a new beat: keeping the old one would follow
        // the late frame with a short gap (two uneven gaps instead of one), and after a missed
        // period with a burst of frames.
        const bool onBeat = now - step.due <= std::chrono::milliseconds(kBeatToleranceMs);
        step.due = (onBeat ? step.due : now) + step.period;
    }
}

CThreadBasic::Clock::time_point DeviceWorker::EarliestWanted(const std::vector<IdleStep>& steps) {
    Clock::time_point due = kWhenWoken;
    for (const IdleStep& step : steps)
        if (step.wanted())
            due = std::min(due, step.due);
    return due;
}

void DeviceWorker::RunBackgroundWork() {
    RunDue(backgroundSteps_, Now());
}

void DeviceWorker::PollReceivers(Clock::time_point now) {
    if (receiverPoll_ && now >= nextPoll_ && HasReceiver()) {
        receiverPoll_();
        nextPoll_ = now + std::chrono::milliseconds(kReceiverPollMs);
    }
}

bool DeviceWorker::HasReceiver() const {
    const std::vector<DeviceRecord> records = devices_.Records();
    return std::any_of(records.begin(), records.end(), [](const DeviceRecord& record) {
        return record.link == kLinkReceiver && record.handle;
    });
}

CThreadBasic::Clock::time_point DeviceWorker::NextDue(Clock::time_point began, int periodMs) {
    // Paused, only the resume (a waking flag) gives work; a firmware tool is waited for in the
    // body, so a tool set now is due at once.
    if (context_.paused.load())
        return kWhenWoken;
    if (context_.waitedProcess.load() != 0)
        return began + std::chrono::milliseconds(periodMs);
    Clock::time_point due = EarliestWanted(backgroundSteps_);
    if (!context_.queue.Empty())
        due = std::min(due, commandDue_);
    if (context_.deviceAvailable.load()) {
        due = std::min(due, EarliestWanted(idleSteps_));
        if (receiverPoll_ && HasReceiver())
            due = std::min(due, nextPoll_);
    }
    return due == kWhenWoken ? due : std::max(due, began);
}

CThreadBasic::Clock::time_point DeviceWorker::WokenDue(Clock::time_point, int) {
    return commandDue_;
}

void DeviceWorker::Dispatch(int command) {
    const auto found = table_.find(command);
    const Operation* operation = found == table_.end() ? nullptr : &found->second;
    if (operation && operation->gate == Gate::Always) {
        operation->run();
        RunAfter(operation->after);
        return;
    }
    // Gated (or without an operation yet): dropped unless the keyboard can be talked to.
    if (!context_.deviceAvailable.load() || !context_.keyboardOnline.load())
        return;
    if (operation) {
        operation->run();
        RunAfter(operation->after);
    }
    context_.streamBeginNeeded.store(true);
}

void DeviceWorker::RunAfter(After after) {
    switch (after) {
    case After::None:
        break;
    case After::CloseWaitDialog:
        host_.CloseWaitDialog();
        Sleep(100);
        break;
    case After::EnableAndCloseWait:
        host_.EnableMainWindow();
        host_.CloseWaitDialog();
        Sleep(100);
        break;
    case After::CloseUpdateDialog:
        Sleep(100);
        host_.CloseUpdateDialog();
        Sleep(100);
        break;
    }
}

void DeviceWorker::WaitForTool(int pid) {
    // The flashing tool opens the keyboard itself; give it every interface.
    devices_.CloseAll();
    if (!WaitForProcess(pid))
        DebugTrace("Firmware tool %d could not be waited for\n", pid);
    host_.ShowMainWindow();
    context_.waitedProcess.store(0);
    context_.queue.Enqueue(cmd::kDeviceArrived);
}

} // namespace kivo
