#pragma once

#include <string>

namespace kivo {

// The UI language (a Windows-style language id: 1033 English, 2052 Simplified Chinese,
// 1028 Traditional Chinese). Set at start-up and by the settings page; read from any thread.
void SetCurrentLanguage(int languageId);
int CurrentLanguage();

// <ProgramFolder()>/language/<id>.lan
std::string LanguageFilePath(int languageId);

// Text `id` of `section` in the current language's file; a text that file lacks (missing
// file, section, key or a malformed line) comes from the English file (1033), and "" when that
// lacks it too. Texts longer than 259 bytes are cut there (at a character boundary); the two
// characters "\n" in a text stand for a line break. Any thread.
std::string LanguageText(const std::string& section, int id);

// Text `id` of the program's own texts (section "KB.DIALOG") in the current language: the one
// helper every page, dialog and notice uses. Any thread.
std::string Text(int id);

// Text `id` of `section` from one file, no fallback (tests, language checks). Malformed lines
// are skipped; the first one writes one line naming the file to stderr (once per file).
std::string LanguageTextFromFile(const std::string& path, const std::string& section, int id);

} // namespace kivo
