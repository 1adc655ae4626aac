// Who may open the keyboards' hidraw nodes: without the shipped udev rule an ordinary user
// cannot and the access doctor tells the fix; with it (applied by the guest's udev) the
// keyboard opens, and only the family's nodes are affected.
#include "core/AccessDoctor.h"
#include "kernel/KernelFixture.h"
#include "platform/DeviceNotifier.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::test {
namespace {

// The ordinary user the probes run as.
constexpr uid_t kUser = 65534; // nobody
constexpr gid_t kGroup = 65534;

// What udev's database says of a node: its tags line, or "" when udev has no record.
std::string UdevTags(const std::string& node) {
    const std::string command = "udevadm info --query=property --name=" + node + " 2>/dev/null";
    std::string tags;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            const std::string text = line;
            if (text.rfind("TAGS=", 0) == 0)
                tags = text.substr(5, text.find_last_not_of('\n') - 4);
        }
        ::pclose(pipe);
    }
    return tags;
}

// In the child: discovery as the ordinary user, and the access doctor's notice.
std::string DiscoverAsUser(DeviceManager& manager) {
    const int records = manager.RebuildDeviceList();
    std::string out = "records=" + std::to_string(records) + "\n";
    for (const OpenProblem& problem : manager.OpenProblems())
        out += "problem=" + problem.path +
               (problem.fault == OpenFault::Permission ? " permission" : " other") + "\n";
    out += AccessNoticeText(manager.OpenProblems(), FindUdevRule(KIVO_DATA_DIR));
    return out;
}

class KernelAccess : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
    }
};

TEST_F(KernelAccess, WithoutTheRuleAnOrdinaryUserGetsTheNoticeWithTheFix) {
    ASSERT_FALSE(UdevRuns()) << "this case needs a guest without udev";
    const int device = PlugNew(101, 0);
    const std::string node = NodeOfDevice(device);
    struct stat info {};
    ASSERT_EQ(::stat(node.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the kernel's own mode for hidraw nodes";

    const std::string seen = RunAs(kUser, kGroup, [&] { return DiscoverAsUser(manager); });
    EXPECT_NE(seen.find("records=0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("problem=" + node + " permission\n"), std::string::npos) << seen;
    const std::string rule = FindUdevRule(KIVO_DATA_DIR);
    ASSERT_FALSE(rule.empty());
    EXPECT_NE(seen.find("sudo cp " + rule + " /etc/udev/rules.d/"), std::string::npos) << seen;
    EXPECT_NE(seen.find("sudo udevadm control --reload-rules"), std::string::npos) << seen;

    // Root, as before, opens it.
    EXPECT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_TRUE(manager.OpenProblems().empty());
}

// The notice's "Fix" button on a system whose udev runs without the rule: the command it runs
// (through pkexec; here the test is root already) installs the rule and re-triggers the nodes,
// the user's notifier hears the node come back and discovery opens it.
TEST_F(KernelAccess, WithUdevButNoRuleTheFixCommandGivesTheUserTheKeyboard) {
    ASSERT_TRUE(UdevRuns()) << "this case needs the guest's udev";
    const std::string installed = std::string(kUdevRulesFolder) + kUdevRuleName;
    ASSERT_FALSE(std::filesystem::exists(installed)) << "this case needs udev without the rule";
    const int device = PlugNew(101, 0);
    const std::string node = NodeOfDevice(device);
    const std::string before = RunAs(kUser, kGroup, [&] { return DiscoverAsUser(manager); });
    ASSERT_NE(before.find("problem=" + node + " permission\n"), std::string::npos) << before;

    const std::vector<std::string> fix =
        AccessFixCommand({{node, "", OpenFault::Permission}}, "/usr/bin/env", FindUdevRule(KIVO_DATA_DIR));
    ASSERT_FALSE(fix.empty());
    int exitCode = -1;
    const std::string after = RunAsWhile(
        kUser, kGroup,
        [&](const std::function<void()>& ready) {
            std::mutex lock;
            bool arrived = false;
            std::unique_ptr<DeviceNotifier> notifier = CreateDeviceNotifier(*backend);
            const bool started = notifier->Start([&](const DeviceEvent& event) {
                std::lock_guard guard(lock);
                arrived = arrived || (event.kind == DeviceEvent::Kind::Arrival && event.deviceNode == node);
            });
            ready();
            if (!started)
                return std::string("cannot start");
            const bool heard = WaitUntil(
                [&] {
                    std::lock_guard guard(lock);
                    return arrived;
                },
                10000);
            notifier->Stop();
            return std::string(heard ? "arrival" : "no arrival") +
                   " records=" + std::to_string(manager.RebuildDeviceList());
        },
        [&] {
            const int pid = SpawnWithArguments(fix);
            exitCode = pid > 0 ? WaitForExitCode(pid) : -1;
        });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(installed));
    EXPECT_EQ(after, "arrival records=1");
}

// The guest's udev loads the shipped rule and, in place of logind (which gives the seat's user
// an ACL on every node tagged "uaccess"), a rule that gives such nodes to the test user.
TEST_F(KernelAccess, WithUdevTheShippedRuleOpensTheFamilysNodesAndNoOther) {
    ASSERT_TRUE(UdevRuns()) << "this case needs the guest's udev with the shipped rule";
    const int cable = PlugNew(101, 0);
    const int ble = PlugNew(102, 2);
    UhidPlug stranger;
    stranger.vendorId = 0x1234;
    stranger.productId = 0x5678;
    stranger.name = "Another Vendor's Device";
    const int other = PlugNew(101, 0, stranger);
    ASSERT_GT(other, 0);
    const std::string ours = NodeOfDevice(cable);
    const std::string bluetooth = NodeOfDevice(ble);
    const std::string theirs = NodeOf(*backend, 0x1234, 0x5678);
    ASSERT_FALSE(theirs.empty());

    EXPECT_NE(UdevTags(ours).find(":uaccess:"), std::string::npos) << UdevTags(ours);
    EXPECT_NE(UdevTags(bluetooth).find(":uaccess:"), std::string::npos) << UdevTags(bluetooth);
    EXPECT_EQ(UdevTags(theirs).find("uaccess"), std::string::npos) << UdevTags(theirs);
    struct stat info {};
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string seen = RunAs(kUser, kGroup, [&] {
        std::string out = DiscoverAsUser(manager);
        const int fd = ::open(theirs.c_str(), O_RDWR | O_CLOEXEC);
        out += fd < 0 ? "\nother: denied" : "\nother: opened";
        if (fd >= 0)
            ::close(fd);
        return out;
    });
    EXPECT_NE(seen.find("records=2\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("problem="), std::string::npos) << seen;
    EXPECT_NE(seen.find("other: denied"), std::string::npos) << seen;
}

} // namespace
} // namespace kivo::test
