#pragma once

// What the update tests share: the local HTTP server (update_server.py, started per test), a
// signing key made in the test, ZIP archives built with minizip, and a zip bomb.

#include "support/TempEnv.h"
#include "update/Signature.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>

extern char** environ;

namespace kivo::test {

namespace fs = std::filesystem;

// update_server.py on 127.0.0.1, serving `root`. Stopped (by its own pid) when destroyed.
class LocalServer {
public:
    explicit LocalServer(const fs::path& root) : root_(root), log_(root.parent_path() / "server.log") {
        fs::create_directories(root_);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = KIVO_SOURCE_DIR "/tests/update/update_server.py";
        std::vector<std::string> args{"python3", script, root_.string(), log_.string()};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[64] = {};
        if (in && pid_ > 0 && std::fgets(line, sizeof line, in))
            std::sscanf(line, "PORT %d", &port_);
        if (in)
            std::fclose(in);
        else
            close(out[0]);
    }
    ~LocalServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    bool Running() const { return port_ > 0; }
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    const fs::path& Root() const { return root_; }
    // Puts `bytes` at `name` under the root.
    fs::path Put(const std::string& name, const std::string& bytes) const {
        const fs::path path = root_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The request and disconnection lines so far.
    std::string Log() const { return ReadFile(log_); }
    // Waits (about 15 s at most) until the log holds `text`.
    bool WaitForLog(const std::string& text) const {
        for (int i = 0; i < 1500; ++i) {
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    fs::path root_, log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// An Ed25519 key pair made for the test.
struct TestKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    TestKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
    }
    update::PublicKey Public() const {
        update::PublicKey key{};
        std::copy(std::begin(publicKey), std::end(publicKey), key.begin());
        return key;
    }
    // The base64 text the "update_public_key" setting takes.
    std::string Base64() const {
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, publicKey, sizeof publicKey, sodium_base64_VARIANT_ORIGINAL);
        return text;
    }
    // The 64-byte detached signature of `bytes`.
    std::string Sign(const std::string& bytes) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), secretKey);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }
};

// One entry of a test archive.
struct ZipEntry {
    enum class Kind { File, Directory, Symlink };
    std::string name;
    std::string content; // a symlink's target
    Kind kind = Kind::File;
    unsigned mode = 0644;
};

namespace detail {

inline zip_fileinfo InfoFor(unsigned unixMode) {
    zip_fileinfo info = {};
    info.external_fa = static_cast<uLong>(unixMode) << 16;
    return info;
}

// Opens an entry as made on Unix (so its mode and type count).
inline bool OpenEntry(zipFile zip, const std::string& name, unsigned unixMode, int method, int level,
                      int raw) {
    const zip_fileinfo info = InfoFor(unixMode);
    constexpr uLong kMadeOnUnix = 3u << 8 | 20;
    return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                   raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeOnUnix, 0,
                                   0) == ZIP_OK;
}

} // namespace detail

// Writes a ZIP archive with `entries` to `path` and returns its bytes.
inline std::string MakeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    fs::create_directories(path.parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        unsigned mode = entry.mode;
        if (entry.kind == ZipEntry::Kind::Directory)
            mode |= S_IFDIR;
        else if (entry.kind == ZipEntry::Kind::Symlink)
            mode = S_IFLNK | 0777;
        else
            mode |= S_IFREG;
        EXPECT_TRUE(detail::OpenEntry(zip, entry.name, mode, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0))
            << entry.name;
        if (!entry.content.empty())
            zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadFile(path);
}

// A ZIP archive whose one entry "bomb" inflates to `realSize` zero bytes (about 1 MB of
// compressed data per GB) while its headers declare `declaredSize`. Built from one compressed
// block repeated, so making a gigabyte bomb takes milliseconds.
inline std::string MakeZipBomb(const fs::path& path, std::uint64_t realSize, std::uint64_t declaredSize) {
    constexpr std::size_t kBlock = 16u << 20;
    const std::vector<unsigned char> zeros(kBlock, 0);
    // One block of zeros as raw deflate data ending on a byte boundary with an empty history, so
    // that copies of it may follow each other.
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(1u << 20); // zeros shrink about a thousandfold
    stream.next_in = const_cast<unsigned char*>(zeros.data());
    stream.avail_in = kBlock;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(stream.avail_in, 0u);
    const std::string block(reinterpret_cast<const char*>(out.data()), stream.total_out);
    deflateEnd(&stream);
    const std::uint64_t blocks = (realSize + kBlock - 1) / kBlock;
    const uLong blockCrc = crc32(0, zeros.data(), kBlock);
    uLong crc = 0;
    for (std::uint64_t i = 0; i < blocks; ++i)
        crc = crc32_combine(crc, blockCrc, kBlock);

    fs::create_directories(path.parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_TRUE(detail::OpenEntry(zip, "bomb", S_IFREG | 0644, Z_DEFLATED, 9, 1));
    for (std::uint64_t i = 0; i < blocks; ++i)
        zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(block.size()));
    const unsigned char finalBlock[] = {0x03, 0x00}; // an empty last block
    zipWriteInFileInZip(zip, finalBlock, sizeof finalBlock);
    zipCloseFileInZipRaw64(zip, declaredSize, crc);
    zipClose(zip, nullptr);
    return ReadFile(path);
}

// Every file and folder under `folder`, relative, sorted.
inline std::vector<std::string> ListTree(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(fs::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kivo::test
