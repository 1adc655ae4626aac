// Programs we start inherit standard input, output and error only, whatever else is open; a
// program given descriptors of its own gets exactly those, at the numbers asked for.
#include "platform/Process.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace kivo {
namespace {

// The descriptors of a child started by `start`, as the child lists them.
std::vector<int> ChildDescriptors(const std::function<int(const std::string& script)>& start,
                                  const std::filesystem::path& out) {
    const int pid = start("exec ls /proc/self/fd > '" + out.string() + "'");
    EXPECT_GT(pid, 0);
    EXPECT_EQ(WaitForExitCode(pid), 0);
    std::istringstream listed(test::ReadFile(out));
    std::vector<int> fds;
    for (int fd = 0; listed >> fd;)
        fds.push_back(fd);
    return fds;
}

TEST(Process, StartedProgramsInheritOnlyTheStandardDescriptors) {
    test::TempEnv env;
    // Opened the careless way, without close-on-exec, and above the numbers the child's own
    // listing may use.
    const int opened = open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int leaked = fcntl(opened, F_DUPFD, 40);
    close(opened);
    ASSERT_GE(leaked, 40);
    const std::filesystem::path script = test::WriteFile(env.Root() / "list.sh", "");
    const std::filesystem::path out = env.Root() / "fds";
    const auto withArguments = [](const std::string& text) {
        return SpawnWithArguments({"/bin/sh", "-c", text});
    };
    const auto plain = [&](const std::string& text) {
        test::WriteFile(script, "#!/bin/sh\n" + text + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return SpawnProcess(script.string());
    };
    for (const auto& start : {std::function<int(const std::string&)>(withArguments),
                              std::function<int(const std::string&)>(plain)}) {
        const std::vector<int> fds = ChildDescriptors(start, out);
        ASSERT_GE(fds.size(), 3u);
        EXPECT_EQ(std::count(fds.begin(), fds.end(), leaked), 0)
            << "descriptor " << leaked << " reached the child";
    }
    close(leaked);
}

TEST(Process, GivenDescriptorsArriveAtTheirNumbersAndNothingElse) {
    test::TempEnv env;
    const int leaked = fcntl(STDERR_FILENO, F_DUPFD, 40); // no close-on-exec
    ASSERT_GE(leaked, 40);
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::filesystem::path file = env.Root() / "three";
    const int three = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(three, 0);
    ASSERT_EQ(write(in[1], "hello\n", 6), 6);
    close(in[1]);
    const std::filesystem::path listing = env.Root() / "fds";
    const int pid = SpawnWithDescriptors(
        {"/bin/sh", "-c",
         "read line; echo \"got $line\"; echo file >&3; exec ls /proc/self/fd > '" + listing.string() + "'"},
        {in[0], out[1], STDERR_FILENO, three});
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(out[1]);
    close(three);
    char answer[64] = {};
    ASSERT_EQ(read(out[0], answer, sizeof answer), 10);
    EXPECT_EQ(std::string(answer), "got hello\n");
    close(out[0]);
    EXPECT_EQ(WaitForExitCode(pid), 0);
    EXPECT_EQ(test::ReadFile(file), "file\n");
    std::istringstream listed(test::ReadFile(listing));
    std::vector<int> fds;
    for (int fd = 0; listed >> fd;)
        fds.push_back(fd);
    // ls's own descriptor for reading /proc/self/fd comes after the four given ones.
    ASSERT_EQ(fds.size(), 5u) << ::testing::PrintToString(fds);
    EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 4), (std::vector<int>{0, 1, 2, 3}));
    close(leaked);
    EXPECT_EQ(SpawnWithDescriptors({"/no/such/program"}, {-1, -1, -1}), 0);
}

} // namespace
} // namespace kivo
