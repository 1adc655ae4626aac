/*
 * Decides whether a path may be used to read or write a profile file, answering with an empty
 * string for yes and a reason for no. Both checks begin with CheckName, which looks only at the
 * text, and then ask the file system step by step, so the first failing test picks the message.
 */
#include "services/cli/PathChecks.h"

#include "core/ProfileExchange.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace kivo::cli {

namespace fs = std::filesystem;

namespace {

std::string CheckName(const std::string& path) {
    if (path.empty())
        return "no file was named";
    // c_str() ends at the first NUL, so access() would test a shorter path than the one given.
    if (path.find('\0') != std::string::npos)
        return "the file name holds a NUL character";
    if (!fs::path(path).is_absolute())
        return "'" + path + "' is not an absolute path";
    return {};
}

} // namespace

std::string CheckImportPath(const std::string& path) {
    if (std::string error = CheckName(path); !error.empty())
        return error;
    std::error_code error;
    // fs::status follows symbolic links, so a link is judged by what it points to.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status))
        return "'" + path + "' does not exist";
    if (!fs::is_regular_file(status))
        return "'" + path + "' is not a plain file";
    const auto size = fs::file_size(path, error);
    if (error || access(path.c_str(), R_OK) != 0)
        return "'" + path + "' cannot be read";
    if (size > kMaxProfileFileBytes)
        return "'" + path + "' is too large for a profile file";
    return {};
}

std::string CheckExportPath(const std::string& path) {
    if (std::string error = CheckName(path); !error.empty())
        return error;
    const fs::path target(path);
    // A trailing slash leaves no file name: "/tmp/x/" stops here, while "/tmp/x" goes on with the
    // folder "/tmp".
    if (!target.has_filename())
        return "'" + path + "' names a folder, not a file";
    std::error_code error;
    const fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, error))
        return "the folder of '" + path + "' does not exist";
    if (access(folder.c_str(), W_OK) != 0)
        return "the folder of '" + path + "' cannot be written";
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return "'" + path + "' exists and is not a plain file";
    return {};
}

} // namespace kivo::cli
