#pragma once

// Rules of the macro page without widgets: captions, names, numbers typed in its edits, step
// captions and whether a macro still fits in the keyboard's macro area. Text is UTF-8 and the
// prefix rules count characters, not bytes. Any thread.

#include "storage/Records.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kivo {

class KeyboardDB;

inline constexpr int kMaxMacros = 10;
inline constexpr int kMinStepDelayMs = 1;
inline constexpr int kMaxStepDelayMs = 10000;
inline constexpr int kDefaultFixedDelayMs = 10;
inline constexpr int kDefaultStepDelayMs = 10;

// The list caption of a stored name: "Custom<rest>" / "自定义<rest>" become `newMacroText` +
// <rest>; then a caption ending in "Copy" / "复制" becomes the part before the first such word,
// a blank and `copyText`.
std::string MacroListCaption(const std::string& name, const std::string& newMacroText,
                             const std::string& copyText);

// "<newMacroText> <n>" with the smallest n from 1 that no caption in `captions` equals (the
// last one tried after 1000).
std::string NewMacroName(const std::vector<std::string>& captions, const std::string& newMacroText);

// A delay typed in the fixed-delay or pause edit: 1-10000; empty, 0, negative or not a number
// gives 1, anything larger 10000.
int StepDelayOf(const std::string& text);

// `text` without its first `count` characters (UTF-8 sequences count as one).
std::string DropCharacters(const std::string& text, size_t count);

// Step captions: "↓  A" / "↑  A" for keys and mouse buttons, "<n> ms" for a pause.
std::string KeyStepCaption(bool down, int vk);
std::string MouseStepCaption(bool down, int button);
std::string PauseCaption(int ms);
// Name of a mouse button mask bit as steps show it ("MouseL" ...); "" for anything else.
std::string MouseButtonName(int button);
// The key the user typed as a name ("a", "F5", "Enter", "LShift"): its virtual-key code, or 0.
int VirtualKeyOfName(const std::string& name);

// Stored steps in list order with record_index renumbered for `macroId`.
std::vector<MacroStepRecord> NumberedSteps(int macroId, std::vector<MacroStepRecord> steps);

// Whether the stored macros, with `steps` in place of macro `macroId`'s, fit in an area of
// `areaBytes` (0: not known yet, which never refuses).
bool MacrosFitInArea(KeyboardDB& db, size_t areaBytes, int macroId,
                     const std::vector<MacroStepRecord>& steps);

} // namespace kivo
