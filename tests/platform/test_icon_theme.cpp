// Whether the program's icon is installed where panels look for themed names.
#include "platform/IconTheme.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo {
namespace {

// XDG_DATA_DIRS pointed at two folders of the test's own for as long as it lives.
class SystemDataDirs {
public:
    explicit SystemDataDirs(const test::TempEnv& env) {
        if (const char* old = std::getenv("XDG_DATA_DIRS"))
            old_ = old, had_ = true;
        first = env.Root() / "usr-local-share";
        second = env.Root() / "usr-share";
        setenv("XDG_DATA_DIRS", (first.string() + ":" + second.string()).c_str(), 1);
    }
    ~SystemDataDirs() {
        if (had_)
            setenv("XDG_DATA_DIRS", old_.c_str(), 1);
        else
            unsetenv("XDG_DATA_DIRS");
    }
    std::filesystem::path first, second;

private:
    std::string old_;
    bool had_ = false;
};

TEST(IconTheme, FoundInTheHicolorThemeOrThePixmapsOfAnyDataFolder) {
    struct Row {
        const char* name;
        const char* folder; // "home", "first" or "second" data folder
        const char* file;   // below it
        bool found;
    };
    const Row rows[] = {
        {"sized, user's own", "home", "icons/hicolor/48x48/apps/kivo-hub.png", true},
        {"scalable, system", "second", "icons/hicolor/scalable/apps/kivo-hub.svg", true},
        {"legacy pixmap", "first", "pixmaps/kivo-hub.xpm", true},
        {"another theme only", "second", "icons/breeze/48x48/apps/kivo-hub.png", false},
        {"not an application icon", "home", "icons/hicolor/48x48/mimetypes/kivo-hub.png", false},
        {"another name", "second", "icons/hicolor/48x48/apps/kivo-hub-old.png", false},
        {"a folder, not a picture", "first", "icons/hicolor/48x48/apps/kivo-hub.png/x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test::TempEnv env;
        const SystemDataDirs dirs(env);
        const std::string folder = row.folder;
        const std::filesystem::path base = folder == "home"    ? env.DataHome()
                                           : folder == "first" ? dirs.first
                                                               : dirs.second;
        test::WriteFile(base / row.file, "picture");
        EXPECT_EQ(AppIconInstalled("kivo-hub"), row.found);
    }
}

TEST(IconTheme, NamesThatAreNotPlainNamesAreNeverFound) {
    const test::TempEnv env;
    const SystemDataDirs dirs(env);
    test::WriteFile(env.DataHome() / "icons/hicolor/48x48/apps/kivo-hub.png", "picture");
    EXPECT_TRUE(AppIconInstalled("kivo-hub"));
    EXPECT_FALSE(AppIconInstalled(""));
    EXPECT_FALSE(AppIconInstalled("../apps/kivo-hub"));
}

} // namespace
} // namespace kivo
