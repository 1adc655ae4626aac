/*
 * Connects to the server on the loopback address, sends encoded packets and reads the answers with
 * a time limit, so a silent server fails a test instead of hanging it. Read() takes a header,
 * learns the body's size from it and takes the body, both through ReadExactly(). The constructor
 * does not report a failed connect, so ask Connected() first. The object owns its socket and
 * closes it at the end, so hand it around by reference.
 */
#pragma once

// A plain blocking TCP client of the SDK server for the tests: packets out, whole packets in.

#include "services/sdk/SdkWire.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kivo::sdk::test {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class TestClient {
public:
    explicit TestClient(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TestClient() { close(fd_); }
    bool Connected() const { return connected_; }
    bool Send(const Bytes& bytes) {
        // MSG_NOSIGNAL makes a connection closed by the server a plain false here; otherwise
        // SIGPIPE would end the test program. A partly sent packet counts as failed too.
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool SendPacket(uint32_t device, uint32_t id, const Bytes& body = {}) {
        return Send(EncodePacket(device, id, body));
    }
    // One whole packet within `wait`; nullopt on timeout or a closed socket.
    std::optional<std::pair<Header, Bytes>> Read(std::chrono::milliseconds wait = 5000ms) {
        Bytes header(kHeaderSize);
        if (!ReadExactly(header, wait))
            return std::nullopt;
        const auto parsed = ParseHeader(header);
        if (!parsed)
            return std::nullopt;
        Bytes body(parsed->size);
        // The time limit starts anew for the body, so one call can last up to about twice `wait`.
        // A body of size 0 succeeds at once without waiting.
        if (!ReadExactly(body, wait))
            return std::nullopt;
        return std::make_pair(*parsed, body);
    }
    // True when the server closed the connection within `wait` (any data before is skipped).
    bool ClosedWithin(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        uint8_t buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in steps of 50 ms, so the end time is looked at again even when nothing
            // arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // closed.
            if (n <= 0)
                return true;
        }
        return false;
    }
    int Fd() const { return fd_; }

private:
    bool ReadExactly(Bytes& out, std::chrono::milliseconds wait) {
        size_t got = 0;
        // The end is set once for the whole read, so bytes that trickle in do not extend it.
        const auto end = std::chrono::steady_clock::now() + wait;
        while (got < out.size()) {
            pollfd p{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // A negative timeout would make poll wait forever, so the time left is tested first.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            // Asks for no more than is missing, which leaves the bytes of the next packet in the
            // socket.
            const ssize_t n = recv(fd_, out.data() + got, out.size() - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

} // namespace kivo::sdk::test
