#pragma once

// The SDK server: a TCP listener and its clients on one thread named "sdk" (POSIX sockets and
// poll; the thread sleeps in poll until a client speaks or the program wakes it). Several
// clients at once; a hostile one is dropped without harm to the others: a wrong magic or an
// oversized packet (SdkConnection), a packet that does not arrive whole within the read
// timeout, answers piling up beyond kMaxQueuedBytes because the client never reads, more
// clients than kMaxClients.
//
// Threads: the constructor, Start and Stop on the owner's thread; DeviceListChanged,
// TakeBackLights and the getters from any thread. The keyboards are called on the "sdk" thread.

#include "platform/LoopbackAddress.h"
#include "services/sdk/SdkKeyboards.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kivo::sdk {

inline constexpr uint16_t kDefaultPort = 6742;
inline constexpr const char* kLoopbackAddress = "127.0.0.1";

struct ServerOptions {
    std::string address = kLoopbackAddress; // IPv4 or IPv6 text
    uint16_t port = kDefaultPort;           // 0: any free port (tests)
    int readTimeoutMs = 5000;               // a packet begun must be whole within this
};

class SdkServer {
public:
    static constexpr size_t kMaxClients = 32;
    static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

    SdkServer(SdkKeyboards& keyboards, ServerOptions options);
    ~SdkServer();
    SdkServer(const SdkServer&) = delete;
    SdkServer& operator=(const SdkServer&) = delete;

    // Binds, listens and starts the thread. False (nothing started) when the address does not
    // parse or the port cannot be taken; `error` then says why in one line.
    [[nodiscard]] bool Start(std::string* error);
    // Closes every client and the listener and joins the thread.
    void Stop();
    [[nodiscard]] bool Running() const { return thread_.joinable(); }
    // The port listened on (the chosen one when the options asked for 0).
    uint16_t Port() const { return port_.load(); }

    // Every client of protocol 1 and up is told that the controller list changed.
    void DeviceListChanged();
    // The colours of every client connected now are ignored from now on; clients that connect
    // later may stream again.
    void TakeBackLights();
    // Called on the "sdk" thread whenever the number of clients streaming colours changes.
    // Set before Start.
    void SetStreamingListener(std::function<void(int clients)> listener) {
        streamingListener_ = std::move(listener);
    }

    size_t ClientCount() const { return clients_.load(); }

private:
    void Run();
    void Wake();

    SdkKeyboards& keyboards_;
    ServerOptions options_;
    int listener_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listChanged_{false};
    std::atomic<bool> takeBack_{false};
    std::atomic<uint16_t> port_{0};
    std::atomic<size_t> clients_{0};
    std::function<void(int)> streamingListener_;
};

} // namespace kivo::sdk
