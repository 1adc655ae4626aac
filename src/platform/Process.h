#pragma once

#include <string>
#include <vector>

namespace kivo {

// Every program started here inherits standard input, output and error only (or, with
// SpawnWithDescriptors, exactly the descriptors given): no other descriptor of this process,
// close-on-exec or not.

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

// Starts `argv[0]` (looked up in PATH when it has no '/') with the arguments that follow, as
// they are: no shell reads them. Returns its process id, or 0 when it cannot be started. Any
// thread.
int SpawnWithArguments(const std::vector<std::string>& argv);

// Starts the program at `argv[0]` (a full path) with the arguments that follow, as they are.
// Descriptor i of the child is `descriptors[i]` of this process (-1: /dev/null); with fewer
// than three given, the remaining standard ones are this process's; the child gets no other
// descriptor. Returns its process id, or 0 when it cannot be started. Any thread.
int SpawnWithDescriptors(const std::vector<std::string>& argv, const std::vector<int>& descriptors);

// Waits, without time-out, until the child `pid` has ended, reaps it and returns its exit code;
// -1 when it was killed by a signal or is not a child of this process. Any thread.
int WaitForExitCode(int pid);

// The full path of the executable `name` in PATH, or "" when there is none. Any thread.
std::string FindInPath(const std::string& name);

} // namespace kivo
