#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kivo {

// Rebuilds DeviceManager's device list on its own thread whenever asked (start-up, device
// arrival or removal) and then calls `onListChanged` on that thread. Opening the devices
// pauses between interfaces, so this must never run on the UI thread. It is the only place
// that touches the devices' handles.
class DeviceWatch {
public:
    explicit DeviceWatch(std::function<void()> onListChanged);
    ~DeviceWatch(); // stops the thread (waits for a rebuild in progress)
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    void Start();
    // Any thread. Requests coalesce: many arrivals in a row give one or two rebuilds.
    void RequestRebuild();
    void Stop();

private:
    void Run();

    std::function<void()> onListChanged_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kivo
