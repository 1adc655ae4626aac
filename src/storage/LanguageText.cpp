#include "storage/LanguageText.h"

#include "platform/Paths.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ini.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kivo {

namespace {

std::atomic<int> currentLanguage{1033};

constexpr size_t kMaxTextBytes = 259;
constexpr int kFallbackLanguage = 1033;

// One file's texts by section and key; the first of two equal keys wins.
using Texts = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Texts*>(user))[section].emplace(name, value);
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

namespace {

// A file is parsed once and kept while its size and modification time stay the same: pages ask
// for hundreds of texts, and parsing the whole file for each cost about 80 µs a text.
struct ParsedFile {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::shared_ptr<const Texts> texts;
};

std::shared_ptr<const Texts> TextsOf(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, ParsedFile> files;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
    std::lock_guard guard(lock);
    if (error) {
        files.erase(path);
        return nullptr;
    }
    ParsedFile& cached = files[path];
    if (cached.texts && cached.modified == modified && cached.size == size)
        return cached.texts;
    ConfigureParser();
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) {
        files.erase(path);
        return nullptr;
    }
    auto texts = std::make_shared<Texts>();
    // The parser goes on past a bad line, so one bad line costs only itself.
    const int result = ini_parse_file(file, OnEntry, texts.get());
    std::fclose(file);
    if (result != 0)
        ReportBadFile(path, result);
    cached = {modified, size, texts};
    return texts;
}

} // namespace

std::string LanguageTextFromFile(const std::string& path, const std::string& section, int id) {
    const std::shared_ptr<const Texts> texts = TextsOf(path);
    if (!texts)
        return {};
    const auto inSection = texts->find(section);
    if (inSection == texts->end())
        return {};
    const auto text = inSection->second.find(std::to_string(id));
    return text == inSection->second.end() ? std::string() : ExpandLineBreaks(Truncate(text->second));
}

std::string LanguageText(const std::string& section, int id) {
    const int language = CurrentLanguage();
    std::string text = LanguageTextFromFile(LanguageFilePath(language), section, id);
    // A text the translation lacks is shown in English rather than not at all.
    if (text.empty() && language != kFallbackLanguage)
        text = LanguageTextFromFile(LanguageFilePath(kFallbackLanguage), section, id);
    return text;
}

std::string Text(int id) {
    return LanguageText("KB.DIALOG", id);
}

} // namespace kivo
