#pragma once

#include <string>

namespace kivo {

// Starts the program at `path` (no arguments) as a child process. Returns its process id, or 0
// when the file is missing or cannot be started. Any thread.
int SpawnProcess(const std::string& path);

// Waits, without time-out, until the child `pid` has ended and reaps it. Returns false when
// `pid` is not a child of this process. Any thread (the device worker uses it).
bool WaitForProcess(int pid);

} // namespace kivo
