// The virtual keyboard family file of `--sim-file`, fault options included.
#include "FuzzSupport.h"
#include "sim/Simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivo::sim::VirtualHidBackend backend;
    std::string error;
    (void)kivo::sim::LoadSimulation(std::string(kivo::fuzz::AsText(data, size)), backend, &error);
    return 0;
}
