#include "core/DeviceWorker.h"

#include "core/CommandIds.h"
#include "device/DeviceManager.h"
#include "platform/DebugOutput.h"
#include "platform/Process.h"

#include <thread>

namespace kivo {

DeviceWorker::DeviceWorker(AppContext& context, DeviceManager& devices, WorkerHost& host)
    : context_(context), devices_(devices), host_(host) {}

DeviceWorker::~DeviceWorker() {
    Stop();
}

void DeviceWorker::SetOperation(int command, Gate gate, std::function<void()> run, After after) {
    table_[command] = Operation{gate, std::move(run), after};
}

void DeviceWorker::AddIdleStep(std::function<void()> step) {
    idleSteps_.push_back(std::move(step));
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
    if (int command = 0; context_.queue.TakeFront(command)) {
        Dispatch(command);
        return;
    }
    if (!context_.deviceAvailable.load())
        return;
    for (const auto& step : idleSteps_)
        step();
    if (receiverPoll_)
        receiverPoll_();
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
