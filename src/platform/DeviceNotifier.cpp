/*
 * Reports hidraw devices coming and going through a callback that runs on a thread named
 * "devices". CreateDeviceNotifier picks the source: a udev monitor where one can be opened,
 * otherwise a poller that compares successive enumerations. Both give an event the same form, an
 * upper-cased sysfs path plus the device node, so a path from InterfacePathOfNode can be compared
 * with either. Start may be called once until Stop, and Stop joins the thread, so the callback
 * must not call Stop itself.
 */
#include "platform/DeviceNotifier.h"

#include "platform/DebugOutput.h"
#include "platform/HidBackend.h"
#include "platform/ThreadPriority.h"

#include <fcntl.h>
#include <libudev.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace kivo {

namespace {

std::string Upper(std::string text) {
    // toupper is undefined for negative values, hence the unsigned char parameter for bytes above
    // 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool IsHidrawNode(const std::string& deviceNode) {
    // rfind with position 0 tests only the start of the name: "/dev/hidraw3" matches,
    // "/dev/myhidraw3" does not.
    return std::filesystem::path(deviceNode).filename().string().rfind("hidraw", 0) == 0;
}

// The upper-case sysfs path of a hidraw node; false (and the node upper-cased) when sysfs
// does not know it.
bool ResolveInterfacePath(const std::string& deviceNode, std::string& path) {
    const std::string name = std::filesystem::path(deviceNode).filename().string();
    std::error_code error;
    auto resolved = std::filesystem::canonical("/sys/class/hidraw/" + name, error);
    // An empty name has to be refused separately: the path would then be the hidraw class folder
    // itself, which canonical resolves without error.
    if (error || name.empty()) {
        path = Upper(deviceNode);
        return false;
    }
    path = Upper(resolved.string());
    return true;
}

// Finds changes by comparing each snapshot with the one before. A device that comes and goes
// between two snapshots is not reported.
class PollingNotifier final : public DeviceNotifier {
public:
    PollingNotifier(HidBackend& backend, int periodMs) : backend_(backend), periodMs_(periodMs) {}
    ~PollingNotifier() override { Stop(); }

    bool Start(Callback callback) override {
        if (thread_.joinable() || !callback)
            return false;
        callback_ = std::move(callback);
        stop_ = false;
        // The first snapshot is the baseline: devices present at start are not "arrivals".
        known_ = Snapshot();
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        {
            // The flag changes under the lock so that the thread cannot miss the wake-up between
            // testing stop_ and going to sleep.
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    std::string Source() const override { return "poll"; }

private:
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> nodes; // node -> interface path
        for (const HidDeviceInfo& info : backend_.Enumerate()) {
            std::string path;
            // A hidraw node whose sysfs entry went away since the enumeration is being removed;
            // taken with its bare name it would look like a different device.
            if (!ResolveInterfacePath(info.path, path) && IsHidrawNode(info.path))
                continue;
            // A node that is not hidraw and has no sysfs entry stays in the map under its
            // upper-cased name. If the backend lists a node twice, emplace keeps the first.
            nodes.emplace(info.path, std::move(path));
        }
        return nodes;
    }
    void Run() {
        NameCurrentThread("devices");
        std::unique_lock guard(lock_);
        while (!stop_) {
            wake_.wait_for(guard, std::chrono::milliseconds(periodMs_), [this] { return stop_; });
            if (stop_)
                break;
            // Enumeration and callbacks run without the lock, so Stop can set its flag meanwhile;
            // it still waits in join until this round is finished.
            guard.unlock();
            auto now = Snapshot();
            // The kernel gives a re-plugged keyboard the node it just freed, so a quick re-plug
            // shows as the same node with a new sysfs path (the HID device's sequence number).
            auto changed = [](const std::map<std::string, std::string>& from,
                              const std::map<std::string, std::string>::value_type& entry) {
                const auto it = from.find(entry.first);
                return it == from.end() || it->second != entry.second;
            };
            // Removals go out before arrivals. If hidraw3 changes its path from ...0005 to
            // ...0006, both loops see it: first a Removal with the old path, then an Arrival with
            // the new one.
            for (const auto& entry : known_) {
                if (changed(now, entry))
                    callback_({DeviceEvent::Kind::Removal, entry.second, entry.first});
            }
            for (const auto& entry : now) {
                if (changed(known_, entry))
                    callback_({DeviceEvent::Kind::Arrival, entry.second, entry.first});
            }
            known_ = std::move(now);
            guard.lock();
        }
    }

    HidBackend& backend_;
    int periodMs_;
    Callback callback_;
    std::map<std::string, std::string> known_; // only the notifier thread touches it after Start
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Sleeps in poll until the monitor has an event or Stop writes to the pipe. It owns the udev
// context and the monitor, and the destructor stops the thread before releasing them because Run
// still uses the monitor.
class UdevNotifier final : public DeviceNotifier {
public:
    UdevNotifier(udev* context, udev_monitor* monitor, std::string source)
        : udev_(context), monitor_(monitor), source_(std::move(source)) {}
    ~UdevNotifier() override {
        Stop();
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

    bool Start(Callback callback) override {
        if (thread_.joinable() || !callback)
            return false;
        // A new pipe is made for each Start, since Stop closes both ends.
        if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
            return false;
        callback_ = std::move(callback);
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        if (!thread_.joinable())
            return;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wakePipe_[1], &byte, 1);
        thread_.join();
        ::close(wakePipe_[0]);
        ::close(wakePipe_[1]);
    }
    std::string Source() const override { return source_; }

private:
    void Run() {
        NameCurrentThread("devices");
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The pipe is tested first, so a stop wins over device events that are still waiting.
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (device == nullptr)
                continue;
            const char* action = udev_device_get_action(device);
            const char* syspath = udev_device_get_syspath(device);
            const char* node = udev_device_get_devnode(device);
            if (action != nullptr && syspath != nullptr) {
                const std::string what = action;
                DeviceEvent event;
                event.interfacePath = Upper(syspath);
                // udev gives no node for some devices; the event then carries an empty string, as
                // std::string cannot be built from null.
                event.deviceNode = node != nullptr ? node : "";
                // Other actions, such as "change" or "bind", are received and dropped.
                if (what == "add") {
                    event.kind = DeviceEvent::Kind::Arrival;
                    callback_(event);
                } else if (what == "remove") {
                    event.kind = DeviceEvent::Kind::Removal;
                    callback_(event);
                }
            }
            // Each received device is a reference of our own, released whether or not it was
            // reported.
            udev_device_unref(device);
        }
    }

    udev* udev_;
    udev_monitor* monitor_;
    std::string source_;
    Callback callback_;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

// A monitor on `source` ("udev" or "kernel") for hidraw devices, or nullptr.
std::unique_ptr<DeviceNotifier> MakeUdevNotifier(const char* source) {
    udev* context = udev_new();
    if (context == nullptr)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    // The subsystem filter is added before receiving is enabled, so that it is in force from the
    // first event.
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // From here the notifier holds both references; the failure path above released them itself.
    return std::make_unique<UdevNotifier>(context, monitor, source);
}

} // namespace

// Ignores whether sysfs knew the node: an unknown "/dev/hidraw9" comes back as "/DEV/HIDRAW9".
std::string InterfacePathOfNode(const std::string& deviceNode) {
    std::string path;
    (void)ResolveInterfacePath(deviceNode, path);
    return path;
}

std::unique_ptr<DeviceNotifier> CreatePollingNotifier(HidBackend& backend, int periodMs) {
    // A period of 0 or less becomes 1 ms, so the thread does not spin without a pause.
    return std::make_unique<PollingNotifier>(backend, std::max(1, periodMs));
}

std::unique_ptr<DeviceNotifier> CreateDeviceNotifier(HidBackend& backend) {
    // A monitor on "udev" only ever delivers when the daemon runs; its control socket says so.
    if (::access("/run/udev/control", F_OK) == 0) {
        // The daemon's events are preferred because they come after its rules have run, when the
        // node's permissions are set; kernel events can come earlier.
        if (auto notifier = MakeUdevNotifier("udev"))
            return notifier;
    }
    if (auto notifier = MakeUdevNotifier("kernel"))
        return notifier;
    DebugTrace("device notifier: no udev monitor, polling every second\n");
    return CreatePollingNotifier(backend, 1000);
}

} // namespace kivo
