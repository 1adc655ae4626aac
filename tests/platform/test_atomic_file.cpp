// Files written whole through a temporary file: nothing planted in the folder receives the
// bytes, a failed write leaves the old file, and the mode is the old file's or the given one.
#include "platform/AtomicFile.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

int Entries(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

mode_t Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFile, WritesWholeFilesWithTheRightMode) {
    test::TempEnv env;
    const fs::path folder = env.Root() / "out";
    fs::create_directories(folder);
    const fs::path target = folder / "profile.xml";
    ASSERT_TRUE(WriteFileAtomically(target, "first", 0640));
    EXPECT_EQ(test::ReadFile(target), "first");
    EXPECT_EQ(Mode(target), 0640u);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileAtomically(target, "second"));
    EXPECT_EQ(test::ReadFile(target), "second");
    EXPECT_EQ(Mode(target), 0600u) << "an existing file keeps its mode";
    EXPECT_EQ(Entries(folder), 1) << "no temporary file left";
    // An empty file is a file too.
    ASSERT_TRUE(WriteFileAtomically(target, ""));
    EXPECT_EQ(test::ReadFile(target), "");
}

TEST(AtomicFile, PlantedLinksAreNeverWrittenThrough) {
    test::TempEnv env;
    const fs::path victim = env.Root() / "victim";
    test::WriteFile(victim, "someone else's");
    const fs::path folder = env.Root() / "shared";
    fs::create_directories(folder);
    // A link at the target's own name is replaced by the new file, not followed.
    const fs::path target = folder / "export.xml";
    fs::create_symlink(victim, target);
    ASSERT_TRUE(WriteFileAtomically(target, "ours"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(test::ReadFile(target), "ours");
    EXPECT_EQ(test::ReadFile(victim), "someone else's");
    // Temporary names cannot be guessed: two files created beside one target differ.
    TemporaryFile a = CreateTemporaryBeside(target, 0600);
    TemporaryFile b = CreateTemporaryBeside(target, 0600);
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(a.path.parent_path(), folder);
    EXPECT_EQ(Mode(a.path), 0600u);
    close(a.fd);
    close(b.fd);
    ASSERT_TRUE(ReplaceWithTemporary(a.path, target));
    fs::remove(b.path);
    EXPECT_EQ(Entries(folder), 1);
}

TEST(AtomicFile, FailuresLeaveTheOldFile) {
    test::TempEnv env;
    EXPECT_FALSE(WriteFileAtomically(env.Root() / "missing" / "file", "x")) << "no such folder";
    EXPECT_FALSE(WriteFileAtomically("", "x"));
    const fs::path target = env.Root() / "kept";
    test::WriteFile(target, "old");
    TemporaryFile file = CreateTemporaryBeside(target, 0600);
    ASSERT_GE(file.fd, 0);
    close(file.fd);
    EXPECT_FALSE(ReplaceWithTemporary(file.path, env.Root() / "missing" / "kept"));
    EXPECT_FALSE(fs::exists(file.path)) << "a failed rename removes the temporary file";
    EXPECT_EQ(test::ReadFile(target), "old");
}

} // namespace
} // namespace kivo
