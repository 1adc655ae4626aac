// The firmware model of the virtual keyboard, request by request, with literal bytes.
#include "sim/VirtualKeyboard.h"

#include <gtest/gtest.h>

namespace kivo::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Fills the frame with zeros up to size; a head longer than size is cut to it.
Bytes Padded(Bytes head, size_t size = 64) {
    head.resize(size, 0);
    return head;
}

class Firmware : public ::testing::Test {
protected:
    // The model has to be one that FindModel knows, since its result is dereferenced. Each call
    // starts from the built-in factory data, so keyboards made in different tests share no
    // changes.
    VirtualKeyboard Make(int model) {
        return VirtualKeyboard(*FindModel(model), BuiltInFactoryData(*FindModel(model)));
    }
    // Data bytes of a paged read of `length` bytes at `offset`.
    Bytes Read(VirtualKeyboard& kb, uint8_t command, size_t offset, uint8_t length, size_t payload = 64) {
        // The offset goes out low byte first: 63 * 3 is 189 and becomes BD 00, while 4096 becomes
        // 00 10.
        auto reply =
            kb.Handle(Padded({0xAA, command, uint8_t(offset & 0xFF), uint8_t(offset >> 8), length}), payload);
        EXPECT_TRUE(reply.has_value());
        // The helper returns a value, so it cannot use ASSERT; the failure is recorded above and
        // an empty vector is returned to avoid reading a missing reply.
        if (!reply)
            return {};
        EXPECT_EQ((*reply)[7], 0x55);
        // The result is limited to the room after the 8 header bytes: 56 bytes for a 64-byte
        // payload, 24 for a 32-byte one, whatever length was asked for.
        return Bytes(reply->begin() + 8, reply->begin() + 8 + std::min<size_t>(length, payload - 8));
    }
    // Returns the whole reply, header included, so data begins at index 8, unlike the result of
    // Read. The status is left to the caller. At most 56 data bytes fit; Padded cuts the rest
    // while the length byte still counts them.
    Bytes Write(VirtualKeyboard& kb, uint8_t command, size_t offset, const Bytes& data) {
        Bytes request = {0xAA, command, uint8_t(offset & 0xFF), uint8_t(offset >> 8), uint8_t(data.size()), 0,
                         0,    0};
        request.insert(request.end(), data.begin(), data.end());
        auto reply = kb.Handle(Padded(request), 64);
        EXPECT_TRUE(reply.has_value());
        return reply ? *reply : Bytes{};
    }
};

TEST_F(Firmware, InformationBlockPerModel) {
    struct Case {
        int model;
        // Pairs of index and expected value. Bytes that are not listed are not checked.
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    const Case cases[] = {
        {101,
         {{6, 0x20},
          {7, 0x01},
          {8, 1},
          {13, 16},
          {14, 1},
          {16, 5},
          {17, 4},
          {19, 1},
          {21, 5},
          {22, 4},
          {25, 1},
          {27, 5},
          {28, 4},
          {31, 0},
          {37, 0}}},
        {102,
         {{6, 0x15},
          {7, 0x01},
          {8, 2},
          {19, 1},
          {22, 5},
          {23, 4},
          {24, 1},
          {25, 1},
          {28, 5},
          {29, 4},
          {31, 1},
          {35, 5},
          {36, 4},
          {37, 0}}},
        {103, {{6, 0x10}, {7, 0x01}, {8, 2}, {19, 1}, {22, 4}, {23, 1}, {31, 5}, {37, 1}}},
        {160, {{8, 2}, {25, 0}, {31, 0}, {37, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        VirtualKeyboard kb = Make(c.model);
        // One full page of 56 bytes reaches beyond 37, the highest index in the table.
        const Bytes info = Read(kb, 0x12, 0, 56);
        ASSERT_EQ(info.size(), 56u);
        for (const auto& [index, value] : c.bytes)
            EXPECT_EQ(info[index], value) << "byte " << index;
    }
}

TEST_F(Firmware, RepliesEchoCommandOffsetAndLength) {
    VirtualKeyboard kb = Make(101);
    auto reply = kb.Handle(Padded({0xAA, 0x14, 0x38, 0x00, 0x08}), 64);
    ASSERT_TRUE(reply);
    // The first five bytes come back as sent, two zeros follow, and the status stands at index 7.
    EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 8), (Bytes{0xAA, 0x14, 0x38, 0x00, 0x08, 0, 0, 0x55}));
    EXPECT_EQ(reply->size(), 64u);
    // A wrong first byte gets no reply at all, while a proper frame with an unknown command is
    // answered with status 0x0F. A caller can therefore tell a refusal from silence.
    EXPECT_FALSE(kb.Handle(Padded({0x55, 0x14}), 64)) << "not a frame";
    auto unknown = kb.Handle(Padded({0xAA, 0x77}), 64);
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)[7], 0x0F);
}

TEST_F(Firmware, SettingsBlockWriteThenRead) {
    VirtualKeyboard kb = Make(102);
    const Bytes factory = Read(kb, 0x14, 0, 56);
    EXPECT_EQ(factory[2], 1) << "group A mode";
    // The value is stored low byte first: 0x012C is 300.
    EXPECT_EQ(Bytes(factory.begin() + 46, factory.begin() + 49), (Bytes{0x2C, 0x01, 0x00})) << "300 s";
    // Offset 56 is the last 8 bytes of the 64-byte block, so this write ends exactly on its
    // border. The reply carries the written data back.
    const Bytes reply = Write(kb, 0x15, 56, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 16), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Read(kb, 0x14, 56, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Bytes 60 to 63 are stored and the other four are dropped; the block must not grow.
    Write(kb, 0x15, 60, {9, 9, 9, 9, 9, 9, 9, 9}); // runs past the 64-byte block
    EXPECT_EQ(kb.settings.size(), 64u);
    EXPECT_EQ(kb.settings[63], 9);
}

TEST_F(Firmware, KeyMapsSingleEntryAndDefaults) {
    VirtualKeyboard kb = Make(101);
    // Key code 4 at position 17 on layer 2.
    Write(kb, 0x1F, 0x33, {0x10, 0x00, 0x04});
    // Offset 0x33 is 51, which is position 17 times 3 bytes. 0x1E reads the map that 0x1F writes,
    // while 0x18 and 0x1A read maps that must stay as they were.
    EXPECT_EQ(Read(kb, 0x1E, 0x33, 3), (Bytes{0x10, 0x00, 0x04}));
    EXPECT_EQ(Read(kb, 0x18, 0x33, 3), (Bytes{0x10, 0x00, 0x1E})) << "default map untouched ('1')";
    EXPECT_EQ(Read(kb, 0x1A, 0x33, 3), (Bytes{0x10, 0x00, 0x1E})) << "other layers untouched";
    // Modifiers and Fn as the factory map has them: left Shift at 63, Fn at 81.
    EXPECT_EQ(Read(kb, 0x16, 63 * 3, 3), (Bytes{0x10, 0x02, 0x00}));
    EXPECT_EQ(Read(kb, 0x16, 81 * 3, 3), (Bytes{0x50, 0x02, 0x00}));
    // This table is read by plain byte offset and not in steps of three; 0xFF at offset 87 differs
    // from the running numbers at its start.
    EXPECT_EQ(Read(kb, 0x32, 0, 4), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(Read(kb, 0x32, 87, 1), Bytes{0xFF});

    // The reset takes no data. It must undo the 0x1F write made at the top of the test and be
    // counted once.
    Write(kb, 0x31, 0, {});
    EXPECT_EQ(Read(kb, 0x1E, 0x33, 3), (Bytes{0x10, 0x00, 0x1E})) << "reset restores the factory map";
    EXPECT_EQ(kb.resets, 1);
}

TEST_F(Firmware, KnobPositionsAndEntries) {
    VirtualKeyboard kb = Make(103);
    const Bytes knob = Read(kb, 0x3E, 0, 56);
    EXPECT_EQ(Bytes(knob.begin(), knob.begin() + 4), (Bytes{84, 85, 86, 0}));
    EXPECT_EQ(Read(kb, 0x1A, 84 * 3, 3), (Bytes{0x30, 0xE9, 0x00}));
    VirtualKeyboard plain = Make(101);
    // A model without a knob still answers with status 0x55, so the 0xFF bytes are the only sign
    // that there are no positions.
    EXPECT_EQ(Read(plain, 0x3E, 0, 3), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_F(Firmware, CustomSlotsMatrixAndMacroArea) {
    VirtualKeyboard kb = Make(102);
    Write(kb, 0x27, 3, {0x11, 0x22, 0x33}); // slot 130, LED 1
    EXPECT_EQ(Read(kb, 0x26, 3, 3), (Bytes{0x11, 0x22, 0x33}));
    // The same offset read through 0x22 is still black, so the write reached one slot and not its
    // neighbours.
    EXPECT_EQ(Read(kb, 0x22, 3, 3), (Bytes{0, 0, 0}));
    // Offset 144 is entry 48 at three bytes each, the last entry of the matrix.
    Write(kb, 0x3B, 144, {1, 2, 3});
    EXPECT_EQ(Read(kb, 0x3A, 144, 3), (Bytes{1, 2, 3}));
    Write(kb, 0x2D, 0, {0xAA, 0x55, 0x08, 0x00});
    EXPECT_EQ(Bytes(kb.macroArea.begin(), kb.macroArea.begin() + 4), (Bytes{0xAA, 0x55, 0x08, 0x00}));
    Write(kb, 0x2D, 4096, {1}); // beyond the 16 x 256 area: ignored
    EXPECT_EQ(kb.macroArea.size(), 4096u);
}

TEST_F(Firmware, StreamsBecomeTheLiveColours) {
    VirtualKeyboard kb = Make(102);
    EXPECT_EQ(Read(kb, 0x34, 0, 3), (Bytes{0xFF, 0xFF, 0xFF})) << "factory static white";
    // LED 0 white, LED 1 pure red, LED 29 (second page) pure blue.
    Write(kb, 0x2E, 0, {0xFF, 0xFF, 0x00, 0xF8});
    // Streamed colours take two bytes, low byte first, with 5, 6 and 5 bits for red, green and
    // blue. Offset 58 is therefore LED 29, and 0x001F is full blue. Reading back takes three bytes
    // per LED, so the same LED is found at 29 * 3 = 87.
    Write(kb, 0x2E, 58, {0x1F, 0x00});
    EXPECT_EQ(Read(kb, 0x34, 0, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(Read(kb, 0x36, 87, 3), (Bytes{0x00, 0x00, 0xFF}));
    // A new light setting ends the stream.
    Bytes block = kb.settings;
    block[2] = 0;
    // Assigning the field runs no request handling; it is the 0x15 write below that ends the
    // stream. That write sends only the first 8 bytes, which include the mode at index 2.
    kb.settings = block;
    Write(kb, 0x15, 0, Bytes(block.begin(), block.begin() + 8));
    EXPECT_EQ(Read(kb, 0x34, 0, 3), (Bytes{0, 0, 0})) << "mode 0: lights off";
}

TEST_F(Firmware, MatrixFramesGoToTheLiveBufferAndLeaveThePaintedPictureAlone) {
    VirtualKeyboard kb = Make(102);
    Write(kb, 0x3B, 0, {0x10, 0x20, 0x30});
    Write(kb, 0x3C, 0, {0x00, 0xF8});
    Write(kb, 0x3C, 96, {0x1F, 0x00}); // entry 48, the last
    EXPECT_EQ(Bytes(kb.matrix.begin(), kb.matrix.begin() + 3), (Bytes{0x10, 0x20, 0x30}));
    EXPECT_EQ(Read(kb, 0x3A, 0, 3), (Bytes{0x10, 0x20, 0x30}));
    const Bytes shown = kb.MatrixShown();
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 3), (Bytes{0xFF, 0x00, 0x00}));
    // The streamed entry 48 sits at 96 in two-byte colours and at 144 in the three-byte picture,
    // whose last three bytes it fills.
    EXPECT_EQ(Bytes(shown.begin() + 144, shown.end()), (Bytes{0x00, 0x00, 0xFF}));
    // Writing the picture shows it again; so does a new light setting after a stream.
    const auto firstShown = [&kb] {
        const Bytes now = kb.MatrixShown();
        return Bytes(now.begin(), now.begin() + 3);
    };
    Write(kb, 0x3B, 0, {0x01, 0x02, 0x03});
    EXPECT_EQ(firstShown(), (Bytes{0x01, 0x02, 0x03}));
    Write(kb, 0x3C, 0, {0x00, 0xF8});
    EXPECT_EQ(firstShown(), (Bytes{0xFF, 0x00, 0x00}));
    // The settings are written back unchanged: the write itself ends the stream, not a difference
    // in the values.
    Write(kb, 0x15, 0, Bytes(kb.settings.begin(), kb.settings.begin() + 8));
    EXPECT_EQ(firstShown(), (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(Firmware, CustomSlotModeShowsTheSlot) {
    VirtualKeyboard kb = Make(101);
    // The slot and settings are set directly, with no request in between, so the colour read must
    // work from the current fields. Mode 0xFD selects the custom slots and byte 10 says which one,
    // here index 2.
    kb.customSlots[2][0] = 0x12;
    kb.settings[2] = 0xFD;
    kb.settings[10] = 2;
    EXPECT_EQ(Read(kb, 0x34, 0, 1), Bytes{0x12});
}

TEST_F(Firmware, BatteryTransactionsAndNotices) {
    VirtualKeyboard kb = Make(101);
    kb.battery = 42;
    kb.charging = true;
    EXPECT_EQ(Read(kb, 0x30, 0, 24)[0], 42);
    EXPECT_EQ(Read(kb, 0x30, 0, 24)[1], 1);
    Write(kb, 0x10, 0, {});
    EXPECT_EQ(kb.openTransactions, 1);
    Write(kb, 0x11, 0, {});
    // The second close has nothing to close, and the counter must stop at 0 and not go below it.
    Write(kb, 0x11, 0, {});
    EXPECT_EQ(kb.openTransactions, 0);
    Write(kb, 0x2F, 0, {});
    Write(kb, 0x3D, 0, {});
    // The two notices are counted apart: one of each leaves both counters at 1.
    EXPECT_EQ(kb.streamNotices, 1);
    EXPECT_EQ(kb.effectAnnouncements, 1);
}

TEST_F(Firmware, SmallReportsCarry24DataBytes) {
    VirtualKeyboard kb = Make(101);
    auto reply = kb.Handle(Padded({0xAA, 0x1A, 0x00, 0x00, 0x38}, 32), 32);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 32u);
    // The echoed length is the 56 that was requested, although only 32 - 8 = 24 data bytes fit. A
    // reader has to limit itself by the report size and not by this byte.
    EXPECT_EQ((*reply)[4], 0x38) << "length echoed as asked";
    EXPECT_EQ(Bytes(reply->begin() + 8, reply->begin() + 11), (Bytes{0x10, 0x00, 0x29}));
}

TEST_F(Firmware, AnswersTheLinkQueryForItself) {
    VirtualKeyboard kb = Make(103);
    auto reply = kb.Handle(Padded({0xAA, 0xD0, 0, 0, 0x38}), 64);
    ASSERT_TRUE(reply);
    // The layout matches the receiver's answer: vendor 0x36B0 and product 0x3003, low byte first,
    // then 0x04 for online.
    EXPECT_EQ(Bytes(reply->begin() + 9, reply->begin() + 14), (Bytes{0xB0, 0x36, 0x03, 0x30, 0x04}));
}

} // namespace
} // namespace kivo::sim
