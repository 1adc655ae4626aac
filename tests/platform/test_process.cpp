// Programs we start inherit standard input, output and error only, whatever else is open.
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

} // namespace
} // namespace kivo
