/*
 * Runs device list rebuilds on one thread that sleeps until a rebuild or a stop is asked for.
 */
#include "app/DeviceWatch.h"

#include "device/DeviceManager.h"

namespace kivo {

DeviceWatch::DeviceWatch(std::function<void()> onListChanged) : onListChanged_(std::move(onListChanged)) {}

DeviceWatch::~DeviceWatch() {
    Stop();
}

void DeviceWatch::Start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void DeviceWatch::RequestRebuild() {
    {
        std::lock_guard guard(lock_);
        pending_ = true;
    }
    wake_.notify_one();
}

void DeviceWatch::Stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void DeviceWatch::Run() {
    for (;;) {
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return pending_ || stopping_; });
            // Tested before pending_, so a stop drops a waiting request.
            if (stopping_)
                break;
            // Cleared before the rebuild: a request that arrives during it sets the flag again and
            // gets another round.
            pending_ = false;
        }
        DeviceManager::Instance().RebuildDeviceList();
        if (onListChanged_)
            onListChanged_();
    }
    DeviceManager::Instance().CloseAll();
}

} // namespace kivo
