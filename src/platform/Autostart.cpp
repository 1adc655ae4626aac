#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include <fstream>
#include <system_error>

namespace kivo {

namespace fs = std::filesystem;

fs::path AutostartFilePath() {
    return ConfigHome() / "autostart" / (ProductName() + ".desktop");
}

std::string AutorunExecLine(const fs::path& program) {
    // Inside a quoted Exec argument, " ` $ and \ take a backslash, and a literal % is written
    // twice (a single one starts a field code). The whole value is then a desktop-entry string,
    // where a backslash is written twice and line breaks and tabs as escapes: a raw line break
    // would end the entry.
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += "\" --minimized";
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\r':
            value += "\\r";
            break;
        case '\t':
            value += "\\t";
            break;
        default:
            value += c;
            break;
        }
    }
    return value;
}

bool SetAutorun(bool on, const fs::path& program) {
    const fs::path entry = AutostartFilePath();
    std::error_code ec;
    if (!on) {
        WriteSettingText("autorun_minimize", "0");
        fs::remove(entry, ec);
        return !ec;
    }
    const fs::path exe = program.empty() ? ExecutablePath() : program;
    fs::create_directories(entry.parent_path(), ec);
    // Whole or not at all: a desktop that reads a half-written entry would start nothing.
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + ProductName() +
                             "\nExec=" + AutorunExecLine(exe) +
                             "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(entry, text);
}

bool IsAutorun() {
    std::error_code ec;
    return fs::exists(AutostartFilePath(), ec);
}

} // namespace kivo
