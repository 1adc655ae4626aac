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

TEST(UpdatePolicy, PackagedWhenThePackageMarkedItsDataFolder) {
    test::TempEnv env;
    const fs::path data = env.Root() / "usr" / "share" / "kivo-hub";
    test::WriteFile(data / "config.xml", "<config/>");
    EXPECT_FALSE(InstalledByPackageManager(data)) << "unpacked or installed by hand";
    test::WriteFile(data / kPackageMarker, "dpkg\n");
    EXPECT_TRUE(InstalledByPackageManager(data));
    EXPECT_FALSE(InstalledByPackageManager({}));
    EXPECT_FALSE(ThisCopyIsPackaged()) << "a build tree is never packaged";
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
