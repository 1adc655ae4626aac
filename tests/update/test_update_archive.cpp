// Update archives: the Ed25519 signature over the whole file, and unpacking that refuses the
// whole archive for any entry that could land outside its folder or blow up.
#include "update/SafeUnzip.h"
#include "update/Signature.h"

#include "update/UpdateTestSupport.h"

#include <gtest/gtest.h>

namespace kivo::update {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// Writes real files into a temp folder, hands them to the signature check or the unpacker, and
// compares the returned code and, after unpacking, the tree left on disk. googletest builds a new
// fixture for each test, so folder and key are not shared between tests. Rows of one table do
// share them, so a loop that unpacks must reset the disk itself. SCOPED_TRACE puts the row's name
// or text into a failure message.
class UpdateArchive : public ::testing::Test {
protected:
    test::TempEnv env;
    test::TestKey key;
};

TEST_F(UpdateArchive, SignatureMustCoverTheWholeFileAndComeFromAKnownKey) {
    const std::string bytes = "an archive's bytes, any length";
    const fs::path file = test::WriteFile(env.Root() / "a.zip", bytes);
    const std::string good = key.Sign(bytes);
    test::TestKey other;
    std::string flipped = bytes;
    // Changes one bit and keeps the length, so a size check could not notice it: the 'i' (0x69) of
    // "archive" becomes 'h' (0x68).
    flipped[7] ^= 0x01;
    const fs::path tampered = test::WriteFile(env.Root() / "b.zip", flipped);
    struct Row {
        const char* name;
        fs::path file;
        std::string signature;
        std::vector<PublicKey> keys;
        SignatureCheck result;
    };
    // Rejected means a well-formed signature that no given key confirms; an empty key list
    // therefore accepts nothing. An Ed25519 signature has 64 bytes, so 63 bytes or a short HTML
    // page is Malformed instead. One matching key is enough, wherever it stands in the list.
    const Row rows[] = {
        {"signed by the key", file, good, {key.Public()}, SignatureCheck::Valid},
        {"one of several keys", file, good, {other.Public(), key.Public()}, SignatureCheck::Valid},
        {"a flipped byte", tampered, good, {key.Public()}, SignatureCheck::Rejected},
        {"signed by another key", file, other.Sign(bytes), {key.Public()}, SignatureCheck::Rejected},
        {"no keys", file, good, {}, SignatureCheck::Rejected},
        {"a short signature", file, good.substr(0, 63), {key.Public()}, SignatureCheck::Malformed},
        {"an error page as signature", file, "<html>404</html>", {key.Public()}, SignatureCheck::Malformed},
        {"no file", env.Root() / "missing.zip", good, {key.Public()}, SignatureCheck::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VerifyFileSignature(row.file, row.signature, row.keys), row.result);
    }
}

TEST_F(UpdateArchive, PublicKeysAreBase64OfExactly32Bytes) {
    const std::string text = key.Base64();
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(ParsePublicKey(text));
    EXPECT_EQ(*ParsePublicKey(text), key.Public());
    EXPECT_EQ(*ParsePublicKey("  " + text + "\n"), key.Public()) << "white space around is ignored";
    // 32 bytes encode to 44 characters ending in one '='; the 43 without it must give the same
    // key.
    std::string unpadded = text;
    while (unpadded.back() == '=')
        unpadded.pop_back();
    EXPECT_EQ(*ParsePublicKey(unpadded), key.Public());
    // The first 40 characters decode to just 30 bytes, and "AAAA" puts data behind the padding.
    // The last text has a space after 20 characters: white space is ignored around a key but not
    // inside it.
    for (const std::string& bad :
         {std::string(), std::string("not base64 at all!"), text.substr(0, 40), text + "AAAA",
          std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="), // 31 bytes
          text.substr(0, 20) + " " + text.substr(20)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParsePublicKey(bad));
    }
}

TEST_F(UpdateArchive, GoodArchiveUnpacksWithItsFolders) {
    // "doc/" has its own directory entry while "lib/deep/" has none, so the unpacker must create
    // missing parent folders from the file's name.
    const fs::path archive = env.Root() / "good.zip";
    test::MakeZip(archive, {{"KIVO-HUB-1.0.3.0.run", "#!/bin/sh\n"},
                            {"doc/", "", ZipEntry::Kind::Directory},
                            {"doc/readme.txt", "read me"},
                            {"lib/deep/x.so", std::string(100000, 'x')}});
    const fs::path out = env.Root() / "out";
    fs::create_directories(out);
    const UnpackResult result = UnpackArchive(archive, out);
    EXPECT_EQ(result.error, UnpackError::None) << UnpackErrorName(result.error) << " " << result.entry;
    // The whole tree is compared, so an extra file fails as surely as a missing one.
    EXPECT_EQ(test::ListTree(out), (std::vector<std::string>{"KIVO-HUB-1.0.3.0.run", "doc", "doc/readme.txt",
                                                             "lib", "lib/deep", "lib/deep/x.so"}));
    EXPECT_EQ(test::ReadFile(out / "doc/readme.txt"), "read me");
    EXPECT_EQ(test::ReadFile(out / "lib/deep/x.so").size(), 100000u);
}

TEST_F(UpdateArchive, AnyDangerousEntryRefusesTheWholeArchive) {
    // The output folder lies two levels down, so "../../escape" would land in sandbox/escape and
    // "a/../../escape" in sandbox/tmp/escape. Listing the sandbox shows both. The archive itself
    // is kept outside it.
    const fs::path sandbox = env.Root() / "sandbox";
    const fs::path out = sandbox / "tmp" / "out";
    const std::string absolute = (sandbox / "abs").string();
    const std::uint64_t gigabyte = 1'000'000'000;
    struct Row {
        const char* name;
        // A function rather than a finished file, so the archive is built after the loop has reset
        // the disk.
        std::function<void(const fs::path&)> make;
        UnpackError error;
        UnpackLimits limits = {};
    };
    const std::vector<Row> rows = {
        {"../../escape",
         [](const fs::path& p) {
             // A harmless entry comes first: it must not remain on disk when the second is
             // refused.
             test::MakeZip(p, {{"ok.txt", "fine"}, {"../../escape", "out!"}});
         },
         UnpackError::UnsafeName},
        {"inner ..",
         [](const fs::path& p) {
             test::MakeZip(p, {{"a/../../escape", "out!"}});
         },
         UnpackError::UnsafeName},
        {"absolute path",
         [&](const fs::path& p) {
             test::MakeZip(p, {{absolute, "out!"}});
         },
         UnpackError::UnsafeName},
        {"backslash",
         [](const fs::path& p) {
             test::MakeZip(p, {{"..\\..\\escape", "out!"}});
         },
         UnpackError::UnsafeName},
        {"symlink",
         [](const fs::path& p) {
             // The second entry would write through the link made by the first, though its own
             // name contains no "..".
             test::MakeZip(
                 p, {{"link", "../../escape", ZipEntry::Kind::Symlink}, {"link/x", "through the link"}});
         },
         UnpackError::Link},
        {"too many entries",
         [](const fs::path& p) {
             // Four entries against a limit of three; their four bytes stay far below the other
             // limit, 1,048,576.
             test::MakeZip(p, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
         },
         UnpackError::TooManyEntries, UnpackLimits{3, 1 << 20}},
        {"1 GB zip bomb", [&](const fs::path& p) { test::MakeZipBomb(p, gigabyte, gigabyte); },
         UnpackError::TooLarge},
        {"1 GB zip bomb that says it is small",
         [&](const fs::path& p) { test::MakeZipBomb(p, gigabyte, 1000); }, UnpackError::Damaged},
        {"an entry named twice",
         [](const fs::path& p) {
             test::MakeZip(p, {{"x", "first"}, {"x", "second"}});
         },
         UnpackError::Damaged},
        {"not a ZIP archive", [](const fs::path& p) { test::WriteFile(p, "<html>404 Not Found</html>"); },
         UnpackError::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what an earlier row may have left, then makes the output folder again, so the
        // listing below speaks for this row alone.
        fs::remove_all(sandbox);
        fs::create_directories(out);
        const fs::path archive = env.Root() / "bad.zip";
        fs::remove(archive);
        row.make(archive);
        const UnpackResult result = UnpackArchive(archive, out, row.limits);
        EXPECT_EQ(result.error, row.error) << UnpackErrorName(result.error) << " " << result.entry;
        EXPECT_EQ(test::ListTree(sandbox), (std::vector<std::string>{"tmp", "tmp/out"}))
            << "nothing in the folder, nothing beside it";
        EXPECT_FALSE(fs::exists(env.Root() / "escape"));
    }
}

TEST_F(UpdateArchive, CancelledUnpackingStopsAndLeavesTheFolderEmpty) {
    const fs::path archive = env.Root() / "big.zip";
    test::MakeZip(archive, {{"a.bin", std::string(300000, 'a')}, {"b.bin", std::string(300000, 'b')}});
    const fs::path out = env.Root() / "out";
    fs::create_directories(out);
    int asked = 0;
    // Answers no three times and yes on the fourth call (4 > 3). The 600,000 bytes of content must
    // be enough for the unpacker to ask that often. A count above 4 would mean it went on after
    // the yes.
    const UnpackResult result = UnpackArchive(archive, out, {}, [&asked] { return ++asked > 3; });
    EXPECT_EQ(result.error, UnpackError::Cancelled);
    EXPECT_EQ(asked, 4) << "asked between pieces, stopped at the first yes";
    EXPECT_TRUE(test::ListTree(out).empty());
}

TEST_F(UpdateArchive, EntryNames) {
    // A part is refused when it is exactly "..", so "a..b", "..a" and "..." pass.
    for (const char* safe : {"a", "a/b/c.txt", "dir/", "./a", "a..b", "..a", "a/.../b"})
        EXPECT_TRUE(IsSafeEntryName(safe)) << safe;
    // "a/../b" would stay inside the folder, but is refused all the same.
    for (const char* unsafe : {"", "/a", "..", "../a", "a/..", "a/../b", "a\\b", "\\a"})
        EXPECT_FALSE(IsSafeEntryName(unsafe)) << unsafe;
    // The explicit length keeps the zero byte in the string; without it the text would end at "a",
    // which is a safe name.
    EXPECT_FALSE(IsSafeEntryName(std::string("a\0b", 3)));
}

} // namespace
} // namespace kivo::update
