// The installed bash completion offers exactly the names the program takes.
#include "services/cli/CommandLine.h"
#include "services/cli/MachineNames.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace kivo::cli {
namespace {

// SetUp() skips the tests of this fixture when this file is absent, because the script written by
// Offered() sources it before the program's own completion.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Takes a copy, so the caller's list keeps its order. Sorting both sides of a comparison makes the
// order of the offers irrelevant, while a name that is missing, extra or offered twice still
// fails.
std::vector<std::string> Sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

class Completion : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kBashCompletion))
            GTEST_SKIP() << "bash-completion is not installed";
    }

    // What bash offers for the words typed so far (the last one is being typed).
    std::vector<std::string> Offered(const std::string& typed) {
        // Outside an interactive shell nobody sets the COMP_ variables, so the script sets them
        // itself. `typed` is pasted in as shell source, which is why an empty last word has to be
        // written as ''. For "kivo-hub light ''" there are three words, COMP_CWORD is 2, and the
        // function gets kivo-hub, the empty word and light.
        const std::filesystem::path script = test::WriteFile(
            env.Root() / "complete.sh",
            std::string("source ") + kBashCompletion +
                "\nsource " KIVO_SOURCE_DIR "/data/desktop/kivo-hub.bash-completion\n"
                "COMP_WORDS=(" +
                typed +
                ")\nCOMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\nCOMP_LINE=\"${COMP_WORDS[*]}\"\n"
                "COMP_POINT=${#COMP_LINE}\n"
                "_kivo_hub kivo-hub \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        FILE* pipe = popen(("bash " + script.string()).c_str(), "r");
        std::string output;
        char buffer[256];
        // fgets returns at most 255 characters at a time, so a long line may come in pieces. The
        // output is joined first and split into lines afterwards.
        while (pipe && std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        if (pipe)
            pclose(pipe);
        std::vector<std::string> words;
        std::istringstream lines(output);
        // With nothing in COMPREPLY, printf still prints one blank line. Skipping it turns "no
        // offers" into an empty list.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                words.push_back(line);
        return Sorted(words);
    }

    test::TempEnv env;
};

TEST_F(Completion, OffersTheProgramsOwnNames) {
    std::vector<std::string> commands = SubcommandNames();
    commands.push_back("help");
    EXPECT_EQ(Offered("kivo-hub ''"), Sorted(commands));
    EXPECT_EQ(Offered("kivo-hub --json ''"), Sorted(commands));
    EXPECT_EQ(Offered("kivo-hub light ''"), Sorted(LightModeNames(0)));
    EXPECT_EQ(Offered("kivo-hub light --zone side-lights ''"), Sorted(LightModeNames(1)));
    std::vector<std::string> zones = LightZoneNames();
    zones.push_back("light-bars");
    EXPECT_EQ(Offered("kivo-hub light --zone ''"), Sorted(zones));
    EXPECT_EQ(Offered("kivo-hub option ''"), Sorted(OptionNames()));
    EXPECT_EQ(Offered("kivo-hub option game-mode ''"), Sorted({"on", "off"}));
    for (const char* name : {"sleep-time", "key-response"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> values;
        // The choices are one text with commas between them: "a, b" splits into "a" and " b", and
        // the leading blank is cut. A piece made of blanks alone would make substr throw.
        std::istringstream choices(OptionValueChoices(*FindOptionByName(name)));
        for (std::string value; std::getline(choices, value, ',');)
            values.push_back(value.substr(value.find_first_not_of(' ')));
        EXPECT_EQ(Offered(std::string("kivo-hub option ") + name + " ''"), Sorted(values));
    }
    EXPECT_EQ(Offered("kivo-hub list ''"), std::vector<std::string>{}) << "list takes nothing";
    // The last word is unfinished here, so just the options that begin with it are expected.
    EXPECT_EQ(Offered("kivo-hub --si"), Sorted({"--simulate", "--sim-file"}));
}

} // namespace
} // namespace kivo::cli
