#include "platform/Paths.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

TEST(Paths, DataFolderFollowsXdgAndProductName) {
    test::TempEnv env;
    EXPECT_EQ(DataFolder(), env.DataHome() / "KIVO HUB Files");
    std::string error;
    ASSERT_TRUE(PrepareDataFolder(&error)) << error;
    EXPECT_TRUE(fs::is_directory(DataFolder() / "db"));
    EXPECT_TRUE(PrepareDataFolder(&error)) << "an existing folder is fine";
}

TEST(Paths, UnwritableDataFolderIsReportedClearly) {
    test::TempEnv env;
    test::WriteFile(env.DataHome() / "KIVO HUB Files", "a file in the way");
    std::string error;
    EXPECT_FALSE(PrepareDataFolder(&error));
    EXPECT_NE(error.find("KIVO HUB Files"), std::string::npos) << error;
}

TEST(Paths, ProgramFolderFallsBackToTheDataTree) {
    EXPECT_TRUE(fs::exists(ProgramFolder() / "config.xml")) << ProgramFolder();
}

} // namespace
} // namespace kivo
