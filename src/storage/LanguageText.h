#pragma once

#include <string>

namespace kivo {

// The UI language (a Windows-style language id: 1033 English, 2052 Simplified Chinese,
// 1028 Traditional Chinese). Set at start-up and by the settings page; read from any thread.
void SetCurrentLanguage(int languageId);
int CurrentLanguage();

// <ProgramFolder()>/language/<id>.lan
std::string LanguageFilePath(int languageId);

// Text `id` of `section` in the current language's file. A missing file, section or key
// gives "". Texts longer than 259 bytes are cut there (at a character boundary); the two
// characters "\n" in a text stand for a line break. A file that cannot be parsed writes one
// line naming it to stderr (once per file) and gives "". Any thread.
std::string LanguageText(const std::string& section, int id);

// As LanguageText, from an explicit file (tests, language checks).
std::string LanguageTextFromFile(const std::string& path, const std::string& section, int id);

} // namespace kivo
