#pragma once

#include <string>
#include <string_view>

namespace kivo::update {

// Version texts of the program and of the update server: dotted decimal numbers ("1.0.3.0").
// Pure functions, any thread.

// `text` without leading and trailing white space (spaces, tabs, line ends).
std::string TrimVersionText(std::string_view text);

// True when `text` is one or more decimal numbers joined by single dots, nothing else (no
// sign, no space, no empty part). Such a text is safe inside a file name and a URL.
bool IsVersionText(std::string_view text);

// Compares the installed version with the offered one, part by part as numbers; a missing
// part counts as 0, so "1.0.3" equals "1.0.3.0". Returns 1 when the offered version is newer,
// 0 when they are equal, -1 when it is older. A part that is not a number counts as 0.
int CompareVersions(std::string_view installed, std::string_view offered);

} // namespace kivo::update
