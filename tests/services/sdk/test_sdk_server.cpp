// The SDK server over real sockets on a free loopback port: several clients, hostile ones
// dropped without harm to the others, list updates, the streaming count and a clean stop.
#include "services/sdk/FakeKeyboards.h"
#include "services/sdk/SdkServer.h"
#include "services/sdk/SdkTestClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::sdk {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using test::TestClient;

// Runs a real server on fake keyboards and talks to it through test clients on loopback sockets.
// SetUp starts it on a free port with a short read timeout, and each test opens its own
// connections to that port. After a client misbehaves, ExpectAnswered shows that another one is
// still served. Effects that happen on the server's side are polled with Eventually, since they
// can come later than the send that caused them. The listener stores the streaming count in an
// atomic the test reads.
class Server : public testing::Test {
protected:
    void SetUp() override {
        ServerOptions options;
        options.port = 0;
        // Short, so a stalled connection is dropped within a test's patience.
        options.readTimeoutMs = 300;
        server = std::make_unique<SdkServer>(keyboards, options);
        // The listener may run on another thread than the test that reads the count, hence the
        // atomic.
        server->SetStreamingListener([this](int clients) { streaming.store(clients); });
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        // Port 0 was asked for, so Port() has to report the one actually bound.
        ASSERT_NE(server->Port(), 0);
    }
    // The client still gets its answers: the count of controllers.
    void ExpectAnswered(TestClient& client) {
        ASSERT_TRUE(client.SendPacket(0, packet::kRequestControllerCount));
        const auto reply = client.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->first.id, packet::kRequestControllerCount);
        // The fake keyboards present two controllers.
        EXPECT_EQ(reply->second, EncodeU32(2));
    }
    // Up to 500 tries 10 ms apart, so about five seconds before it gives up.
    template <class Predicate> bool Eventually(Predicate predicate) {
        for (int i = 0; i < 500; ++i) {
            if (predicate())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Declared before the server, so it is destroyed after it: the server is built on this object.
    test::FakeKeyboards keyboards;
    std::unique_ptr<SdkServer> server;
    std::atomic<int> streaming{0};
};

TEST_F(Server, SeveralClientsAreAnsweredEachInTheirVersion) {
    TestClient old(server->Port()), recent(server->Port());
    ASSERT_TRUE(old.Connected() && recent.Connected());
    ASSERT_TRUE(recent.SendPacket(0, packet::kRequestProtocolVersion, EncodeU32(3)));
    // The version reply has to be taken off the socket first, or the next Read would return it in
    // place of the controller data.
    ASSERT_TRUE(recent.Read());
    // This client never names a version, so it is answered as version 0, even while the other one
    // uses 3.
    ASSERT_TRUE(old.SendPacket(0, packet::kRequestControllerData));
    ASSERT_TRUE(recent.SendPacket(0, packet::kRequestControllerData, EncodeU32(3)));
    const auto oldData = old.Read(), recentData = recent.Read();
    ASSERT_TRUE(oldData && recentData);
    EXPECT_EQ(oldData->second, EncodeControllerData(keyboards.controllers[0], 0));
    EXPECT_EQ(recentData->second, EncodeControllerData(keyboards.controllers[0], 3));
    EXPECT_TRUE(Eventually([&] { return server->ClientCount() == 2; }));
}

TEST_F(Server, HostileClientsAreDroppedAndTheOthersKeepTheirAnswers) {
    TestClient good(server->Port());
    ASSERT_TRUE(good.Connected());
    struct Row {
        const char* name;
        Bytes bytes;
    };
    // An empty body leaves just the 16 header bytes, the last four of them the size. Setting those
    // to 0xFF announces 4 294 967 295 bytes under a correct magic, so the size itself has to be
    // refused.
    Bytes huge = EncodePacket(0, packet::kUpdateLeds, {});
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    const Row rows[] = {
        {"garbage", Bytes(64, 0x5A)},
        {"wrong_magic", {'O', 'R', 'G', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"huge_size_field", huge},
        {"http_request",
         Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n', '\r', '\n'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestClient bad(server->Port());
        ASSERT_TRUE(bad.Connected());
        ASSERT_TRUE(bad.Send(row.bytes));
        EXPECT_TRUE(bad.ClosedWithin(2000ms));
        // The good client stays connected through all rows and is asked after each drop.
        ExpectAnswered(good);
    }
}

TEST_F(Server, PacketThatNeverCompletesIsDroppedAfterTheReadTimeout) {
    TestClient good(server->Port()), slow(server->Port()), dripping(server->Port());
    Bytes packet = EncodePacket(0, packet::kRequestControllerCount, {});
    // Ten of the 16 header bytes: enough to begin a packet, never enough to finish it.
    ASSERT_TRUE(slow.Send(Bytes(packet.begin(), packet.begin() + 10)));
    // One byte now and then keeps no packet alive past its timeout.
    std::thread drip([&] {
        // Eight bytes at 60 ms take about 480 ms, longer than the 300 ms timeout, and are still
        // half a header. A timeout restarted by each byte would not fire while they drip.
        for (int i = 0; i < 8; ++i) {
            (void)dripping.Send(Bytes{packet[static_cast<size_t>(i)]});
            std::this_thread::sleep_for(60ms);
        }
    });
    ExpectAnswered(good);
    // These checks do not return on failure: leaving before the join would destroy a running
    // thread and end the whole test program.
    EXPECT_TRUE(slow.ClosedWithin(3000ms));
    EXPECT_TRUE(dripping.ClosedWithin(3000ms));
    drip.join();
    ExpectAnswered(good);
}

TEST_F(Server, ClientThatNeverReadsIsDroppedOnceItsAnswersPileUp) {
    TestClient good(server->Port()), deaf(server->Port());
    // Its receive buffer kept small, so the answers pile up on the server's side quickly.
    const int small = 4096;
    ASSERT_EQ(setsockopt(deaf.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // Without blocking, a full socket shows up as EAGAIN and the loop can keep checking its
    // deadline.
    ASSERT_EQ(fcntl(deaf.Fd(), F_SETFL, O_NONBLOCK), 0);
    Bytes requests;
    // 500 requests of 16 bytes make 8000 bytes per send, and each asks for a much larger answer.
    for (int i = 0; i < 500; ++i) {
        const Bytes one = EncodePacket(0, packet::kRequestControllerData, {});
        requests.insert(requests.end(), one.begin(), one.end());
    }
    bool dropped = false;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!dropped && std::chrono::steady_clock::now() < end) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test.
        const ssize_t n = send(deaf.Fd(), requests.data(), requests.size(), MSG_NOSIGNAL);
        // EAGAIN just means the buffers are full for now; another error means the server has
        // closed the connection.
        if (n < 0 && errno != EAGAIN)
            dropped = true;
        else if (n < 0)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(dropped) << "the server never gave up on a client that reads nothing";
    ExpectAnswered(good);
}

TEST_F(Server, ListChangesReachClientsOfVersionOneAndUp) {
    TestClient v0(server->Port()), v1(server->Port());
    ASSERT_TRUE(v1.SendPacket(0, packet::kRequestProtocolVersion, EncodeU32(1)));
    ASSERT_TRUE(v1.Read());
    // An answer proves the server has taken this client on before the list changes, so the later
    // silence is not due to a late connection.
    ExpectAnswered(v0);
    server->DeviceListChanged();
    const auto update = v1.Read();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->first.id, packet::kDeviceListUpdated);
    EXPECT_FALSE(v0.Read(300ms)) << "version 0 knows no such packet";
}

TEST_F(Server, StreamingClientsAreCountedAndTakingBackMutesThem) {
    TestClient app(server->Port());
    // Size 10, one colour, then red with its padding byte: 4 + 2 + 4 bytes.
    const Bytes red{0x0A, 0, 0, 0, 0x01, 0, 0xFF, 0, 0, 0};
    ASSERT_TRUE(app.SendPacket(0, packet::kUpdateLeds, red));
    EXPECT_TRUE(Eventually([&] { return streaming.load() == 1; }));
    EXPECT_TRUE(Eventually([&] { return keyboards.LedCalls().size() == 1; }));

    server->TakeBackLights();
    EXPECT_TRUE(Eventually([&] { return streaming.load() == 0; }));
    ASSERT_TRUE(app.SendPacket(0, packet::kUpdateLeds, red));
    // Packets of one connection are handled in order, so once this answer is back the muted
    // colours have been dealt with, and the count below needs no wait.
    ExpectAnswered(app);
    EXPECT_EQ(keyboards.LedCalls().size(), 1u) << "the muted app's colours went to the keyboard";

    // Muting belongs to the connection, so a new one starts unmuted.
    TestClient later(server->Port());
    ASSERT_TRUE(later.SendPacket(0, packet::kUpdateLeds, red));
    EXPECT_TRUE(Eventually([&] { return keyboards.LedCalls().size() == 2; })) << "a new app may stream again";
}

TEST_F(Server, StopsWithClientsConnected) {
    TestClient one(server->Port()), two(server->Port());
    // One client has exchanged packets and the other has merely connected; both have to be closed.
    ExpectAnswered(one);
    server->Stop();
    EXPECT_FALSE(server->Running());
    EXPECT_TRUE(one.ClosedWithin(1000ms));
    EXPECT_TRUE(two.ClosedWithin(1000ms));
}

TEST(ServerStart, RefusesATakenPortAndABadAddress) {
    test::FakeKeyboards keyboards;
    ServerOptions options;
    options.port = 0;
    SdkServer first(keyboards, options);
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;
    // The first server still runs and holds this port while the second tries it.
    options.port = first.Port();
    SdkServer second(keyboards, options);
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(std::to_string(first.Port())), std::string::npos) << error;

    // The port is still the taken one, but the message has to name the address.
    options.address = "not an address";
    SdkServer third(keyboards, options);
    EXPECT_FALSE(third.Start(&error));
    EXPECT_NE(error.find("not an address"), std::string::npos) << error;
}

TEST(ServerStart, LoopbackAddresses) {
    struct Row {
        const char* address;
        bool loopback;
    } rows[] = {{"127.0.0.1", true}, {"127.1.2.3", true},    {"localhost", true}, {"::1", true},
                {"0.0.0.0", false},  {"192.168.1.5", false}, {"::", false},       {"", false}};
    for (const Row& row : rows)
        EXPECT_EQ(kivo::IsLoopbackAddress(row.address), row.loopback) << row.address;
}

} // namespace
} // namespace kivo::sdk
