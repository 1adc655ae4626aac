#pragma once

#include <string>

namespace kivo {

// Starts the program at `path` (no arguments) as a child process. Returns its process id, or 0
// when the file is missing or cannot be started. Any thread.
int SpawnProcess(const std::string& path);

// Starts the program at `path` (no arguments) detached from this one: in a session of its own,
// in `folder`, reading from /dev/null, and never waited for, so it goes on after this program
// has ended. Returns its process id, or 0 when it cannot be started. Any thread.
int SpawnDetached(const std::string& path, const std::string& folder);

// Waits, without time-out, until the child `pid` has ended and reaps it. Returns false when
// `pid` is not a child of this process. Any thread (the device worker uses it).
bool WaitForProcess(int pid);

} // namespace kivo
