/*
 * Unpacks a ZIP in two walks over its entries. ListEntries reads the metadata of each entry into a
 * vector, or refuses the archive while the disk is still untouched. UnpackArchive then walks the
 * archive again, pairing each position with the vector element of the same index, and hands files
 * to UnpackCurrent. One byte budget goes by reference through the second walk, so the limit holds
 * over all files together. A failure in that walk passes through EmptyFolder before the result is
 * returned.
 */
#include "update/SafeUnzip.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unzip.h>
#include <vector>

namespace kivo::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr unsigned kEncryptedFlag = 1;

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

struct Entry {
    std::string name;
    std::uint64_t size = 0; // declared, unpacked
    bool directory = false;
};

// The Unix file type in the entry's external attributes (0 when the archive has none).
unsigned UnixType(const unz_file_info64& info) {
    // The upper 16 bits hold the Unix mode, and S_IFMT keeps its type part: 0xA1FF0000 gives
    // 0xA1FF, then 0xA000, which is S_IFLNK.
    return static_cast<unsigned>(info.external_fa >> 16) & S_IFMT;
}

UnpackResult Fail(UnpackError error, const std::string& entry = {}) {
    return UnpackResult{error, entry};
}

// Reads and checks the whole list of entries.
UnpackResult ListEntries(void* zip, const UnpackLimits& limits, std::vector<Entry>& entries) {
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return Fail(UnpackError::Unreadable);
    if (global.number_entry > limits.maxEntries)
        return Fail(UnpackError::TooManyEntries);
    std::uint64_t total = 0;
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK)
            return Fail(UnpackError::Unreadable);
        if (entries.size() >= limits.maxEntries)
            return Fail(UnpackError::TooManyEntries);
        unz_file_info64 info = {};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Fail(UnpackError::Unreadable);
        // The call above fetched only the name's length. This buffer has exactly that size, so the
        // second call can fill it, and a NUL inside the name stays visible to IsSafeEntryName.
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return Fail(UnpackError::Unreadable);
        if (!IsSafeEntryName(name))
            return Fail(UnpackError::UnsafeName, name);
        const unsigned type = UnixType(info);
        if (type == S_IFLNK)
            return Fail(UnpackError::Link, name);
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return Fail(UnpackError::Link, name);
        if (info.flag & kEncryptedFlag)
            return Fail(UnpackError::Encrypted, name);
        // back() needs a non-empty name, which IsSafeEntryName has ensured. The slash is tested as
        // well as the type because an archive without Unix attributes has only the slash to mark a
        // folder.
        Entry entry{name, info.uncompressed_size, name.back() == '/' || type == S_IFDIR};
        // Testing the single size first keeps a huge declared size from wrapping the sum. With a
        // limit of 100 and a total of 80, an entry of 30 makes 110 and is refused.
        if (entry.size > limits.maxTotalBytes || total + entry.size > limits.maxTotalBytes)
            return Fail(UnpackError::TooLarge, name);
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    return {};
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it took. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might never
        // end.
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Unpacks the current entry into `path`; `budget` is what the archive may still write.
UnpackError UnpackCurrent(void* zip, const Entry& entry, const fs::path& path, std::uint64_t& budget,
                          const std::function<bool()>& cancelled) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return UnpackError::Write;
    // O_EXCL: an entry named twice (or a file where a folder was) is refused, never merged.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? UnpackError::Damaged : UnpackError::Write;
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        close(fd);
        return UnpackError::Damaged;
    }
    UnpackError error = UnpackError::None;
    std::vector<char> buffer(kChunk);
    std::uint64_t written = 0;
    for (;;) {
        if (cancelled && cancelled()) {
            error = UnpackError::Cancelled;
            break;
        }
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0) {
            error = UnpackError::Damaged;
            break;
        }
        written += static_cast<std::uint64_t>(n);
        // Declared sizes can lie; the bytes actually coming out are what count.
        if (written > entry.size || static_cast<std::uint64_t>(n) > budget) {
            error = UnpackError::TooLarge;
            break;
        }
        // Subtracted only after the test above, so the unsigned budget cannot wrap below zero. An
        // entry declared as 70000 bytes passes with reads of 65536 and 4464; one byte more would
        // be TooLarge.
        budget -= static_cast<std::uint64_t>(n);
        if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
            error = UnpackError::Write;
            break;
        }
    }
    const int closed = unzCloseCurrentFile(zip); // checks the CRC of a fully read entry
    // After an early break the first error is kept; the close status matters only when the data
    // ran to its end.
    if (error == UnpackError::None && closed != UNZ_OK)
        error = UnpackError::Damaged;
    // Some file systems report a failed write only at close, so its result counts too.
    if (close(fd) != 0 && error == UnpackError::None)
        error = UnpackError::Write;
    return error;
}

void EmptyFolder(const fs::path& folder) {
    std::error_code ec;
    // Only the contents go; the folder itself belongs to the caller. An error ends the loop
    // without a report, as UnpackArchive already has a failure to return.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        fs::remove_all(it->path(), ec);
}

} // namespace

const char* UnpackErrorName(UnpackError error) {
    switch (error) {
    case UnpackError::None:
        return "none";
    case UnpackError::Unreadable:
        return "not a readable archive";
    case UnpackError::TooManyEntries:
        return "too many entries";
    case UnpackError::UnsafeName:
        return "unsafe entry name";
    case UnpackError::Link:
        return "link or special file";
    case UnpackError::Encrypted:
        return "encrypted entry";
    case UnpackError::TooLarge:
        return "too large";
    case UnpackError::Damaged:
        return "damaged";
    case UnpackError::Write:
        return "cannot write";
    case UnpackError::Cancelled:
        return "cancelled";
    }
    return "?";
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // Only a part that is exactly ".." is refused: "a/../b" yields "a", then "..", and fails,
        // while "a..b" passes. Without a further slash the count is npos, which takes the rest of
        // the name.
        const std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

UnpackResult UnpackArchive(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits,
                           const std::function<bool()>& cancelled) {
    ZipHandle zip(unzOpen64(archive.c_str()));
    if (!zip)
        return Fail(UnpackError::Unreadable);
    std::vector<Entry> entries;
    if (UnpackResult listed = ListEntries(zip.get(), limits, entries); listed.error != UnpackError::None)
        return listed;

    std::uint64_t budget = limits.maxTotalBytes;
    std::size_t index = 0;
    for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK && index < entries.size();
         status = unzGoToNextFile(zip.get()), ++index) {
        const Entry& entry = entries[index];
        // operator/ drops its left side when the right one is absolute; relative_path keeps
        // `folder` in front.
        const fs::path path = folder / fs::path(entry.name).relative_path();
        UnpackError error = UnpackError::None;
        if (entry.directory) {
            std::error_code ec;
            fs::create_directories(path, ec);
            if (ec)
                error = UnpackError::Write;
        } else {
            error = UnpackCurrent(zip.get(), entry, path, budget, cancelled);
        }
        if (error != UnpackError::None) {
            EmptyFolder(folder);
            return Fail(error, entry.name);
        }
    }
    // A failed step ends the loop early: with 5 entries listed and an error after the third, index
    // is 3 and the partial result is refused.
    if (index != entries.size()) {
        EmptyFolder(folder);
        return Fail(UnpackError::Unreadable);
    }
    return {};
}

} // namespace kivo::update
