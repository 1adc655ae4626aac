#pragma once

// The program's command line, read before any window or display is touched. Two shapes:
//
//   kivo-hub [PROGRAM OPTIONS]                       start the program (the window)
//   kivo-hub [--json] [--model N] COMMAND [ARGS...]  act on the running program over D-Bus
//
// Program options are one table (kProgramOptions): a surface that needs a start-up flag adds
// a row there and reads it with Flag()/Value(). No Qt; any thread.

#include "core/SystemOptions.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kivo::cli {

// Where an option may appear: before a window start, with a subcommand, or both.
enum class OptionScope { Program, Command, Both };

struct ProgramOption {
    const char* name;      // "--background"
    const char* alias;     // another spelling ("-autorun"), or nullptr
    const char* valueName; // "FILE" when the option takes a value, else nullptr
    OptionScope scope;
    bool passToBackground; // given to a program that a subcommand starts
    const char* help;
};

inline constexpr ProgramOption kProgramOptions[] = {
    {"--help", "-h", nullptr, OptionScope::Both, false, "show this help (or a subcommand's) and exit"},
    {"--version", "-V", nullptr, OptionScope::Program, false, "print the version and exit"},
    {"--minimized", "-autorun", nullptr, OptionScope::Program, false,
     "start hidden in the notification area (minimised without one)"},
    {"--background", nullptr, nullptr, OptionScope::Program, false,
     "run without a window until one is asked for (the D-Bus interface and the tray)"},
    {"--simulate", nullptr, nullptr, OptionScope::Both, true,
     "use the virtual keyboards instead of real ones"},
    {"--sim-file", nullptr, "FILE", OptionScope::Both, true,
     "with --simulate: the virtual keyboards to plug in"},
    {"--hid-log", nullptr, "FILE", OptionScope::Both, true,
     "write every report to and from the keyboards to FILE"},
    {"--hid-log-full", nullptr, nullptr, OptionScope::Both, true, "with --hid-log: every stream frame too"},
    {"--sdk-server", nullptr, nullptr, OptionScope::Both, true,
     "let lighting apps drive the keyboards over OpenRGB's protocol (127.0.0.1:6742)"},
    {"--json", nullptr, nullptr, OptionScope::Command, false, "print machine-readable output"},
    {"--model", nullptr, "N", OptionScope::Command, false,
     "act on keyboard model N when several are connected"},
};

enum class Action {
    StartProgram, // the window (or --background)
    ShowHelp,     // print Help(helpTopic), exit 0
    ShowVersion,  // print the version, exit 0
    RunCommand,   // a subcommand for the running program
    Refused,      // print `error` (and the usage for a usage error), exit `exitCode`
};

enum class Verb { List, Battery, Profile, Light, Option, Export, Import, Show, Quit };

// A subcommand with its arguments checked as far as they can be without the keyboard.
struct CommandRequest {
    Verb verb = Verb::List;
    std::string argument; // profile NAME-OR-NUMBER, option NAME, export/import FILE ("" when none)
    std::string value;    // option VALUE
    // light
    int zone = 0;
    int mode = 0;
    std::optional<int> brightness;
    std::optional<int> speed;
    std::optional<std::uint32_t> colour; // 0xRRGGBB
    // option
    const SystemOption* option = nullptr;
    int optionValue = 0; // the stored form of `value`
};

struct ParsedCommandLine {
    Action action = Action::StartProgram;
    int exitCode = 0;      // for Refused
    std::string error;     // for Refused: one line
    std::string helpTopic; // for ShowHelp: "" or a subcommand's name
    CommandRequest command;
    std::set<std::string> flags;               // options without a value that were given
    std::map<std::string, std::string> values; // options with a value
    std::vector<std::string> passThrough;      // the options a started background program gets

    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
    std::string Value(const std::string& name) const;
    bool Json() const { return Flag("--json"); }
    int Model() const; // --model, 0 when not given
};

// Reads argv[1..]. Never fails hard: a bad line gives Action::Refused with the exit code to
// use (kExitUsage for a malformed line, kExitUnknownName / kExitOutOfRange for a mode, zone,
// option or value the program does not know).
ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments);
ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The whole usage (topic "") or one subcommand's, with its names. Ends with a line break.
std::string Help(const std::string& topic);
// The short usage printed after a usage error.
std::string UsageLine();

// The subcommand words, for completion and help.
std::vector<std::string> SubcommandNames();

} // namespace kivo::cli
