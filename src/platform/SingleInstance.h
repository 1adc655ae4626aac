#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kivo {

// One running copy per user and product. The first process holds an exclusive lock on
// <name>.lock beside settings.ini (a place that does not depend on the runtime folder, which
// may appear while a copy starts) and listens on a local socket in $XDG_RUNTIME_DIR (without a
// usable runtime folder: beside the lock); it writes the socket's path into the lock file. A
// second process finds the lock taken, connects to that socket, asks the first to show
// itself, and exits. Both places are decided once, when the object is made.
class SingleInstance {
public:
    explicit SingleInstance(std::string name);
    ~SingleInstance(); // releases the lock and stops listening
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Result { First, AnotherRuns, AnotherRunsSilent, Error };
    // What a second copy asks of the first: to come forward (a plain start), or nothing (a
    // start in the background, which only wants a copy to run).
    enum class Activation { Show, None };

    // Tries to become the only instance. AnotherRuns: the "show yourself" request has been
    // taken by the running copy. AnotherRunsSilent: a copy holds the lock but cannot be
    // reached within kStartupPatience (a copy still starting listens only once its window
    // exists). Error: the lock file could not be made or locked. Only First may run: two
    // copies would write the same files. With Activation::None a held lock alone gives
    // AnotherRuns, and nothing is asked. Call once, from the main thread.
    Result Acquire(Activation activation = Activation::Show);
    static constexpr std::chrono::milliseconds kStartupPatience{2000};

    // First instance only: starts a listener thread that calls `onActivate` (on that thread)
    // whenever another copy asks. `onActivate` must not block on the UI thread.
    void Listen(std::function<void()> onActivate);

    // Stops the listener thread (waits for a running callback). Safe to call twice.
    void StopListening();

    std::string LockPath() const;
    std::string SocketPath() const;

private:
    void ListenLoop();

    std::string name_;
    std::string lockPath_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::function<void()> onActivate_;
    std::thread listener_;
};

} // namespace kivo
