#pragma once

namespace kivo {

// True when the environment variable KIVO_DEBUG is set (read once).
bool DebugEnabled();

// printf-style trace to stderr, only when KIVO_DEBUG is set. The text is written as given
// (the fixed trace formats carry their own line ends). Any thread may call it.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kivo
