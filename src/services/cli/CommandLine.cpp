/*
 * Parses the command line into a ParsedCommandLine and builds the help texts from the same tables.
 * ParseCommandLine goes over the arguments once, sorting them into subcommand, operands, light
 * options and program options; it then settles help and version, checks option scopes, and leaves
 * the operands to CheckOperands, which passes the light subcommand on to CheckLight. A failed
 * check returns a Refused result straight away, so the first problem found is the one reported.
 * Nothing here prints or exits: the caller acts on the result.
 */
#include "services/cli/CommandLine.h"

#include "core/LightRules.h"
#include "services/cli/ExitCodes.h"
#include "services/cli/MachineNames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace kivo::cli {

namespace {

// One row per subcommand. The synopsis follows "usage: kivo-hub ..." in the help, and the help
// text has no full stop because Help adds one when it shows a single subcommand.
struct Subcommand {
    Verb verb;
    const char* name;
    const char* synopsis;
    const char* help;
};

// The row order is the order of the command list in the help and of SubcommandNames. The size is
// written out: a row too many does not compile, but a size left too large adds a row with a null
// name, which FindSubcommand must not compare. A new verb also needs its case in CheckOperands.
constexpr std::array<Subcommand, 9> kSubcommands = {{
    {Verb::List, "list", "list",
     "the connected keyboards: model, name, link, online, battery, charging, firmware"},
    {Verb::Battery, "battery", "battery", "the battery level of each connected keyboard"},
    {Verb::Profile, "profile", "profile [NAME-OR-NUMBER]",
     "list the profiles of the current keyboard, or make one active (by its number in the list or its name)"},
    {Verb::Light, "light", "light MODE [--zone ZONE] [--brightness N] [--speed N] [--colour RRGGBB]",
     "set the light mode of a zone (the backlight unless --zone names another) and its parameters"},
    {Verb::Option, "option", "option [NAME VALUE]", "list the system options, or set one"},
    {Verb::Export, "export", "export FILE", "write the active profile's keys to FILE"},
    {Verb::Import, "import", "import FILE", "read a profile from FILE; it becomes the active one"},
    {Verb::Show, "show", "show", "show the window"},
    {Verb::Quit, "quit", "quit", "end the running program"},
}};

// The light subcommand's own options.
constexpr std::array<const char*, 5> kLightOptions = {"--zone", "--brightness", "--speed", "--colour",
                                                      "--color"};

// Matches the exact, case-sensitive word; there are no abbreviations. The pointer leads into the
// constant table, so it stays valid and callers may keep it.
const Subcommand* FindSubcommand(std::string_view name) {
    for (const Subcommand& command : kSubcommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

// The alias is tested for null first, because comparing a string_view with a null pointer is
// undefined. Callers go on with option->name, so "-h" is stored as "--help".
const ProgramOption* FindProgramOption(std::string_view name) {
    for (const ProgramOption& option : kProgramOptions)
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    return nullptr;
}

// Builds a fresh result instead of changing the one being filled, so a refused line carries no
// flags, values or half-filled command.
ParsedCommandLine Refuse(int exitCode, std::string error) {
    ParsedCommandLine line;
    line.action = Action::Refused;
    line.exitCode = exitCode;
    line.error = std::move(error);
    return line;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// NotANumber and OutOfRange are kept apart because CheckLight gives them different exit codes: a
// malformed line against a value the program cannot take.
enum class NumberRead { Ok, NotANumber, OutOfRange };

// Accepts a decimal number that fills the whole text and lies in low..high, both included. With
// 0..255, "12x" is NotANumber since the reading stops before the end, "300" and "-5" are
// OutOfRange, and "+5" is NotANumber because from_chars takes no plus sign. `out` may be changed
// even when the result is not Ok, so use it only after Ok.
NumberRead ReadNumber(const std::string& text, int low, int high, int& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, out);
    if (text.empty() || end != last)
        return NumberRead::NotANumber;
    // Digits too many for an int, such as "99999999999", are still read to the end, so they pass
    // the test above and count as out of range instead of malformed.
    if (error == std::errc::result_out_of_range || out < low || out > high)
        return NumberRead::OutOfRange;
    return error == std::errc() ? NumberRead::Ok : NumberRead::NotANumber;
}

// Takes RRGGBB with or without a leading '#': "#FF8000" gives 0xFF8000. Length and digits are
// checked before std::stoul, which would otherwise throw on bad text or accept forms such as
// "0x12AB".
bool ReadColour(std::string text, std::uint32_t& out) {
    if (!text.empty() && text.front() == '#')
        text.erase(0, 1);
    if (text.size() != 6)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    out = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// The light subcommand: MODE and its options, checked against the names of its zone.
ParsedCommandLine CheckLight(ParsedCommandLine line, const std::vector<std::string>& operands,
                             const std::map<std::string, std::string>& lightValues) {
    if (operands.size() != 1)
        return Refuse(kExitUsage, "light takes one MODE (see kivo-hub light --help)");
    CommandRequest& request = line.command;
    // The zone is settled before the mode because FindLightMode looks the name up within a zone.
    // Without --zone the request keeps its default zone.
    if (const auto zone = lightValues.find("--zone"); zone != lightValues.end()) {
        const std::optional<int> found = FindLightZone(zone->second);
        if (!found)
            return Refuse(kExitUnknownName,
                          "no light zone '" + zone->second + "'; zones: " + Joined(LightZoneNames()));
        request.zone = *found;
    }
    const std::optional<int> mode = FindLightMode(request.zone, operands[0]);
    if (!mode)
        return Refuse(kExitUnknownName, "no light mode '" + operands[0] + "' in " +
                                            LightZoneName(request.zone) +
                                            "; modes: " + Joined(LightModeNames(request.zone)));
    request.mode = *mode;
    // Both options share one check and write through a pointer to their own field. A field whose
    // option is missing stays empty, so "not given" differs from 0. The limit of 255 is only a
    // first bound, as the zone's real maximum comes from the keyboard.
    for (const auto& [name, target] :
         {std::pair{"--brightness", &request.brightness}, std::pair{"--speed", &request.speed}}) {
        const auto given = lightValues.find(name);
        if (given == lightValues.end())
            continue;
        int value = 0;
        switch (ReadNumber(given->second, 0, 255, value)) {
        case NumberRead::NotANumber:
            return Refuse(kExitUsage,
                          std::string(name) + " takes a whole number, not '" + given->second + "'");
        case NumberRead::OutOfRange:
            return Refuse(kExitOutOfRange,
                          std::string(name) + " " + given->second + " is out of range (0-255)");
        case NumberRead::Ok:
            *target = value;
            break;
        }
    }
    // Both spellings are accepted and checked. When both are given, --color is read second and its
    // value stands.
    for (const char* name : {"--colour", "--color"}) {
        const auto given = lightValues.find(name);
        if (given == lightValues.end())
            continue;
        std::uint32_t colour = 0;
        if (!ReadColour(given->second, colour))
            return Refuse(kExitUsage, "--colour takes six hex digits RRGGBB, not '" + given->second + "'");
        request.colour = colour;
    }
    return line;
}

// Checks the number and content of the operands for the verb and copies them into the request.
// `line` is taken by value and handed back filled in, or dropped in favour of a refusal.
ParsedCommandLine CheckOperands(ParsedCommandLine line, const std::vector<std::string>& operands,
                                const std::map<std::string, std::string>& lightValues) {
    CommandRequest& request = line.command;
    const char* name = "";
    for (const Subcommand& command : kSubcommands)
        if (command.verb == request.verb)
            name = command.name;
    if (request.verb != Verb::Light && !lightValues.empty())
        return Refuse(kExitUsage,
                      std::string(lightValues.begin()->first) + " belongs to the light subcommand");
    switch (request.verb) {
    case Verb::List:
    case Verb::Battery:
    case Verb::Show:
    case Verb::Quit:
        if (!operands.empty())
            return Refuse(kExitUsage, std::string(name) + " takes no arguments");
        return line;
    case Verb::Profile:
        if (operands.size() > 1)
            return Refuse(kExitUsage, "profile takes one NAME-OR-NUMBER (quote a name with blanks)");
        // An empty argument asks for the list. Whether the text is a number or a name stays open
        // here, since the profiles are known only to the running program.
        request.argument = operands.empty() ? "" : operands[0];
        return line;
    case Verb::Light:
        return CheckLight(std::move(line), operands, lightValues);
    case Verb::Option: {
        // Without operands, request.option stays null, which marks the request to list the
        // options.
        if (operands.empty())
            return line;
        if (operands.size() != 2)
            return Refuse(kExitUsage, "option takes a NAME and a VALUE");
        request.argument = operands[0];
        request.value = operands[1];
        // The name is resolved first because the option decides which values are valid and which
        // choices the error message shows.
        request.option = FindOptionByName(operands[0]);
        if (!request.option)
            return Refuse(kExitUnknownName,
                          "no option '" + operands[0] + "'; options: " + Joined(OptionNames()));
        const std::optional<int> value = ParseOptionValue(*request.option, operands[1]);
        if (!value)
            return Refuse(kExitOutOfRange, operands[0] + " takes " + OptionValueChoices(*request.option) +
                                               ", not '" + operands[1] + "'");
        request.optionValue = *value;
        return line;
    }
    case Verb::Export:
    case Verb::Import:
        if (operands.size() != 1 || operands[0].empty())
            return Refuse(kExitUsage, std::string(name) + " takes one FILE");
        request.argument = operands[0];
        return line;
    }
    // Each Verb returns from its case above; this line only gives the function a result for a
    // value outside the enum.
    return line;
}

} // namespace

// Gives "" both for an option that was not given and for one given an empty value; look in
// `values` where the difference matters.
std::string ParsedCommandLine::Value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

// Gives 0 for a missing, malformed or out-of-range number alike, which works because valid models
// start at 1. ParseCommandLine tells "missing" from "bad" by looking for --model in `values`, so
// `--model 0` and `--model 70000` are refused there.
int ParsedCommandLine::Model() const {
    const std::string text = Value("--model");
    int model = 0;
    return ReadNumber(text, 1, 65535, model) == NumberRead::Ok ? model : 0;
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments) {
    ParsedCommandLine line;
    const Subcommand* subcommand = nullptr;
    bool help = false;
    std::vector<std::string> operands;
    std::map<std::string, std::string> lightValues;
    bool optionsEnd = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = arguments[i];
        // After the first "--" each argument is a plain word, so a file name that begins with a
        // dash can be given: `export -- -keys`.
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
            continue;
        }
        // A lone "-" or an empty argument is too short to be an option and counts as a word. The
        // first word names the subcommand; those after it are operands.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            // "help" is special only in the place of the subcommand. Once help is set, by this
            // word or by --help, the next word becomes an operand and serves as the topic, so
            // `help light` and `--help light` both explain light.
            if (!subcommand && !help && arg == "help" && operands.empty()) {
                help = true;
                continue;
            }
            if (!subcommand && !help) {
                subcommand = FindSubcommand(arg);
                if (!subcommand)
                    return Refuse(kExitUsage, "unknown subcommand '" + arg + "'");
                line.command.verb = subcommand->verb;
                continue;
            }
            operands.push_back(arg);
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Only long options take "=value". The split is at the first '=', so `--sim-file=a=b`
        // gives the value "a=b", while `-autorun=x` stays whole and is refused as unknown.
        if (const auto equals = arg.find('='); equals != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            inlineValue = true;
        }
        // Uses the text after '=' when there was one, otherwise takes the next argument and moves
        // `i` past it. That argument may begin with a dash, so `--brightness -5` reaches the range
        // check instead of being read as another option.
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };
        // Light options count only after the word "light": `light MODE --zone Z` works, while
        // `--zone Z light MODE` is refused below, as no subcommand is known yet at that point.
        if (subcommand && subcommand->verb == Verb::Light &&
            std::find(kLightOptions.begin(), kLightOptions.end(), arg) != kLightOptions.end()) {
            if (!takeValue())
                return Refuse(kExitUsage, arg + " needs a value");
            lightValues[arg] = value;
            continue;
        }
        if (!subcommand && std::find(kLightOptions.begin(), kLightOptions.end(), arg) != kLightOptions.end())
            return Refuse(kExitUsage, arg + " belongs to the light subcommand");
        const ProgramOption* option = FindProgramOption(arg);
        if (!option)
            return Refuse(kExitUsage, "unknown option '" + arg + "'");
        const std::string name = option->name;
        if (option->valueName) {
            if (!takeValue())
                return Refuse(kExitUsage, name + " needs a value (" + option->valueName + ")");
            // A repeated option keeps its last value here, while passThrough gets each occurrence
            // in order, so parsing that list again ends with the same value. Name and value go in
            // as two elements, also when they were given as "--name=value".
            line.values[name] = value;
            if (option->passToBackground) {
                line.passThrough.push_back(name);
                line.passThrough.push_back(value);
            }
        } else {
            if (inlineValue)
                return Refuse(kExitUsage, name + " takes no value");
            line.flags.insert(name);
            if (option->passToBackground)
                line.passThrough.push_back(name);
        }
        if (name == "--help")
            help = true;
    }

    // Help is settled before the scope and operand checks, so `export --help` works without a
    // FILE. Options were already checked in the loop, so an unknown one is refused even beside
    // --help.
    if (help) {
        line.action = Action::ShowHelp;
        line.helpTopic = subcommand ? subcommand->name : (operands.empty() ? "" : operands[0]);
        if (!line.helpTopic.empty() && !FindSubcommand(line.helpTopic))
            return Refuse(kExitUsage, "no help for '" + line.helpTopic + "': it is no subcommand");
        return line;
    }
    if (line.Flag("--version")) {
        line.action = Action::ShowVersion;
        return line;
    }
    // Scopes can be checked only after the loop, since an option may stand before the subcommand.
    // `--background list` and a lone `--json` are refused; options with scope Both, such as
    // --simulate, pass either way.
    for (const ProgramOption& option : kProgramOptions) {
        const bool given = line.Flag(option.name) || line.values.count(option.name);
        if (!given)
            continue;
        if (subcommand && option.scope == OptionScope::Program)
            return Refuse(kExitUsage,
                          std::string(option.name) + " starts the program and takes no subcommand");
        if (!subcommand && option.scope == OptionScope::Command)
            return Refuse(kExitUsage, std::string(option.name) + " goes with a subcommand");
    }
    if (line.values.count("--model") && line.Model() == 0)
        return Refuse(kExitUsage, "--model takes a model number, not '" + line.Value("--model") + "'");
    if (!subcommand) {
        line.action = Action::StartProgram;
        return line;
    }
    line.action = Action::RunCommand;
    return CheckOperands(std::move(line), operands, lightValues);
}

// Skips argv[0], the program's own name.
ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return ParseCommandLine(arguments);
}

std::vector<std::string> SubcommandNames() {
    std::vector<std::string> names;
    for (const Subcommand& command : kSubcommands)
        names.emplace_back(command.name);
    return names;
}

std::string UsageLine() {
    return "usage: kivo-hub [--minimized | --background] [--simulate] ...\n"
           "       kivo-hub [--json] [--model N] COMMAND [ARGS]   (kivo-hub --help lists them)\n";
}

namespace {

// Options with scope Both appear in each of the two lists. The help column starts at 24, or one
// blank after a longer head: "  --minimized, -autorun" has 23 characters and so gets exactly one
// blank.
std::string OptionLines(OptionScope wanted) {
    std::string text;
    for (const ProgramOption& option : kProgramOptions) {
        if (option.scope != wanted && option.scope != OptionScope::Both)
            continue;
        std::string head = std::string("  ") + option.name;
        if (option.alias)
            head += std::string(", ") + option.alias;
        if (option.valueName)
            head += std::string(" ") + option.valueName;
        head.resize(std::max<size_t>(head.size() + 1, 24), ' ');
        text += head + option.help + "\n";
    }
    return text;
}

// Breaks the list before a name that would pass column 96. At column 90 a nine-character word
// would end at 99, so it moves to a new line that starts with three blanks and ends at column 12.
// Names are not split, so a very long one may still stick out.
std::string Wrapped(const std::string& label, const std::vector<std::string>& names) {
    std::string text = "  " + label + ":";
    size_t column = text.size();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string word = " " + names[i] + (i + 1 < names.size() ? "," : "");
        if (column + word.size() > 96) {
            text += "\n   ";
            column = 3;
        }
        text += word;
        column += word.size();
    }
    return text + "\n";
}

} // namespace

// An empty topic matches no subcommand and gives the general help, as would an unknown one;
// ParseCommandLine refuses unknown topics before they get here.
std::string Help(const std::string& topic) {
    if (const Subcommand* command = FindSubcommand(topic)) {
        std::string text = std::string("usage: kivo-hub [--json] [--model N] ") + command->synopsis + "\n\n" +
                           command->help + ".\n";
        if (command->verb == Verb::Light) {
            text += "\nzones (--zone):\n" + Wrapped("names", LightZoneNames()) +
                    "  (light-bars is ambient-light)\n";
            text += "\nmodes:\n";
            // Modes depend on the zone, so they are listed for two zones; the second one's list is
            // printed for both side-lights and ambient-light.
            for (const int zone : {kLightZoneKeys, kLightZone1})
                text += Wrapped(zone == kLightZoneKeys ? "backlight" : "side-lights, ambient-light",
                                LightModeNames(zone));
            text += "\n--brightness and --speed run from 0 to the zone's maximum (the keyboard tells it);\n"
                    "--colour RRGGBB gives the mode that colour instead of its own colours.\n";
        } else if (command->verb == Verb::Option) {
            text += "\noptions and their values:\n";
            for (const SystemOption& option : kSystemOptions)
                text += "  " + OptionName(option) + ": " + OptionValueChoices(option) + "\n";
        } else if (command->verb == Verb::Profile) {
            text += "\nA NUMBER is the profile's place in the list that `kivo-hub profile` prints.\n";
        }
        return text;
    }
    std::string text = "usage: kivo-hub [OPTIONS]                        start the program\n"
                       "       kivo-hub [--json] [--model N] COMMAND [ARGS]   act on the running program\n\n"
                       "options:\n";
    text += OptionLines(OptionScope::Program);
    text += "\nwith a command:\n" + OptionLines(OptionScope::Command);
    text += "\ncommands (kivo-hub COMMAND --help tells more):\n";
    for (const Subcommand& command : kSubcommands) {
        std::string head = std::string("  ") + command.synopsis;
        // Help texts start at column 30. A synopsis that leaves no blank before it, such as that
        // of light, gets its help on the next line, indented to the same column.
        if (head.size() < 30)
            head.resize(30, ' ');
        else
            head += "\n" + std::string(30, ' ');
        text += head + command.help + "\n";
    }
    // The exit codes are written out as text here, so this list must be kept in step with
    // ExitCodes.h by hand.
    text += "\nA command starts the program in the background when it does not run yet.\n"
            "exit status: 0 done, 1 failed, 2 bad command line, 3 no keyboard, 4 unknown name,\n"
            "5 value out of range, 6 the program cannot be reached.\n";
    return text;
}

} // namespace kivo::cli
