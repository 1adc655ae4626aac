#include "storage/LanguageText.h"

#include "platform/Paths.h"

#include <atomic>
#include <cstdio>
#include <ini.h>
#include <mutex>
#include <set>

namespace kivo {

namespace {

std::atomic<int> currentLanguage{1033};

constexpr size_t kMaxTextBytes = 259;
constexpr int kFallbackLanguage = 1033;

struct Lookup {
    const std::string* section;
    std::string key;
    std::string value;
    bool found = false;
};

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (!lookup->found && *lookup->section == section && lookup->key == name) {
        lookup->value = value;
        lookup->found = true;
    }
    return 1;
}

void ReportBadFile(const std::string& path, int line) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard guard(lock);
    if (reported.insert(path).second)
        std::fprintf(stderr,
                     "kivo: language file \"%s\" is malformed (line %d first); its bad lines are skipped.\n",
                     path.c_str(), line);
}

// Cuts to at most kMaxTextBytes without splitting a UTF-8 sequence.
std::string Truncate(std::string text) {
    if (text.size() <= kMaxTextBytes)
        return text;
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::string ExpandLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void SetCurrentLanguage(int languageId) {
    currentLanguage.store(languageId);
}
int CurrentLanguage() {
    return currentLanguage.load();
}

std::string LanguageFilePath(int languageId) {
    return (ProgramFolder() / "language" / (std::to_string(languageId) + ".lan")).string();
}

// Texts are whole lines: no inline comments (a text may hold ';'), no continuation lines, and
// no line-length limit beyond what the heap allows.
static void ConfigureParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        ini_allow_inline_comments = false;
        ini_allow_multiline = false;
        ini_use_stack = false;
        ini_allow_realloc = true;
        ini_max_line = 1 << 20;
    });
}

std::string LanguageTextFromFile(const std::string& path, const std::string& section, int id) {
    ConfigureParser();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    Lookup lookup{&section, std::to_string(id), {}, false};
    // The parser goes on past a bad line, so one bad line costs only itself.
    const int result = ini_parse_file(file, OnEntry, &lookup);
    std::fclose(file);
    if (result != 0)
        ReportBadFile(path, result);
    return lookup.found ? ExpandLineBreaks(Truncate(lookup.value)) : std::string();
}

std::string LanguageText(const std::string& section, int id) {
    const int language = CurrentLanguage();
    std::string text = LanguageTextFromFile(LanguageFilePath(language), section, id);
    // A text the translation lacks is shown in English rather than not at all.
    if (text.empty() && language != kFallbackLanguage)
        text = LanguageTextFromFile(LanguageFilePath(kFallbackLanguage), section, id);
    return text;
}

} // namespace kivo
