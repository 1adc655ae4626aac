#pragma once

// What the focus sources share inside the platform folder: a stop signal a waiting thread
// sees at once, a local socket connection, and the sources for each desktop. Not for other folders.

#include "platform/FocusSource.h"

#include <chrono>
#include <string>

namespace kivo::focus {

// An eventfd that a watching thread polls beside its socket, so Stop never waits for the
// desktop's next event.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    int Fd() const { return fd_; }
    void Raise();
    void Clear();

private:
    int fd_ = -1;
};

// Waits until `fd` can be read or `stop` is raised. True for `fd` (or its hang-up).
bool WaitReadable(int fd, const StopSignal& stop);

// A connected, close-on-exec stream socket to the local socket `path`, or -1 (errno set).
int ConnectLocal(const std::string& path);
// Writes all of `data`; false on any failure.
bool WriteAll(int fd, const void* data, size_t size);
// Reads exactly `size` bytes unless `stop` is raised or the peer closes; false then.
bool ReadExact(int fd, void* data, size_t size, const StopSignal& stop);

std::unique_ptr<FocusSource> MakeX11Source(const std::string& display);
std::unique_ptr<FocusSource> MakeSwaySource(const std::string& socketPath);
std::unique_ptr<FocusSource> MakeHyprlandSource(const std::string& eventSocket,
                                                const std::string& requestSocket);

} // namespace kivo::focus
