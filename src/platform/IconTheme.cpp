#include "platform/IconTheme.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kivo {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> DataFolders() {
    std::vector<fs::path> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(fs::path(user) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::string::size_type start = 0; start <= list.size();) {
        const auto end = std::min(list.find(':', start), list.size());
        if (end > start)
            folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool HasPicture(const fs::path& folder, const std::string& name) {
    std::error_code error;
    for (const char* extension : {".png", ".svg", ".svgz", ".xpm"})
        if (fs::is_regular_file(folder / (name + extension), error))
            return true;
    return false;
}

} // namespace

bool AppIconInstalled(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    for (const fs::path& data : DataFolders()) {
        if (HasPicture(data / "pixmaps", name))
            return true;
        std::error_code error;
        // hicolor/<size>/apps/: 48x48, scalable, 256x256@2 ...
        for (fs::directory_iterator size(data / "icons/hicolor", error), end; !error && size != end;
             size.increment(error))
            if (HasPicture(size->path() / "apps", name))
                return true;
    }
    return false;
}

} // namespace kivo
