/*
 * WriteFileAtomically chains the other two functions: it creates the temporary file, fills and
 * closes it, then renames it over the target. Each failure after creation unlinks the temporary
 * file, so the caller has nothing to tidy up.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

TemporaryFile CreateTemporaryBeside(const fs::path& target, mode_t mode) {
    if (target.empty() || target.filename().empty())
        return {};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp opens with O_CREAT | O_EXCL, which never follows a link at the chosen name.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    // mkostemp creates the file with 0600; fchmod then sets exactly `mode`, which the process
    // umask does not reduce.
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(pattern.c_str());
        return {};
    }
    return {fd, fs::path(pattern)};
}

bool ReplaceWithTemporary(const fs::path& temporary, const fs::path& target) {
    if (std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool WriteFileAtomically(const fs::path& target, std::string_view bytes, mode_t mode) {
    struct stat existing {};
    // lstat looks at a link itself, so a link's target never lends its mode. For a private file,
    // 0100600 & 07777 gives 0600.
    if (lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    TemporaryFile file = CreateTemporaryBeside(target, mode);
    if (file.fd < 0)
        return false;
    const char* at = bytes.data();
    size_t left = bytes.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = write(file.fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, or the loop might never end.
        if (n <= 0) {
            written = false;
            break;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
    // close stands first so that it runs even after a failed write; it can also report a late
    // write error.
    written = close(file.fd) == 0 && written;
    if (!written) {
        unlink(file.path.c_str());
        return false;
    }
    return ReplaceWithTemporary(file.path, target);
}

} // namespace kivo
