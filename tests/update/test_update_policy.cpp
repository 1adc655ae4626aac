// Which copies update themselves: a packaged one is updated by the package manager, and looks
// for news at start-up only when the user asked for it.
#include "update/UpdatePolicy.h"

#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

namespace kivo::update {
namespace {

namespace fs = std::filesystem;

TEST(UpdatePolicy, PackagedWhenDpkgListsTheProgram) {
    test::TempEnv env;
    const fs::path info = env.Root() / "dpkg-info";
    const fs::path exe = test::WriteFile(env.Root() / "usr" / "bin" / "kivo-hub", "");
    fs::create_directories(env.Root() / "bin");
    fs::create_symlink(exe, env.Root() / "bin" / "kivo-hub");
    EXPECT_FALSE(InstalledByPackageManager(exe, info)) << "no list at all";
    test::WriteFile(info / "kivo-hub.list", "/.\n/usr\n/usr/share/kivo-hub/config.xml\n");
    EXPECT_FALSE(InstalledByPackageManager(exe, info)) << "the package lists another program";
    test::WriteFile(info / "kivo-hub.list", "/.\n" + exe.string() + "\n");
    EXPECT_TRUE(InstalledByPackageManager(exe, info));
    EXPECT_TRUE(InstalledByPackageManager(env.Root() / "bin" / "kivo-hub", info)) << "started through a link";
    test::WriteFile(info / "other.list", exe.string() + "\n");
    fs::remove(info / "kivo-hub.list");
    EXPECT_FALSE(InstalledByPackageManager(exe, info)) << "only our own package counts";
}

TEST(UpdatePolicy, StartupCheckFollowsTheSettingElseHowTheCopyWasInstalled) {
    test::TempEnv env;
    SetProductName("KIVO HUB");
    struct Row {
        const char* setting; // nullptr: not set
        bool packaged;
        bool wanted;
    };
    const Row rows[] = {
        {nullptr, false, true}, {nullptr, true, false}, {"1", true, true},
        {"0", false, false},    {"yes", true, false},   {"yes", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.setting ? row.setting : "-") +
                     (row.packaged ? " packaged" : " unpacked"));
        test::WriteFile(SettingsFilePath(),
                        row.setting ? std::string(kStartupCheckSetting) + "=" + row.setting + "\n" : "");
        EXPECT_EQ(StartupCheckWanted(row.packaged), row.wanted);
    }
}

} // namespace
} // namespace kivo::update
