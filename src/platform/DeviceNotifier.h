#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class HidBackend;

// Arrival or removal of one HID interface.
struct DeviceEvent {
    enum class Kind { Arrival, Removal };
    Kind kind = Kind::Arrival;
    // Upper-case interface path; config.xml's hid_interface patterns ("0003:36B0:3001") are
    // substrings of it. On Linux the sysfs path of the hidraw device.
    std::string interfacePath;
    // The node to open with HidBackend::Open (e.g. /dev/hidraw3).
    std::string deviceNode;
};

// Reports HID interface arrivals and removals. The callback runs on the notifier's own thread
// (or, for the virtual keyboard family, on the thread that plugs or unplugs); it must only
// queue work, never do device I/O or block.
class DeviceNotifier {
public:
    using Callback = std::function<void(const DeviceEvent&)>;
    virtual ~DeviceNotifier() = default;

    // Starts watching. Returns false when already started or nothing can watch. UI thread.
    [[nodiscard]] virtual bool Start(Callback callback) = 0;
    // Stops watching; no callback runs after it returns. Safe to call twice. UI thread.
    virtual void Stop() = 0;
    // How events are found: "udev", "kernel", "poll" or "virtual" (for logs and tests).
    virtual std::string Source() const = 0;
};

// The Linux notifier: a libudev monitor on "udev" when a udev daemon runs (its events come
// after permissions are set), else on "kernel"; when no monitor can be made, re-enumerates
// `backend` every second and reports the differences. `backend` must outlive the notifier.
std::unique_ptr<DeviceNotifier> CreateDeviceNotifier(HidBackend& backend);

// The polling fallback alone (also used by tests): enumerates `backend` every `periodMs`.
std::unique_ptr<DeviceNotifier> CreatePollingNotifier(HidBackend& backend, int periodMs = 1000);

// Upper-case sysfs path of a hidraw node (/dev/hidraw3 -> /SYS/DEVICES/.../0003:36B0:3001.0004/
// HIDRAW/HIDRAW3); the node itself, upper-cased, when sysfs does not know it. Any thread.
std::string InterfacePathOfNode(const std::string& deviceNode);

} // namespace kivo
