/*
 * Checks the help given when a keyboard node cannot be opened: the notice text, the command that
 * installs the udev rule, and the search for that rule. The notice and the command are both worked
 * out from a list of OpenProblem values and the rule's path, where an empty path means no rule was
 * found. The command is an argument list that SpawnWithArguments starts and WaitForExitCode waits
 * for, and the last test covers those two by themselves.
 */
#include "core/AccessDoctor.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The language is fixed because the notices are compared word for word. The program folder is
// state of the whole process, so it is reset afterwards and does not leak into later tests.
class AccessDoctor : public testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
    }
    void TearDown() override { SetProgramFolder({}); }
    test::TempEnv env;
};

TEST_F(AccessDoctor, NoticeSaysWhichKeyboardWhyAndTheFix) {
    const OpenProblem denied{"/dev/hidraw3", "KIVO K87", OpenFault::Permission};
    const OpenProblem busy{"/dev/hidraw4", "", OpenFault::Busy};
    const std::string rule = "/usr/share/kivo/70-kivo-hub.rules";

    // Without a problem there is no text, even though a rule is at hand.
    EXPECT_EQ(AccessNoticeText({}, rule), "");
    EXPECT_EQ(AccessNoticeText({denied}, rule),
              "KIVO K87 (/dev/hidraw3) cannot be opened: this user has no permission to use it.\n"
              "\n"
              "To fix it, copy the rule /usr/share/kivo/70-kivo-hub.rules to /etc/udev/rules.d/ and load it "
              "with these two commands:\n"
              "  sudo cp /usr/share/kivo/70-kivo-hub.rules /etc/udev/rules.d/\n"
              "  sudo udevadm control --reload-rules\n"
              "  sudo udevadm trigger --subsystem-match=hidraw --action=add");
    // A node held by another program needs no rule; both problems at once tell both fixes.
    EXPECT_EQ(AccessNoticeText({busy}, rule),
              "/dev/hidraw4 cannot be opened: another program is using it.\n"
              "\n"
              "Close the program that uses it, then plug the keyboard in again.");
    // With no rule path the command falls back to the bare file name, so the notice still shows
    // what to copy.
    const std::string both = AccessNoticeText({denied, busy}, "");
    EXPECT_NE(both.find("sudo cp 70-kivo-hub.rules /etc/udev/rules.d/"), std::string::npos) << both;
    EXPECT_NE(both.find("Close the program"), std::string::npos) << both;
}

TEST_F(AccessDoctor, FixRunsOnlyWithPkexecARuleAndAPermissionProblem) {
    const OpenProblem denied{"/dev/hidraw3", "", OpenFault::Permission};
    const OpenProblem busy{"/dev/hidraw4", "", OpenFault::Busy};
    EXPECT_TRUE(AccessFixCommand({denied}, "", "/r/70-kivo-hub.rules").empty()) << "no pkexec";
    EXPECT_TRUE(AccessFixCommand({denied}, "/usr/bin/pkexec", "").empty()) << "no rule";
    EXPECT_TRUE(AccessFixCommand({busy}, "/usr/bin/pkexec", "/r/70-kivo-hub.rules").empty())
        << "nothing to mend";
    // One permission problem in the list is enough, wherever it stands. The script sits at index 3
    // and the rule's path last, an order the next test relies on.
    const auto command = AccessFixCommand({busy, denied}, "/usr/bin/pkexec", "/r/70-kivo-hub.rules");
    ASSERT_EQ(command.size(), 6u);
    EXPECT_EQ(command[0], "/usr/bin/pkexec");
    EXPECT_EQ(command[5], "/r/70-kivo-hub.rules");
}

// The rule's path reaches the administrator's shell as an argument, never as script: a file
// name full of shell syntax is copied as a name. Run here without pkexec, with the target
// folder redirected, through the real shell.
TEST_F(AccessDoctor, RulePathCannotBecomeACommand) {
    // If any part of this path were read as script, one of the touch commands would run and leave
    // a pwned file behind.
    const fs::path folder = env.Root() / "a folder; touch pwned $(touch pwned2) `touch pwned3`";
    const fs::path rule = test::WriteFile(folder / "70-kivo-hub.rules", "# rule\n");
    // env stands in for pkexec: it runs the arguments after it in the same way, but without
    // raising privileges.
    std::vector<std::string> command =
        AccessFixCommand({{"/dev/hidraw3", "", OpenFault::Permission}}, "env", rule.string());
    ASSERT_EQ(command.size(), 6u);
    // Same script, harmless target and tools: copy into our folder, "udevadm" is `true`.
    const fs::path target = env.Root() / "installed.rules";
    // A reference, so the edits below change the command that is started.
    std::string& script = command[3];
    // If the script no longer holds this exact path, find gives npos and replace throws, so the
    // test stops before anything is started that could write to the system folder.
    script.replace(script.find("/etc/udev/rules.d/70-kivo-hub.rules"),
                   std::string("/etc/udev/rules.d/70-kivo-hub.rules").size(), target.string());
    // true ignores its arguments and exits with 0. The loop ends because the replacement does not
    // contain the word searched for.
    for (size_t at; (at = script.find("udevadm")) != std::string::npos;)
        script.replace(at, 7, "true");
    const int pid = SpawnWithArguments(command);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExitCode(pid), 0);
    EXPECT_EQ(test::ReadFile(target), "# rule\n");
    for (const char* file : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(fs::exists(fs::current_path() / file)) << file;
}

TEST_F(AccessDoctor, FindsTheShippedRule) {
    const std::string found = FindUdevRule(KIVO_DATA_DIR);
    EXPECT_EQ(fs::path(found).filename(), "70-kivo-hub.rules");
    EXPECT_TRUE(fs::is_regular_file(found));
    // An installed tree: P/share/kivo-hub next to P/lib/udev/rules.d.
    const fs::path prefix = env.Root() / "prefix";
    fs::create_directories(prefix / "share" / "kivo-hub");
    test::WriteFile(prefix / "lib" / "udev" / "rules.d" / "70-kivo-hub.rules", "# rule\n");
    // The paths are compared as text, so the result must come without ".." parts: from
    // share/kivo-hub the search ends at the prefix's own lib folder.
    EXPECT_EQ(FindUdevRule(prefix / "share" / "kivo-hub"),
              (prefix / "lib" / "udev" / "rules.d" / "70-kivo-hub.rules").string());
    EXPECT_EQ(FindUdevRule(env.Root() / "nowhere"), "");
}

TEST(Process, ExitCodesAndPathLookup) {
    EXPECT_EQ(WaitForExitCode(SpawnWithArguments({"sh", "-c", "exit 3"})), 3);
    EXPECT_EQ(WaitForExitCode(SpawnWithArguments({"true"})), 0);
    // A program that cannot be found gives 0 instead of a child to wait for, so callers test for a
    // pid above 0.
    EXPECT_EQ(SpawnWithArguments({"kivo-no-such-program"}), 0);
    EXPECT_EQ(SpawnWithArguments({}), 0);
    // -1 lies outside the exit codes 0 to 255, so a failed wait cannot be taken for a program's
    // own result.
    EXPECT_EQ(WaitForExitCode(-1), -1);
    EXPECT_NE(FindInPath("sh"), "");
    EXPECT_EQ(FindInPath("kivo-no-such-program"), "");
    EXPECT_EQ(FindInPath(""), "");
}

} // namespace
} // namespace kivo
