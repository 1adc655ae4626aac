// One client's protocol without a socket: version negotiation, packets split anywhere, the
// operations each packet reaches, and what makes the server drop a client.
#include "services/sdk/FakeKeyboards.h"
#include "services/sdk/SdkConnection.h"

#include <gtest/gtest.h>

namespace kivo::sdk {
namespace {

using Bytes = std::vector<uint8_t>;

struct Reply {
    Header header;
    Bytes body;
};

// The packets waiting in `out`, taken out of it.
std::vector<Reply> TakeReplies(std::vector<uint8_t>& out) {
    std::vector<Reply> replies;
    size_t at = 0;
    // `at` does not pass the end of `out`, so the unsigned subtraction cannot wrap around.
    while (out.size() - at >= kHeaderSize) {
        const auto header = ParseHeader(std::span(out).subspan(at));
        // A packet whose body is not complete stays in `out` for a later call, together with
        // everything after it.
        if (!header || out.size() - at - kHeaderSize < header->size)
            break;
        const auto begin = out.begin() + static_cast<std::ptrdiff_t>(at + kHeaderSize);
        replies.push_back({*header, Bytes(begin, begin + header->size)});
        at += kHeaderSize + header->size;
    }
    // Erased in one go at the end, because the iterators used in the loop point into `out`. The
    // replies hold copies and stay valid.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return replies;
}

Bytes U32(uint32_t value) {
    return EncodeU32(value);
}

class Connection : public testing::Test {
protected:
    // Encodes one whole packet and hands it straight to the connection. The verdict is what a
    // server would act on: keep the client or drop it.
    SdkConnection::Verdict Send(uint32_t device, uint32_t id, const Bytes& body = {}) {
        return connection.Receive(EncodePacket(device, id, body));
    }
    std::vector<Reply> Replies() { return TakeReplies(connection.Outgoing()); }
    // Brings the connection to a version and throws the answer away, so that the next Replies()
    // holds nothing but what the test itself asked for. A failed assertion here leaves this helper
    // alone, not the calling test.
    void Negotiate(uint32_t version) {
        ASSERT_EQ(Send(0, packet::kRequestProtocolVersion, U32(version)), SdkConnection::Verdict::Keep);
        (void)Replies();
    }

    // Declared before the connection, which is built on it, so it also outlives it.
    test::FakeKeyboards keyboards;
    SdkConnection connection{keyboards};
};

TEST_F(Connection, VersionIsTheLowerOfClientAndServer) {
    // The pairs surround the highest version, 4: a client with 3 gets 3, one with 5 gets 4. The
    // greatest 32-bit number must also end at 4, which it would not if it were compared as a
    // signed -1.
    struct Row {
        uint32_t client, used;
    } rows[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {0xFFFFFFFF, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.client);
        // A new connection for each row, so no row starts from the version of the one before.
        SdkConnection fresh(keyboards);
        ASSERT_EQ(fresh.Receive(EncodePacket(0, packet::kRequestProtocolVersion, U32(row.client))),
                  SdkConnection::Verdict::Keep);
        const auto replies = TakeReplies(fresh.Outgoing());
        ASSERT_EQ(replies.size(), 1u);
        // The answer is the same for each client, even where a lower version is then used. A
        // client can take the lower of the two numbers itself and reach the same result.
        EXPECT_EQ(replies[0].body, U32(kServerProtocolVersion)) << "the server says its own highest";
        EXPECT_EQ(fresh.Version(), row.used);
    }
}

TEST_F(Connection, CountAndDataOfEachControllerInTheAskedVersion) {
    Negotiate(3);
    Send(0, packet::kRequestControllerCount);
    // The body names the version wanted for this one answer. The connection has agreed on 3, yet
    // the data must come in the layout of version 1.
    Send(1, packet::kRequestControllerData, U32(1));
    Send(0, packet::kRequestControllerData); // protocol 0: no version in the request
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].header.id, packet::kRequestControllerCount);
    EXPECT_EQ(replies[0].body, U32(2));
    EXPECT_EQ(replies[1].header.deviceIndex, 1u);
    EXPECT_EQ(replies[1].body, EncodeControllerData(keyboards.controllers[1], 1));
    EXPECT_EQ(replies[2].body, EncodeControllerData(keyboards.controllers[0], 0));
}

TEST_F(Connection, PacketsSplitAnywhereAreTakenWhole) {
    // Two packets in one stream, cut in two at each possible place: inside a header, inside a body
    // and exactly between the packets. Whatever the cut, both packets must be answered once the
    // rest has arrived.
    Bytes stream = EncodePacket(0, packet::kRequestProtocolVersion, U32(4));
    const size_t first = stream.size();
    const Bytes count = EncodePacket(0, packet::kRequestControllerCount, {});
    stream.insert(stream.end(), count.begin(), count.end());
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        SdkConnection split(keyboards);
        ASSERT_EQ(split.Receive(std::span(stream).first(cut)), SdkConnection::Verdict::Keep);
        // Right after the first packet nothing is half read, so that is the one cut where the
        // connection is not within a packet.
        EXPECT_EQ(split.InPacket(), cut != first);
        ASSERT_EQ(split.Receive(std::span(stream).subspan(cut)), SdkConnection::Verdict::Keep);
        EXPECT_FALSE(split.InPacket());
        EXPECT_EQ(TakeReplies(split.Outgoing()).size(), 2u);
    }
}

TEST_F(Connection, WrongMagicOrOversizedBodyDropsTheClient) {
    Bytes wrong = EncodePacket(0, packet::kRequestControllerCount, {});
    wrong[0] = 'X';
    EXPECT_EQ(connection.Receive(wrong), SdkConnection::Verdict::Drop);

    SdkConnection huge(keyboards);
    Bytes header = EncodePacket(0, packet::kUpdateLeds, {});
    // Bytes 12 to 15 of the header are the size of the body, lowest byte first, here 0x7FFFFFFF.
    // No body follows, so the client must be dropped on the announced size alone, before memory is
    // set aside for it.
    header[12] = 0xFF, header[13] = 0xFF, header[14] = 0xFF, header[15] = 0x7F; // 2 GiB announced
    EXPECT_EQ(huge.Receive(header), SdkConnection::Verdict::Drop);

    // The limit is inclusive: a body of exactly kMaxRequestBytes passes.
    SdkConnection limit(keyboards);
    EXPECT_EQ(limit.Receive(EncodePacket(0, 9999, Bytes(kMaxRequestBytes, 0))), SdkConnection::Verdict::Keep)
        << "a body of the limit itself is fine (an unknown id, skipped)";
    EXPECT_TRUE(limit.Outgoing().empty());
}

TEST_F(Connection, ColoursReachTheirLedsFromEachUpdate) {
    Negotiate(4);
    // The body starts with its own length, which counts itself: 4 bytes of length, 2 for the
    // number of colours and 4 for each colour make 4 + 2 + 2 * 4 = 14, or 0x0E. The fourth byte of
    // a colour is filler. A zone update has 4 more bytes for the zone, so three colours there make
    // 22, or 0x16.
    const Bytes allLeds{0x0E, 0, 0, 0, 0x02, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    Send(0, packet::kUpdateLeds, allLeds);
    // Zone 1 (the bar) starts at LED 3; a zone update longer than the zone is cut to it.
    Send(0, packet::kUpdateZoneLeds,
         {0x16, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0, 7, 7, 7, 0, 8, 8, 8, 0, 9, 9, 9, 0});
    // No length here: the LED's index, then one colour. Index 4 counts over the whole controller,
    // so it is the second LED of the bar.
    Send(0, packet::kUpdateSingleLed, {0x04, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0});
    Send(0, packet::kUpdateZoneLeds, {0x0E, 0, 0, 0, 0x05, 0, 0, 0, 0x01, 0, 1, 1, 1, 0}); // no zone 5
    Send(0, packet::kUpdateSingleLed, {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1, 0});               // LED -1
    const auto calls = keyboards.LedCalls();
    // Five updates were sent, and the last two name a zone and an LED that do not exist. They are
    // skipped without a call, and the client is not told.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].firstLed, 0u);
    EXPECT_EQ(calls[0].colours, (std::vector<Rgb>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(calls[1].firstLed, 3u);
    EXPECT_EQ(calls[1].colours, (std::vector<Rgb>{{7, 7, 7}, {8, 8, 8}}));
    EXPECT_EQ(calls[2].firstLed, 4u);
    EXPECT_EQ(calls[2].colours, (std::vector<Rgb>{{0xAA, 0xBB, 0xCC}}));
    EXPECT_TRUE(connection.SentColours());
    EXPECT_TRUE(Replies().empty()) << "colour updates are not answered";
}

TEST_F(Connection, MutedClientsColoursGoNowhere) {
    connection.Mute();
    // The body is well formed, 4 + 2 + 4 = 10 bytes, so being muted is the reason it has no
    // effect.
    Send(0, packet::kUpdateLeds, {0x0A, 0, 0, 0, 0x01, 0, 1, 2, 3, 0});
    Send(0, packet::kSetCustomMode);
    EXPECT_TRUE(keyboards.LedCalls().empty());
    EXPECT_TRUE(keyboards.customModeCalls.empty());
}

TEST_F(Connection, ModeUpdatesCarryTheNegotiatedLayout) {
    Negotiate(2);
    Mode mode;
    mode.name = "Static";
    mode.speed = 4;
    mode.colours = {{9, 8, 7}};
    // Eight bytes come before the mode itself. AppendMode() then writes the mode in the layout of
    // version 2, which must match the negotiated one, or the connection would look for the fields
    // in the wrong places.
    Bytes body{0, 0, 0, 0, 0x00, 0, 0, 0};
    AppendMode(body, mode, 2);
    Send(0, packet::kUpdateMode, body);
    // The same body under another packet id: the id alone decides whether the mode is also to be
    // saved.
    Send(1, packet::kSaveMode, body);
    Send(0, packet::kUpdateMode, Bytes(body.begin(), body.end() - 2)); // cut short: ignored
    ASSERT_EQ(keyboards.modeCalls.size(), 2u);
    EXPECT_EQ(keyboards.modeCalls[0].mode, mode);
    EXPECT_EQ(keyboards.modeCalls[0].version, 2u);
    EXPECT_EQ(keyboards.modeCalls[0].save, ModeSave::No);
    EXPECT_EQ(keyboards.modeCalls[1].controller, 1u);
    EXPECT_EQ(keyboards.modeCalls[1].save, ModeSave::Yes);
}

TEST_F(Connection, ProfilesNeedVersionTwo) {
    Negotiate(1);
    // Under version 1 the list request gets no answer at all, and the load below does not reach
    // the keyboards.
    Send(0, packet::kRequestProfileList);
    Send(0, packet::kRequestLoadProfile, {'G', 'a', 'm', 'i', 'n', 'g', 0});
    EXPECT_TRUE(Replies().empty());
    EXPECT_TRUE(keyboards.profileCalls.empty());

    // A client may negotiate again on the same connection, and the new version applies from then
    // on.
    Negotiate(2);
    Send(0, packet::kRequestProfileList);
    Send(0, packet::kRequestLoadProfile, {'G', 'a', 'm', 'i', 'n', 'g', 0});
    Send(0, packet::kRequestSaveProfile, {'N', 'e', 'w', 0});
    // Sent without the closing zero byte, unlike the names above. The name then ends where the
    // body ends.
    Send(0, packet::kRequestDeleteProfile, {'O', 'l', 'd'});
    const auto replies = Replies();
    // One reply for four requests: the list is answered, while load, save and delete are carried
    // out silently.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, EncodeProfileList({"Profile 1", "Gaming"}));
    EXPECT_EQ(keyboards.profileCalls, (std::vector<std::string>{"load Gaming", "save New", "delete Old"}));
}

TEST_F(Connection, GoneControllerIsAnsweredEmptyAndTheListUpdateFollows) {
    Negotiate(3);
    // The fake has controllers 0 and 1, so 7 stands for a keyboard unplugged since the client last
    // asked.
    Send(7, packet::kRequestControllerData, U32(3));
    const auto replies = Replies();
    // The empty data comes first, so a client waiting for that answer is not left waiting. The
    // list update after it tells the client to ask for the controllers again.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].header.id, packet::kRequestControllerData);
    EXPECT_EQ(replies[0].body, EncodeControllerData(Controller{}, 3));
    EXPECT_EQ(replies[1].header.id, packet::kDeviceListUpdated);
    // Operations on it are dropped without harm.
    Send(7, packet::kUpdateZoneLeds, {0x0E, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 1, 1, 1, 0});
    EXPECT_TRUE(keyboards.LedCalls().empty());
}

TEST_F(Connection, ListUpdatesReachOnlyVersionOneAndUp) {
    // Before any negotiation a connection counts as version 0.
    connection.DeviceListUpdated();
    EXPECT_TRUE(Replies().empty()) << "a version 0 client does not know the packet";
    Negotiate(1);
    connection.DeviceListUpdated();
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].header.id, packet::kDeviceListUpdated);
    EXPECT_TRUE(replies[0].body.empty());
}

TEST_F(Connection, ClientNameIsKeptBounded) {
    Send(0, packet::kSetClientName, {'A', 'm', 'b', 'i', 0});
    EXPECT_EQ(connection.ClientName(), "Ambi");
    // There is no closing zero and far more than a name needs. The name is cut to 256 characters,
    // so a client cannot make the server keep a text of any length.
    Send(0, packet::kSetClientName, Bytes(5000, 'x'));
    EXPECT_EQ(connection.ClientName().size(), 256u);
}

} // namespace
} // namespace kivo::sdk
