/*
 * Decides which paths may be used for importing or exporting a profile. Each test builds real
 * files in a temporary folder, runs a table of paths through the check and compares the outcome
 * with the expected one. The check answers with a text: empty means accepted, otherwise it says
 * why not, and a failing row prints it.
 */
#include "services/cli/PathChecks.h"

#include "core/ProfileExchange.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kivo::cli {
namespace {

namespace fs = std::filesystem;

TEST(PathChecks, ImportTakesOnlyAPlainReadableFileNamedInFull) {
    test::TempEnv env;
    const fs::path file = test::WriteFile(env.Root() / "keys.xml", "<profile/>");
    const fs::path fifo = env.Root() / "pipe.xml";
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // The check therefore has to tell the kind of file without such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = env.Root() / "large.xml";
    // One byte above the limit. Setting the length avoids writing that much data.
    fs::resize_file(test::WriteFile(large, ""), kMaxProfileFileBytes + 1);
    struct Case {
        const char* name;
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"plain file", file.string(), true},
        {"relative", "keys.xml", false},
        {"empty", "", false},
        {"missing", (env.Root() / "missing.xml").string(), false},
        {"folder", env.Root().string(), false},
        {"a pipe would hang the reader", fifo.string(), false},
        {"a device", "/dev/zero", false},
        {"too large", large.string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckImportPath(c.path).empty(), c.accepted) << CheckImportPath(c.path);
    }
}

TEST(PathChecks, ExportWritesAFileInAnExistingFolder) {
    test::TempEnv env;
    const fs::path existing = test::WriteFile(env.Root() / "old.xml", "old");
    struct Case {
        const char* name;
        std::string path;
        bool accepted;
    };
    // The target itself may be missing, unlike for an import, but its folder must exist already.
    const Case cases[] = {
        {"new file", (env.Root() / "new.xml").string(), true},
        {"replaces a plain file", existing.string(), true},
        {"relative", "new.xml", false},
        {"folder missing", (env.Root() / "nowhere" / "new.xml").string(), false},
        {"a folder", env.Root().string() + "/", false},
        {"a device", "/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckExportPath(c.path).empty(), c.accepted) << CheckExportPath(c.path);
    }
}

} // namespace
} // namespace kivo::cli
