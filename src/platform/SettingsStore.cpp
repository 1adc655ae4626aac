#include "platform/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Guards the file, the listener and `problemTold`. The mutex is not recursive: code that runs
// under it, the listener included, must not call a function that reads or writes settings.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()>& ProblemListener() {
    static std::function<void()> listener;
    return listener;
}
bool problemTold = false; // under StoreLock

// The store's lock is held.
void TellProblem() {
    // Without a listener the flag stays false, so an early problem does not use up the one report.
    if (problemTold || !ProblemListener())
        return;
    problemTold = true;
    ProblemListener()();
}

// Only Missing may lead to creating the file; Unreadable is reported, and the file is left as it
// is.
enum class FileState { Missing, Readable, Unreadable };

FileState StateOf(const fs::path& path) {
    std::error_code ec;
    // An error other than "not found", such as a parent folder that may not be entered, leaves
    // open whether the file exists. It counts as Unreadable, so nobody takes it for a first start.
    if (!fs::exists(path, ec))
        return ec && ec != std::errc::no_such_file_or_directory ? FileState::Unreadable : FileState::Missing;
    if (!fs::is_regular_file(path, ec) || access(path.c_str(), R_OK) != 0)
        return FileState::Unreadable;
    return FileState::Readable;
}

// nullopt means the file could not be read; an empty map means it was read and holds no settings.
std::optional<std::map<std::string, std::string>> LoadValues(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // An empty file sets the fail state on `buffer`, not the bad state on `in`, so a newly created
    // file loads as an empty map.
    if (in.bad())
        return std::nullopt;
    return ParseSettings(buffer.str());
}

// Creates an empty settings file (and its folder); false when that is impossible.
bool CreateEmpty(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Append mode keeps the content if another process has created the file since the check.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    return static_cast<bool>(out);
}

// The file a write must replace: a symbolic link's target (the user keeps the settings
// elsewhere on purpose), else the path itself.
fs::path WriteTarget(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return path;
    // Renaming onto the link would replace the link itself. With settings.ini pointing to
    // /data/k.ini, the new text goes to /data/k.ini.tmp and is renamed to /data/k.ini.
    const fs::path target = fs::weakly_canonical(path, ec);
    return ec ? path : target;
}

// Writes the whole file through a temporary file and a rename, so a crash never leaves a
// half-written settings file behind. An existing file keeps its mode, so a private file stays
// private.
bool SaveValues(const fs::path& path, const std::map<std::string, std::string>& values) {
    return WriteFileAtomically(WriteTarget(path), FormatSettings(values));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Blanks at either end would be trimmed as a hand-edited file's are; escaped they stay.
        if (IsBlank(c) && (i == 0 || i + 1 == value.size())) {
            out += '\\';
            out += c;
            continue;
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Blanks off both ends, except a blank escaped with a backslash.
std::string TrimBlanks(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1])) {
        size_t backslashes = 0;
        while (end - 1 - backslashes > begin && text[end - 2 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 1)
            break;
        --end;
    }
    return text.substr(begin, end - begin);
}

// Reads left to right in one pass, so an escaped backslash followed by n gives a backslash and an
// n, not a line break. A backslash before another character is dropped; a single one at the very
// end is kept.
std::string Unescape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

enum class CreateRule { CreateWhenMissing, NeverCreate };

// The text of `name`, or nullopt when the file (or value) cannot be had. `unreadable` tells
// a present-but-unreadable (or uncreatable) file from an absent one.
std::optional<std::string> ReadValue(const std::string& name, CreateRule rule, bool* unreadable = nullptr) {
    std::lock_guard guard(StoreLock());
    const fs::path path = SettingsFilePath();
    bool failed = false;
    switch (StateOf(path)) {
    case FileState::Missing:
        failed = rule == CreateRule::CreateWhenMissing && !CreateEmpty(path);
        break;
    case FileState::Unreadable:
        failed = true;
        break;
    case FileState::Readable:
        break;
    }
    std::optional<std::map<std::string, std::string>> values;
    // The state is looked up again because the file may have just been created. If it is still
    // missing under NeverCreate, the result is nullopt without a report.
    if (!failed && StateOf(path) == FileState::Readable) {
        values = LoadValues(path);
        failed = !values;
    }
    if (failed) {
        // Only ever set to true, so the caller must start it at false.
        if (unreadable)
            *unreadable = true;
        TellProblem();
    }
    if (!values)
        return std::nullopt;
    auto it = values->find(name);
    if (it == values->end())
        return std::nullopt;
    return it->second;
}

// Without `text` the value is removed. Removing a name that is not there still rewrites the file
// and counts as success.
bool ChangeValue(const std::string& name, const std::optional<std::string>& text) {
    std::lock_guard guard(StoreLock());
    const fs::path path = SettingsFilePath();
    const FileState state = StateOf(path);
    if (state == FileState::Missing)
        return false; // never written yet: writes wait for the first read to create it
    // The rename in SaveValues depends on the folder's permissions, not the file's, so this check
    // is what keeps a read-only settings file unchanged.
    auto values =
        state == FileState::Readable && access(path.c_str(), W_OK) == 0 ? LoadValues(path) : std::nullopt;
    if (values) {
        if (text)
            (*values)[name] = *text;
        else
            values->erase(name);
        if (SaveValues(path, *values))
            return true;
    }
    TellProblem();
    return false;
}

} // namespace

void SetSettingsProblemListener(std::function<void()> listener) {
    std::lock_guard guard(StoreLock());
    ProblemListener() = std::move(listener);
    // A new listener hears of the next problem even if an earlier one was already told.
    problemTold = false;
}

fs::path SettingsFilePath() {
    return ConfigHome() / ProductName() / "settings.ini";
}

std::map<std::string, std::string> ParseSettings(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // "key = value", as people write it by hand, means key=value.
        const std::string key = TrimBlanks(line.substr(0, eq));
        if (key.empty())
            continue;
        values[key] = Unescape(TrimBlanks(line.substr(eq + 1)));
    }
    return values;
}

// Names are written unescaped, so they must not contain an equals sign or a line break, nor begin
// with a character that ParseSettings skips.
std::string FormatSettings(const std::map<std::string, std::string>& values) {
    std::string out = "# " + ProductName() + " settings\n";
    for (const auto& [name, value] : values)
        out += name + "=" + Escape(value) + "\n";
    return out;
}

int ParseLeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        value = value * 10 + (text[i] - '0');
        // Checking after each digit also keeps `value` far from overflowing. The limit applies
        // before the sign: "-12px" gives -12, but "-2147483648" gives 0.
        if (value > INT_MAX)
            return 0; // out of range is not a number we can use
    }
    if (!any)
        return 0;
    return static_cast<int>(negative ? -value : value);
}

int ReadSettingInt(const std::string& name) {
    auto value = ReadValue(name, CreateRule::CreateWhenMissing);
    return value ? ParseLeadingInt(*value) : 0;
}

std::string ReadSettingText(const std::string& name) {
    return ReadValue(name, CreateRule::CreateWhenMissing).value_or(std::string());
}

bool WriteSettingText(const std::string& name, const std::string& text) {
    return ChangeValue(name, text);
}

bool DeleteSetting(const std::string& name) {
    return ChangeValue(name, std::nullopt);
}

int ReadLanguageId() {
    bool unreadable = false;
    auto value = ReadValue("LCID", CreateRule::CreateWhenMissing, &unreadable);
    // Keeps a file that failed apart from one that merely lacks the value, which reads as 0.
    if (unreadable)
        return 2052;
    return value ? ParseLeadingInt(*value) : 0;
}

bool WriteLanguageId(int id) {
    return WriteSettingText("LCID", std::to_string(id));
}

namespace {

// The model chosen in this session, for the settings file it was meant for (tests and a
// changed XDG_CONFIG_HOME name another file). Under StoreLock.
struct ChosenModel {
    fs::path file;
    int model = 0;
};
ChosenModel& SessionModel() {
    static ChosenModel chosen;
    return chosen;
}

} // namespace

int ReadDeviceType() {
    {
        std::lock_guard guard(StoreLock());
        if (const ChosenModel& chosen = SessionModel();
            !chosen.file.empty() && chosen.file == SettingsFilePath())
            return chosen.model;
    }
    auto value = ReadValue("DeviceType", CreateRule::NeverCreate);
    return value ? ParseLeadingInt(*value) : 0;
}

bool WriteDeviceType(int typeCode) {
    {
        // A file that cannot keep the choice must not undo it: the session goes on with it.
        std::lock_guard guard(StoreLock());
        SessionModel() = {SettingsFilePath(), typeCode};
    }
    return WriteSettingText("DeviceType", std::to_string(typeCode));
}

} // namespace kivo
