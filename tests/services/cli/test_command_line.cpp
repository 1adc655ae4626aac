#include "services/cli/CommandLine.h"

#include "services/cli/ExitCodes.h"
#include "services/cli/MachineNames.h"

#include <gtest/gtest.h>

namespace kivo::cli {
namespace {

ParsedCommandLine Parse(std::vector<std::string> words) {
    return ParseCommandLine(words);
}

TEST(CommandLine, ProgramStartsAndEarlyExits) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        Action action;
        int exitCode;
    };
    const Case cases[] = {
        {"nothing starts the window", {}, Action::StartProgram, 0},
        {"help", {"--help"}, Action::ShowHelp, 0},
        {"short help", {"-h"}, Action::ShowHelp, 0},
        {"help word", {"help"}, Action::ShowHelp, 0},
        {"help for a subcommand", {"help", "light"}, Action::ShowHelp, 0},
        {"version wins over other options", {"--simulate", "--version"}, Action::ShowVersion, 0},
        {"old autostart word", {"-autorun"}, Action::StartProgram, 0},
        {"background with the virtual keyboards", {"--background", "--simulate"}, Action::StartProgram, 0},
        {"value after a blank", {"--sim-file", "a b.txt"}, Action::StartProgram, 0},
        {"value after =", {"--hid-log=wire.txt"}, Action::StartProgram, 0},
        {"unknown option", {"--bogus"}, Action::Refused, kExitUsage},
        {"autorun in capitals is no option", {"-AUTORUN"}, Action::Refused, kExitUsage},
        {"Qt's own option is not ours", {"-platform", "offscreen"}, Action::Refused, kExitUsage},
        {"value missing", {"--hid-log"}, Action::Refused, kExitUsage},
        {"flag given a value", {"--simulate=1"}, Action::Refused, kExitUsage},
        {"unknown subcommand", {"frobnicate"}, Action::Refused, kExitUsage},
        {"json without a subcommand", {"--json"}, Action::Refused, kExitUsage},
        {"background with a subcommand", {"--background", "list"}, Action::Refused, kExitUsage},
        {"model not a number", {"--model", "K87", "list"}, Action::Refused, kExitUsage},
        {"help for no subcommand", {"help", "frobnicate"}, Action::Refused, kExitUsage},
        {"light option without light", {"--zone", "backlight"}, Action::Refused, kExitUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine line = Parse(c.words);
        EXPECT_EQ(line.action, c.action) << line.error;
        EXPECT_EQ(line.exitCode, c.exitCode);
        if (c.action == Action::Refused) {
            EXPECT_FALSE(line.error.empty());
        }
    }
}

TEST(CommandLine, OptionsAreReadFromTheTable) {
    const ParsedCommandLine line =
        Parse({"-autorun", "--sim-file=k.txt", "--hid-log", "w.txt", "--simulate"});
    EXPECT_TRUE(line.Flag("--minimized"));
    EXPECT_TRUE(line.Flag("--simulate"));
    EXPECT_EQ(line.Value("--sim-file"), "k.txt");
    EXPECT_EQ(line.Value("--hid-log"), "w.txt");
    EXPECT_FALSE(line.Flag("--background"));
}

TEST(CommandLine, SubcommandsAndTheirArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int exitCode; // 0: accepted as a command
        Verb verb;
    };
    const Case cases[] = {
        {"list", {"list"}, 0, Verb::List},
        {"json before", {"--json", "battery"}, 0, Verb::Battery},
        {"json after", {"battery", "--json"}, 0, Verb::Battery},
        {"profile list", {"profile"}, 0, Verb::Profile},
        {"profile by number", {"profile", "2"}, 0, Verb::Profile},
        {"profile by name with blanks", {"profile", "My Games"}, 0, Verb::Profile},
        {"profile named like an option", {"profile", "--", "--json"}, 0, Verb::Profile},
        {"two profiles", {"profile", "a", "b"}, kExitUsage, Verb::Profile},
        {"list takes nothing", {"list", "all"}, kExitUsage, Verb::List},
        {"option list", {"option"}, 0, Verb::Option},
        {"option set", {"option", "game-mode", "on"}, 0, Verb::Option},
        {"option without value", {"option", "game-mode"}, kExitUsage, Verb::Option},
        {"unknown option name", {"option", "turbo", "on"}, kExitUnknownName, Verb::Option},
        {"switch value", {"option", "game-mode", "maybe"}, kExitOutOfRange, Verb::Option},
        {"sleep time not in the list", {"option", "sleep-time", "7"}, kExitOutOfRange, Verb::Option},
        {"export", {"export", "keys.xml"}, 0, Verb::Export},
        {"import needs a file", {"import"}, kExitUsage, Verb::Import},
        {"show", {"show"}, 0, Verb::Show},
        {"quit with the virtual keyboards", {"--simulate", "quit"}, 0, Verb::Quit},
        {"model", {"--model", "103", "battery"}, 0, Verb::Battery},
        {"light", {"light", "breathing"}, 0, Verb::Light},
        {"light without mode", {"light"}, kExitUsage, Verb::Light},
        {"light mode of another zone",
         {"light", "wave", "--zone", "side-lights"},
         kExitUnknownName,
         Verb::Light},
        {"light unknown zone", {"light", "static", "--zone", "roof"}, kExitUnknownName, Verb::Light},
        {"brightness not a number", {"light", "static", "--brightness", "high"}, kExitUsage, Verb::Light},
        {"brightness negative", {"light", "static", "--brightness", "-1"}, kExitOutOfRange, Verb::Light},
        {"brightness too high", {"light", "static", "--brightness", "256"}, kExitOutOfRange, Verb::Light},
        {"speed huge", {"light", "static", "--speed", "99999999999"}, kExitOutOfRange, Verb::Light},
        {"colour short", {"light", "static", "--colour", "fff"}, kExitUsage, Verb::Light},
        {"colour not hex", {"light", "static", "--colour", "gg0000"}, kExitUsage, Verb::Light},
        {"colour value missing", {"light", "static", "--colour"}, kExitUsage, Verb::Light},
        {"light options on another subcommand", {"list", "--zone", "backlight"}, kExitUsage, Verb::List},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine line = Parse(c.words);
        if (c.exitCode == 0) {
            EXPECT_EQ(line.action, Action::RunCommand) << line.error;
            EXPECT_EQ(line.command.verb, c.verb);
        } else {
            EXPECT_EQ(line.action, Action::Refused);
            EXPECT_EQ(line.exitCode, c.exitCode) << line.error;
        }
    }
}

TEST(CommandLine, LightRequestCarriesZoneModeAndParameters) {
    const ParsedCommandLine line = Parse({"light", "breathing", "--zone=side-lights", "--brightness", "4",
                                          "--speed", "0", "--color", "#FF8000"});
    ASSERT_EQ(line.action, Action::RunCommand) << line.error;
    EXPECT_EQ(line.command.zone, 1);
    EXPECT_EQ(line.command.mode, 1);
    EXPECT_EQ(line.command.brightness, 4);
    EXPECT_EQ(line.command.speed, 0);
    EXPECT_EQ(line.command.colour, 0xFF8000u);

    const ParsedCommandLine custom = Parse({"light", "custom"});
    EXPECT_EQ(custom.command.zone, 0);
    EXPECT_EQ(custom.command.mode, 128) << "the first custom slot";
    EXPECT_FALSE(custom.command.brightness);
    EXPECT_FALSE(custom.command.colour);

    const ParsedCommandLine bars = Parse({"light", "static", "--zone", "light-bars"});
    EXPECT_EQ(bars.command.zone, 2) << "model 102's name of the same zone";
}

TEST(CommandLine, OptionValuesAreStoredInTheKeyboardsSteps) {
    const ParsedCommandLine sleep = Parse({"option", "sleep-time", "4"});
    ASSERT_EQ(sleep.action, Action::RunCommand) << sleep.error;
    EXPECT_EQ(sleep.command.optionValue, 5) << "\"4 Min\" stores 5";
    EXPECT_EQ(Parse({"option", "key-response", "3"}).command.optionValue, 4);
    EXPECT_EQ(Parse({"option", "sleep-time", "10min"}).command.optionValue, 10);
    EXPECT_EQ(Parse({"option", "lock-windows-key", "Yes"}).command.optionValue, 1);
    EXPECT_EQ(Parse({"option", "mac-mode", "off"}).command.optionValue, 0);
}

TEST(CommandLine, DeviceOptionsGoToABackgroundStartAndNothingElse) {
    const ParsedCommandLine line =
        Parse({"--simulate", "--json", "list", "--sim-file", "k.txt", "--model", "101"});
    ASSERT_EQ(line.action, Action::RunCommand) << line.error;
    EXPECT_EQ(line.passThrough, (std::vector<std::string>{"--simulate", "--sim-file", "k.txt"}));
    EXPECT_EQ(line.Model(), 101);
    EXPECT_TRUE(line.Json());
}

TEST(CommandLine, HelpNamesEverySubcommandAndEveryName) {
    const std::string all = Help("");
    for (const std::string& name : SubcommandNames())
        EXPECT_NE(all.find("  " + name), std::string::npos) << name;
    const std::string light = Help("light");
    for (int zone : {0, 1})
        for (const std::string& mode : LightModeNames(zone))
            EXPECT_NE(light.find(mode), std::string::npos) << mode;
    const std::string option = Help("option");
    for (const std::string& name : OptionNames())
        EXPECT_NE(option.find(name + ":"), std::string::npos) << name;
    EXPECT_EQ(Parse({"light", "--help"}).helpTopic, "light");
}

TEST(MachineNames, CaptionsTurnIntoStableNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Side Lights", "side-lights"},
        {"Swap WASD and arrow keys", "swap-wasd-and-arrow-keys"},
        {"  Rainbow -- Wheel ", "rainbow-wheel"},
        {"Spectrum Cycle", "spectrum-cycle"},
        {"", ""},
    };
    for (const auto& [caption, name] : cases)
        EXPECT_EQ(MachineName(caption), name) << caption;
}

TEST(MachineNames, NamesAndValuesGoBothWays) {
    for (int zone : {0, 1, 2})
        for (const std::string& name : LightModeNames(zone)) {
            SCOPED_TRACE(name);
            const std::optional<int> mode = FindLightMode(zone, name);
            ASSERT_TRUE(mode);
            EXPECT_EQ(LightModeName(zone, *mode), name);
        }
    EXPECT_EQ(LightModeName(0, 131), "custom") << "every custom slot is the custom mode";
    EXPECT_EQ(LightModeName(1, 5), "");
    for (const SystemOption& option : kSystemOptions) {
        SCOPED_TRACE(OptionName(option));
        EXPECT_EQ(FindOptionByName(OptionName(option)), &option);
        for (const ComboEntry& entry : option.entries)
            EXPECT_EQ(ParseOptionValue(option, OptionValueText(option, entry.data)), entry.data);
    }
    EXPECT_EQ(FindOptionByName("Game mode"), nullptr) << "only the machine form";
}

} // namespace
} // namespace kivo::cli
