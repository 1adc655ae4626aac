#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kivo::update {

// Unpacking of an update archive (ZIP, minizip) into a folder of its own, all or nothing. The
// archive is checked whole before the first byte is written: an entry with an absolute name, a
// ".." part or a backslash, a link or device entry, an encrypted entry, too many entries or too
// many bytes in all refuse the whole archive. While unpacking, an entry that grows past the size
// it declared, a CRC mismatch or a write error refuse it too, and whatever was written is removed.
// Any thread.

struct UnpackLimits {
    std::size_t maxEntries = 4096;
    std::uint64_t maxTotalBytes = 512ull << 20; // unpacked, all entries together
};

enum class UnpackError {
    None,
    Unreadable, // not a ZIP archive, or it cannot be read
    TooManyEntries,
    UnsafeName, // absolute, "..", backslash, empty or NUL in the name
    Link,       // a symbolic link (or another special file)
    Encrypted,
    TooLarge,  // past maxTotalBytes, or an entry larger than it declared
    Damaged,   // bad compressed data, CRC mismatch, an entry named twice
    Write,     // the folder cannot take the files
    Cancelled, // the caller gave up
};

const char* UnpackErrorName(UnpackError error);

struct UnpackResult {
    UnpackError error = UnpackError::None;
    std::string entry; // the entry that was refused, when one was
};

// True when `name` (as stored in the archive) stays inside the folder it is unpacked into.
bool IsSafeEntryName(const std::string& name);

// Unpacks every entry of `archive` into `folder`, which must exist and be empty (a fresh
// private folder). `cancelled` is asked between pieces of 64 KiB. On failure the folder is left
// empty.
UnpackResult UnpackArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                           const UnpackLimits& limits = {}, const std::function<bool()>& cancelled = {});

} // namespace kivo::update
