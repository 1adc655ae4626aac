#pragma once

// Exit codes of the command line, documented in the manual page. Stable: scripts test them.

namespace kivo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // the operation failed (a file, the database), or no display
inline constexpr int kExitUsage = 2;       // unknown option or subcommand, missing or malformed argument
inline constexpr int kExitNoKeyboard = 3;  // no keyboard connected, or not the one --model names
inline constexpr int kExitUnknownName = 4; // no such mode, zone, option or profile
inline constexpr int kExitOutOfRange = 5;  // a value outside what the keyboard or the option takes
inline constexpr int kExitUnreachable = 6; // the running program cannot be reached or started

} // namespace kivo::cli
