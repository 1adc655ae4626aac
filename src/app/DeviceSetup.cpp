/*
 * Turns the environment and the command line into device options, then builds the backend and
 * notifier from them. Environment values are read first, so arguments replace file names and can
 * switch simulation or full logging on, but not off. Set-up continues past a failed simulation
 * load or log file, adding a line to the caller's error text.
 */
#include "app/DeviceSetup.h"

#include "platform/HidWireLog.h"
#include "platform/Paths.h"
#include "sim/Simulation.h"
#include "sim/VirtualHid.h"

#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// An unset variable gives the same empty string as one set to nothing, since a std::string must
// not be built from null.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void AddError(std::string* error, const std::string& line) {
    if (!error)
        return;
    if (!error->empty())
        *error += '\n';
    *error += line;
}

} // namespace

DeviceOptions ParseDeviceOptions(int argc, char** argv) {
    DeviceOptions options;
    const std::string simulate = Env("KIVO_SIMULATE");
    // Anything but empty or "0" counts as on, so KIVO_SIMULATE=false switches simulation on.
    options.simulate = !simulate.empty() && simulate != "0";
    options.simulationFile = Env("KIVO_SIM_FILE");
    options.hidLogFile = Env("KIVO_HID_LOG");
    const std::string full = Env("KIVO_HID_LOG_FULL");
    options.hidLogFull = !full.empty() && full != "0";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Accepts "--flag FILE" and "--flag=FILE". The first form advances the loop's own i, so
        // FILE is not then read as an option; as the last argument, a bare flag is ignored.
        auto value = [&](const char* flag, std::string& out) {
            const std::string prefix = std::string(flag) + "=";
            if (arg == flag && i + 1 < argc) {
                out = argv[++i];
                return true;
            }
            if (arg.rfind(prefix, 0) == 0) {
                out = arg.substr(prefix.size());
                return true;
            }
            return false;
        };
        if (arg == "--simulate")
            options.simulate = true;
        else if (arg == "--hid-log-full")
            options.hidLogFull = true;
        else if (value("--hid-log", options.hidLogFile) || value("--sim-file", options.simulationFile))
            continue;
    }
    return options;
}

DeviceSetup MakeDeviceSetup(const DeviceOptions& options, std::string* error) {
    DeviceSetup setup;
    if (options.simulate) {
        setup.simulation = std::make_shared<sim::VirtualHidBackend>();
        // Like real ones, the virtual keyboards remember what they were told across restarts.
        setup.simulation->SetMemoryFolder(DataFolder() / "virtual-keyboards");
        std::string problem;
        bool loaded = options.simulationFile.empty()
                          ? sim::LoadSimulation(sim::DefaultSimulation(), *setup.simulation, &problem)
                          : sim::LoadSimulationFile(options.simulationFile, *setup.simulation, &problem);
        if (!loaded) {
            AddError(error, problem + ".");
            AddError(error, "Using the built-in virtual keyboards.");
            // A new backend drops whatever the failed load left in the old one, and so needs its
            // memory folder set again.
            setup.simulation = std::make_shared<sim::VirtualHidBackend>();
            setup.simulation->SetMemoryFolder(DataFolder() / "virtual-keyboards");
            (void)sim::LoadSimulation(sim::DefaultSimulation(), *setup.simulation, nullptr);
        }
        setup.backend = setup.simulation;
        setup.notifier = setup.simulation->CreateNotifier();
    } else {
        setup.backend = CreateHidapiBackend();
    }
    if (!options.hidLogFile.empty()) {
        std::string problem;
        WireLogOptions logOptions;
        logOptions.fullTrace = options.hidLogFull;
        // On a null result the unlogged backend stays in use.
        if (auto logged = WithWireLog(setup.backend, options.hidLogFile, &problem, logOptions))
            setup.backend = std::move(logged);
        else
            AddError(error, problem);
    }
    // Simulation has already set its own notifier. Otherwise it is created last, from the backend
    // as finally wrapped.
    if (!setup.notifier)
        setup.notifier = CreateDeviceNotifier(*setup.backend);
    return setup;
}

} // namespace kivo
