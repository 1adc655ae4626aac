/*
 * Checks how arguments and environment variables become device options, and which setup results
 * when the simulation file cannot be read. The first test runs a table of command lines through
 * Parse, then sets variables and parses again. The environment belongs to the whole process, so
 * that test clears it before the table and again at its end.
 */
#include "app/DeviceSetup.h"
#include "sim/VirtualHid.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace kivo {
namespace {

DeviceOptions Parse(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("kivo-hub")};
    // By reference, so that each pointer stays valid until the parser returns; a loop copy would
    // be gone after its own round.
    for (auto& arg : args)
        argv.push_back(arg.data());
    return ParseDeviceOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(DeviceOptions, CommandLineAndEnvironment) {
    // An inherited KIVO_SIMULATE=1 would turn the "nothing" row's expected false into true.
    unsetenv("KIVO_SIMULATE");
    unsetenv("KIVO_HID_LOG");
    unsetenv("KIVO_SIM_FILE");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool simulate;
        std::string log, file;
    };
    const Case cases[] = {
        {"nothing", {}, false, "", ""},
        {"simulate", {"--simulate"}, true, "", ""},
        {"log as two words", {"--hid-log", "/tmp/w.txt", "--simulate"}, true, "/tmp/w.txt", ""},
        {"log with equals", {"--hid-log=/tmp/w.txt"}, false, "/tmp/w.txt", ""},
        {"log flag without a value is ignored", {"--hid-log"}, false, "", ""},
        {"simulation file", {"--simulate", "--sim-file", "k.sim"}, true, "", "k.sim"},
        {"autorun is not ours", {"-autorun"}, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceOptions options = Parse(c.args);
        EXPECT_EQ(options.simulate, c.simulate);
        EXPECT_EQ(options.hidLogFile, c.log);
        EXPECT_EQ(options.simulationFile, c.file);
    }
    setenv("KIVO_SIMULATE", "1", 1);
    setenv("KIVO_HID_LOG", "/tmp/env.txt", 1);
    EXPECT_TRUE(Parse({}).simulate);
    EXPECT_EQ(Parse({}).hidLogFile, "/tmp/env.txt");
    EXPECT_EQ(Parse({"--hid-log", "/tmp/arg.txt"}).hidLogFile, "/tmp/arg.txt") << "the command line wins";
    // Set but "0" must still read as off: the value counts, not the variable's presence.
    setenv("KIVO_SIMULATE", "0", 1);
    EXPECT_FALSE(Parse({}).simulate);
    unsetenv("KIVO_SIMULATE");
    unsetenv("KIVO_HID_LOG");
}

TEST(DeviceOptions, BadSimulationFileFallsBackToTheBuiltInFamily) {
    DeviceOptions options;
    options.simulate = true;
    options.simulationFile = "/nonexistent/family.sim";
    std::string error;
    DeviceSetup setup = MakeDeviceSetup(options, &error);
    // Fatal on null, because the next check dereferences the simulation.
    ASSERT_NE(setup.simulation, nullptr);
    EXPECT_FALSE(setup.simulation->Keyboards().empty());
    // The file's problem and the fallback are two sentences on two lines, never run together.
    EXPECT_EQ(error, "cannot read /nonexistent/family.sim.\nUsing the built-in virtual keyboards.");
    EXPECT_EQ(setup.notifier->Source(), "virtual");
}

} // namespace
} // namespace kivo
