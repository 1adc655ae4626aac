#pragma once

// Failures the user must hear about in the window: once per cause, not once per failed write.
// A cause is told again only after it was cleared.
//
// Threads: any; the set is a bit mask in one atomic word.

#include <atomic>
#include <cstdint>
#include <string>

namespace kivo {

enum class Problem : std::uint32_t {
    Database,         // the model's settings database cannot be read or written
    DatabaseRepaired, // a damaged file was moved aside and a new one created
    SettingsFile,     // the program's settings file cannot be read or written
    KeyboardSilent,   // the keyboard did not answer
    Autostart,        // the start-with-the-session entry cannot be written or removed
    ProfileRewritten, // a profile write was cut short; the profile was written again on return
};

// Title and message texts of a problem's notice.
inline constexpr int kProblemTitleText = 1300;
inline int ProblemText(Problem problem) {
    switch (problem) {
    case Problem::Database:
        return 1301;
    case Problem::DatabaseRepaired:
        return 1302; // the old file's new name in its %s
    case Problem::SettingsFile:
        return 1303; // the file's path in its %s
    case Problem::KeyboardSilent:
        return 1304;
    case Problem::Autostart:
        return 1306; // the entry's path in its %s
    case Problem::ProfileRewritten:
        return 1311;
    }
    return 1301;
}

// The notice's message in the current language, `detail` (a file's path) in place of its %s.
std::string ProblemMessage(Problem problem, const std::string& detail = {});

class ProblemNotices {
public:
    // True the first time `problem` is raised since it was last cleared: tell the user now.
    [[nodiscard]] bool Raise(Problem problem) {
        const std::uint32_t bit = Bit(problem);
        return (raised_.fetch_or(bit) & bit) == 0;
    }
    void Clear(Problem problem) { raised_.fetch_and(~Bit(problem)); }
    bool IsRaised(Problem problem) const { return (raised_.load() & Bit(problem)) != 0; }

private:
    static std::uint32_t Bit(Problem problem) { return 1u << static_cast<std::uint32_t>(problem); }

    std::atomic<std::uint32_t> raised_{0};
};

} // namespace kivo
