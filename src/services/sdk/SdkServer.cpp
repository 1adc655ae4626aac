/*
 * Serves SDK clients over TCP from a single thread that sleeps in poll. Start prepares the
 * listener and a wake pipe before launching Run; other threads only set atomic flags and write a
 * byte to the pipe, and Run acts on them. In a round, Run feeds received bytes to a client's
 * SdkConnection, sends what that has queued, removes dropped clients and then accepts new ones.
 * The client list belongs to Run alone, so it needs no lock; the outside sees just the atomic
 * client count and the streaming listener's calls.
 */
#include "services/sdk/SdkServer.h"

#include "services/sdk/SdkConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kivo::sdk {

namespace {

using Clock = std::chrono::steady_clock;

// Owns its socket and closes it on destruction, so erasing a client from the list is enough to
// disconnect it. Run holds clients through unique_ptr: growing the list moves pointers and does
// not run this destructor.
struct Client {
    int fd = -1;
    SdkConnection connection;
    Clock::time_point packetSince{}; // when the unfinished packet began
    bool streaming = false;
    Client(int socket, SdkKeyboards& keyboards) : fd(socket), connection(keyboards) {}
    ~Client() {
        if (fd >= 0)
            close(fd);
    }
};

// Reads errno when called, so the text has to be built before fail() closes the listener, which
// may change errno.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Sends what the socket takes now. False when the peer is gone.
bool Flush(Client& client) {
    // A reference to the connection's own queue: what is erased below is gone from it, and an
    // unsent tail waits there until poll reports the socket writable.
    std::vector<uint8_t>& out = client.connection.Outgoing();
    size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would by default end the whole process.
        const ssize_t n = send(client.fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
}

} // namespace

SdkServer::SdkServer(SdkKeyboards& keyboards, ServerOptions options)
    : keyboards_(keyboards), options_(std::move(options)) {}

SdkServer::~SdkServer() {
    Stop();
}

bool SdkServer::Start(std::string* error) {
    if (Running())
        return true;
    // Puts listener_ back to -1 after closing it, so a failed Start leaves no descriptor behind
    // and can be tried again.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        return false;
    };
    // inet_pton takes numeric addresses only, so this one name is translated by hand.
    const std::string address = options_.address == "localhost" ? kLoopbackAddress : options_.address;
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options_.port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options_.port);
        length = sizeof(sockaddr_in6);
    } else {
        return fail("the address \"" + options_.address + "\" is no IPv4 or IPv6 address");
    }
    // Non-blocking, because Run accepts in a loop that ends when accept4 finds nobody waiting.
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        return fail(ErrnoText("socket"));
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    const int yes = 1;
    (void)setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        return fail(ErrnoText(("port " + std::to_string(options_.port) + " on " + options_.address).c_str()));
    if (listen(listener_, 16) != 0)
        return fail(ErrnoText("listen"));
    // With port 0 the system picks one, so the real number is read back from the socket.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
        port_.store(ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port));
    // Both ends are non-blocking: Run can drain the pipe until it is empty, and Wake does not
    // stall its caller when the pipe is full.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(ErrnoText("pipe"));
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // Cleared before the thread exists; after an earlier Stop it is still true and Run would leave
    // at once.
    stopping_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SdkServer::Stop() {
    if (!thread_.joinable())
        return;
    // The flag goes first, so the woken thread finds it set. The descriptors are closed after the
    // join because Run uses them until it returns.
    stopping_.store(true);
    Wake();
    thread_.join();
    close(listener_);
    close(wakeRead_);
    close(wakeWrite_);
    listener_ = wakeRead_ = wakeWrite_ = -1;
    clients_.store(0);
}

void SdkServer::Wake() {
    const uint8_t byte = 1;
    // A failed write to a full pipe does no harm: the bytes already there wake poll just the same.
    if (wakeWrite_ >= 0) [[maybe_unused]]
        ssize_t written = write(wakeWrite_, &byte, 1);
}

void SdkServer::DeviceListChanged() {
    listChanged_.store(true);
    Wake();
}

void SdkServer::TakeBackLights() {
    takeBack_.store(true);
    Wake();
}

void SdkServer::Run() {
    pthread_setname_np(pthread_self(), "sdk");
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> fds;
    std::vector<uint8_t> buffer(16 * 1024);
    int streaming = 0;
    const auto timeout = std::chrono::milliseconds(options_.readTimeoutMs);

    while (!stopping_.load()) {
        // Rebuilt each round in a fixed order: listener at 0, wake pipe at 1, client i at i + 2.
        fds.clear();
        fds.push_back({listener_, POLLIN, 0});
        fds.push_back({wakeRead_, POLLIN, 0});
        for (const auto& client : clients) {
            // POLLOUT is asked for only while something is queued; an idle socket is nearly always
            // writable and would keep poll from sleeping.
            const short events =
                static_cast<short>(POLLIN | (client->connection.Outgoing().empty() ? 0 : POLLOUT));
            fds.push_back({client->fd, events, 0});
        }
        // Sleep until something happens, or until the first unfinished packet runs out of time.
        int waitMs = -1;
        const Clock::time_point now = Clock::now();
        for (const auto& client : clients)
            if (client->connection.InPacket()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client->packetSince +
                                                                                        timeout - now);
                // The cast cuts fractions off, so 4.7 ms left becomes 4, and the extra 1 makes
                // poll wake after the deadline rather than just before it. An overdue packet gives
                // 1 ms; -1 means no deadline.
                const int ms = static_cast<int>(std::max<int64_t>(0, left.count()) + 1);
                waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
            }
        if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR)
            break;
        if (stopping_.load())
            break;

        // Drain first, read the flags after: callers set the flag before writing the byte, so a
        // request arriving in between is either seen now or leaves a byte for the next poll.
        if (fds[1].revents & POLLIN) {
            uint8_t drain[64];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        const bool listChanged = listChanged_.exchange(false);
        const bool takeBack = takeBack_.exchange(false);

        // Drops are only marked here, since erasing inside the loop would shift clients against
        // their entries in fds.
        std::vector<bool> drop(clients.size(), false);
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = *clients[i];
            const short revents = fds[i + 2].revents;
            if (revents & (POLLERR | POLLNVAL)) {
                drop[i] = true;
                continue;
            }
            // POLLHUP is read as well, so data sent before the hang-up is still taken; recv then
            // returns 0 at the end.
            if (revents & (POLLIN | POLLHUP)) {
                const ssize_t n = recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    drop[i] = true;
                    continue;
                }
                if (n > 0) {
                    const bool wasInPacket = client.connection.InPacket();
                    if (client.connection.Receive(std::span(buffer.data(), static_cast<size_t>(n))) ==
                        SdkConnection::Verdict::Drop) {
                        drop[i] = true;
                        continue;
                    }
                    // The timeout counts from the first byte of a packet, not from the last one:
                    // a client dripping one byte at a time is still dropped.
                    if (client.connection.InPacket() && !wasInPacket)
                        client.packetSince = Clock::now();
                }
            }
            if (listChanged)
                client.connection.DeviceListUpdated();
            if (takeBack)
                client.connection.Mute();
            if (client.connection.InPacket() && Clock::now() - client.packetSince > timeout) {
                drop[i] = true;
                continue;
            }
            // The limit applies to what is left after sending, so a large answer to a client that
            // reads is no reason to drop it.
            if (!Flush(client) || client.connection.Outgoing().size() > kMaxQueuedBytes)
                drop[i] = true;
        }
        // From back to front, so the indices still to visit keep matching `drop`.
        for (size_t i = clients.size(); i-- > 0;)
            if (drop[i])
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));

        // New clients join after the loop above, which keeps fds aligned and leaves them out of a
        // take-back handled in this round.
        if (fds[0].revents & POLLIN) {
            while (true) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                // Accepting and closing empties the backlog; a connection left waiting would make
                // poll return again and again.
                if (clients.size() >= kMaxClients) {
                    close(fd);
                    continue;
                }
                // Sends small answers at once instead of holding them back to merge with later
                // ones.
                const int yes = 1;
                (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                clients.push_back(std::make_unique<Client>(fd, keyboards_));
            }
        }
        clients_.store(clients.size());

        int nowStreaming = 0;
        for (const auto& client : clients)
            if (client->connection.SentColours() && !client->connection.Muted())
                ++nowStreaming;
        // Counted afresh each round, so disconnects and mutes show up too; the listener hears only
        // changes.
        if (nowStreaming != streaming) {
            streaming = nowStreaming;
            if (streamingListener_)
                streamingListener_(streaming);
        }
    }
    // Tells the listener that the streams end with the thread.
    if (streaming > 0 && streamingListener_)
        streamingListener_(0);
}

} // namespace kivo::sdk
