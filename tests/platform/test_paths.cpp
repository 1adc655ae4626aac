/*
 * Checks where the program puts its own data and where it finds its shipped files. Folders are
 * built inside a temporary environment, and the search result is compared both for the folder
 * found and for the ordered list of places tried. KIVO_PROGRAM_DIR overrides that search, so the
 * tests of FindProgramFolder set or clear it before they search.
 */
#include "platform/Paths.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    // A plain file under the folder's name blocks its creation even for root, which a folder
    // without write permission would not.
    test::WriteFile(env.DataHome() / "KIVO HUB Files", "a file in the way");
    std::string error;
    EXPECT_FALSE(PrepareDataFolder(&error));
    EXPECT_NE(error.find("KIVO HUB Files"), std::string::npos) << error;
}

TEST(Paths, ProgramFolderFallsBackToTheDataTree) {
    EXPECT_TRUE(fs::exists(ProgramFolder() / "config.xml")) << ProgramFolder();
}

// Where the shipped files are found from the executable's folder. Every row's folders lie in
// a temporary tree outside the build tree, as an installed or unpacked copy does.
struct FolderCase {
    // One row of the search table. The tried list is part of the contract: the share folder beside
    // the executable's folder comes first, then the executable's own folder, and the search stops
    // at the first hit. So "installed" lists one place, while "unpacked side by side" lists
    // share/kivo-hub and then portable.
    const char* name;
    std::vector<const char*> configs; // folders (below the tree) that hold a config.xml
    const char* exeDir;
    const char* expected; // "" when nothing is found
    std::vector<const char*> tried;
};

TEST(Paths, ProgramFolderIsFoundFromTheExecutablesPlace) {
    const std::vector<FolderCase> cases = {
        {"installed", {"usr/share/kivo-hub"}, "usr/bin", "usr/share/kivo-hub", {"usr/share/kivo-hub"}},
        {"installed under a prefix with spaces",
         {"opt/my apps/share/kivo-hub"},
         "opt/my apps/bin",
         "opt/my apps/share/kivo-hub",
         {"opt/my apps/share/kivo-hub"}},
        {"unpacked side by side", {"portable"}, "portable", "portable", {"share/kivo-hub", "portable"}},
        {"installed wins over a stray config.xml",
         {"p/share/kivo-hub", "p/bin"},
         "p/bin",
         "p/share/kivo-hub",
         {"p/share/kivo-hub"}},
        {"an installed folder without config.xml does not count",
         {},
         "usr/bin",
         "",
         {"usr/share/kivo-hub", "usr/bin"}},
        {"another copy's data is never borrowed",
         {"usr/share/kivo-hub"},
         "usr/local/bin",
         "",
         {"usr/local/share/kivo-hub", "usr/local/bin"}},
    };
    // A value left in the caller's environment would decide the search before the executable's
    // place is looked at.
    unsetenv("KIVO_PROGRAM_DIR");
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempEnv env;
        const fs::path root = env.Root() / "tree";
        fs::create_directories(root / c.exeDir);
        // Made for every row, so that a folder which merely exists is there to be mistaken for a
        // find; in the row without configs it is tried and must be passed over for lack of a
        // config.xml.
        fs::create_directories(root / "usr/share/kivo-hub"); // an empty data folder lying around
        for (const char* folder : c.configs)
            test::WriteFile(root / folder / "config.xml", "<config/>");

        const ProgramFolderSearch search = FindProgramFolder(root / c.exeDir);
        EXPECT_EQ(search.found, *c.expected ? root / c.expected : fs::path());
        std::vector<fs::path> tried;
        for (const char* folder : c.tried)
            tried.push_back(root / folder);
        // Compares order as well as content, so a change in the order of the search fails here
        // even when the same folder is found.
        EXPECT_EQ(search.tried, tried);
    }
}

TEST(Paths, ProgramFolderChosenByHandNeedsOnlyToExist) {
    test::TempEnv env;
    const fs::path chosen = env.Root() / "chosen folder";
    // Both searches run and the variable is cleared before the checks, so it cannot leak into
    // later tests in this process. The first search must come before the folder is created, as it
    // covers the missing case.
    setenv("KIVO_PROGRAM_DIR", chosen.c_str(), 1);
    const ProgramFolderSearch missing = FindProgramFolder(KIVO_BINARY_DIR);
    fs::create_directories(chosen);
    const ProgramFolderSearch empty = FindProgramFolder(KIVO_BINARY_DIR);
    unsetenv("KIVO_PROGRAM_DIR");

    EXPECT_EQ(missing.found, fs::path()) << "a missing folder is not used";
    EXPECT_EQ(missing.tried, std::vector<fs::path>{chosen}) << "nor anything else tried";
    EXPECT_EQ(empty.found, chosen) << "a folder without config.xml is the no-catalogue case";
}

TEST(Paths, TheBuildsOwnExecutablesReadTheCheckout) {
    unsetenv("KIVO_PROGRAM_DIR");
    // This path has no share folder layout around it, yet the answer must be the data folder of
    // the source tree, so programs run from the build tree need no installation.
    const ProgramFolderSearch search = FindProgramFolder(fs::path(KIVO_BINARY_DIR) / "tests" / "platform");
    EXPECT_EQ(search.found, fs::path(KIVO_DATA_DIR));
}

} // namespace
} // namespace kivo
