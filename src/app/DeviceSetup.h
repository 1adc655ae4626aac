#pragma once

#include "platform/DeviceNotifier.h"
#include "platform/HidBackend.h"

#include <memory>
#include <string>

namespace kivo {

namespace sim {
class VirtualHidBackend;
}

// How the program reaches keyboards, from the command line and the environment:
// --simulate (KIVO_SIMULATE) uses the virtual keyboards, described by --sim-file FILE
// (KIVO_SIM_FILE) or the built-in family; --hid-log FILE (KIVO_HID_LOG) logs every report, the
// streams' frames as one summary line a second unless --hid-log-full (KIVO_HID_LOG_FULL) asks
// for every one.
struct DeviceOptions {
    bool simulate = false;
    std::string simulationFile;
    std::string hidLogFile;
    bool hidLogFull = false;
};
DeviceOptions ParseDeviceOptions(int argc, char** argv);

// The backend and notifier the options ask for. `error` gets one line for each problem that
// did not stop the set-up (an unreadable simulation file, a log file that cannot be made).
struct DeviceSetup {
    std::shared_ptr<HidBackend> backend;                // what DeviceManager talks to
    std::shared_ptr<sim::VirtualHidBackend> simulation; // set in simulate mode
    std::unique_ptr<DeviceNotifier> notifier;
};
DeviceSetup MakeDeviceSetup(const DeviceOptions& options, std::string* error);

} // namespace kivo
