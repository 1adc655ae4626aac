#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kivo {

// Files written whole or not at all: the bytes go to a new temporary file beside the target
// (a rename cannot cross file systems), which is then renamed over it. The temporary file has
// an unpredictable name and is created exclusively, without following links, so a link or
// file planted in a folder another account can write never receives our bytes; the rename
// replaces a link at the target's name instead of writing through it.
//
// Threads: any; the calls share no state.

// A temporary file created beside `target` ("<folder>/.<name>.XXXXXX"), open for writing and
// close-on-exec, with `mode`. `fd` is -1 (and `path` empty) when it could not be created.
struct TemporaryFile {
    int fd = -1;
    std::filesystem::path path;
};
TemporaryFile CreateTemporaryBeside(const std::filesystem::path& target, mode_t mode);

// Renames the finished temporary file over `target`; removes it when that fails. The caller
// has closed its descriptor. True when `target` now holds the new bytes.
[[nodiscard]] bool ReplaceWithTemporary(const std::filesystem::path& temporary,
                                        const std::filesystem::path& target);

// Writes `bytes` to `target` through a temporary file. A new file gets `mode`; an existing one
// keeps its own mode, so a private file stays private. False (and `target` untouched) when the
// folder cannot be written, the disk is full or the rename fails.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                       mode_t mode = 0644);

} // namespace kivo
