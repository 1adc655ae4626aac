#pragma once

#include "services/cli/CommandLine.h"

#include <string>

namespace kivo::cli {

// How a subcommand reaches the program: over the session bus, starting `program --background`
// (with the device options of the line) when nobody holds the bus name yet.
struct ClientSetup {
    std::string program;         // this executable, to start in the background
    int startPatienceMs = 20000; // how long a started program gets to answer and finish its first look
};

struct ClientOutput {
    int exitCode = 0;
    std::string out; // for stdout
    std::string err; // one line for stderr, or ""
};

// Runs `line` (Action::RunCommand) against the running program. Needs a QCoreApplication.
// UI thread of that application; blocks until the answer has come (or the time-out).
ClientOutput RunClient(const ParsedCommandLine& line, const ClientSetup& setup);

} // namespace kivo::cli
