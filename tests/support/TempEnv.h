#pragma once

#include <filesystem>
#include <string>

namespace kivo::test {

// A private temporary folder with XDG_CONFIG_HOME, XDG_DATA_HOME (and XDG_RUNTIME_DIR when
// unset) pointing inside it, for as long as the object lives. The previous values come back
// on destruction, and the folder is removed.
class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path ConfigHome() const { return root_ / "config"; }
    std::filesystem::path DataHome() const { return root_ / "data"; }

private:
    std::filesystem::path root_;
    std::string oldConfig_, oldData_;
    bool hadConfig_ = false, hadData_ = false;
};

// Writes text to a file, creating its folder; returns the path.
std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& text);
// Whole file as text ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

} // namespace kivo::test
