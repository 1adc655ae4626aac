/*
 * Redirects the XDG folders into a fresh temporary tree and offers whole-file read and write
 * helpers. The constructor saves the old variables before it overwrites them, and the destructor
 * puts them back before it deletes the tree. The environment is process-wide, so the object must
 * exist before other code looks up these folders.
 */
#include "support/TempEnv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kivo::test {

namespace {

std::filesystem::path MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    const char* made = mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

void Remember(const char* name, std::string& value, bool& had) {
    const char* old = std::getenv(name);
    // Keeps an unset variable apart from an empty one, so that Restore can unset it again.
    had = old != nullptr;
    if (had)
        value = old;
}

void Restore(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

TempEnv::TempEnv() : root_(MakeTempDir()) {
    Remember("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    Remember("XDG_DATA_HOME", oldData_, hadData_);
    std::filesystem::create_directories(ConfigHome());
    std::filesystem::create_directories(DataHome());
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
}

TempEnv::~TempEnv() {
    Restore("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    Restore("XDG_DATA_HOME", oldData_, hadData_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace kivo::test
