#pragma once

// An X server of the test's own (Xvfb), as DISPLAY while it runs. A test that starts the real
// program on it cannot take the focus or the keyboard from the tests that type on the shared
// display, and needs no input lock.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kivo::test {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    // Stops the server and gives DISPLAY its previous value back.
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts a server with one screen of `size` ("1366x768"), picking a free display number,
    // and sets DISPLAY to it; false when Xvfb is missing or did not start within 5 s. With
    // `keepState` the server keeps its root properties (the work area) when its last client
    // leaves. A server already running is stopped first.
    bool Start(const std::string& size, bool keepState = false);
    // Stops the server; DISPLAY goes back to what it was before Start.
    void Stop();

    // ":N" while running, else empty.
    const std::string& Name() const { return name_; }
    // What Xvfb said, for a failure message.
    std::string Log() const;

private:
    std::filesystem::path folder_;
    std::string name_;
    pid_t server_ = -1;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
    bool displaySaved_ = false;
};

} // namespace kivo::test
