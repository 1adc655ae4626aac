// Information, settings, key-map and reset sequencers on the virtual keyboards: the exact
// reports on the wire and what the keyboard stored.
#include "device/SimFixture.h"
#include "device/protocol/InfoProtocol.h"

#include <gtest/gtest.h>

namespace kivo::protocol {
namespace {

using test::Bytes;

// Each test plugs one keyboard through Connect and then looks at both ends of the exchange: the
// reports logged for its node and the state the virtual keyboard holds afterwards.
class InfoProtocolTest : public test::SimFixture {
protected:
    // Plugging comes first because discovery can only find a keyboard that is already there. The
    // returned node is the key for the wire log in Heads and sim->Received.
    std::string Connect(int model, int link = sim::kSimCable) {
        const std::string node = PlugNew(model, link);
        Discover(model);
        return node;
    }
    // Command, offset and length bytes of every report the program wrote.
    std::vector<Bytes> Heads(const std::string& node) {
        std::vector<Bytes> heads;
        // Byte 0 of a report is the report id, so the slice from 1 to 6 holds 0xAA, the command,
        // the offset (low byte, then high byte) and the length.
        for (const Bytes& report : sim->Received(node))
            heads.push_back(Bytes(report.begin() + 1, report.begin() + 6));
        return heads;
    }
};

TEST_F(InfoProtocolTest, ReadsTheInformationBlockInOneReport) {
    const std::string node = Connect(102);
    DeviceInfo info;
    ASSERT_TRUE(ReadDeviceInfo(manager, InfoVariant::Standard, info));
    EXPECT_EQ(info.layoutVersion, 2);
    EXPECT_EQ(info.firmware, 0x115);
    EXPECT_TRUE(info.matrixPresent);
    // The whole log is compared, so a second report, a retry or traffic left over from discovery
    // would fail here too.
    EXPECT_EQ(Heads(node), (std::vector<Bytes>{{0xAA, 0x12, 0x00, 0x00, 56}}));
}

TEST_F(InfoProtocolTest, ModelKnobReportsNoMatrix) {
    Connect(103);
    DeviceInfo info;
    ASSERT_TRUE(ReadDeviceInfo(manager, InfoVariant::Knob, info));
    EXPECT_FALSE(info.matrixPresent);
    EXPECT_TRUE(info.knobPresent);
    EXPECT_GT(info.groupBBrightnessMax, 0);
}

TEST_F(InfoProtocolTest, ZeroedInformationBlockFails) {
    Connect(101);
    sim->WithKeyboard(keyboards[0],
                      [](sim::VirtualKeyboard& kb) { std::fill(kb.info.begin(), kb.info.end(), 0); });
    DeviceInfo info;
    // The preset 7 shows that a rejected block does not reach the caller's structure.
    info.firmware = 7;
    EXPECT_FALSE(ReadDeviceInfo(manager, InfoVariant::Standard, info));
    EXPECT_EQ(info.firmware, 7);
}

TEST_F(InfoProtocolTest, SettingsReadModifyWriteKeepsOtherBytes) {
    const std::string node = Connect(101);
    SettingsBlock before;
    ASSERT_TRUE(ReadSettings(manager, before));
    // The keyboard gets the whole block back, so everything the options do not cover must come
    // from this read; the untouched copy is the reference for the comparison at the end.
    SettingsBlock block = before;
    SystemOptions options = ReadSystemOptions(block, 1);
    options.gameMode = 1;
    options.sleepSeconds = 600;
    PutSystemOptions(block, 1, options);
    // Drops the reports of the read, so that wire[0] below is the first page of the write.
    sim->ClearWire();
    ASSERT_TRUE(WriteSettings(manager, block));

    const std::vector<Bytes> wire = sim->Received(node);
    ASSERT_EQ(wire.size(), 2u); // 56 + 8 bytes
    EXPECT_EQ(Bytes(wire[0].begin() + 1, wire[0].begin() + 6), (Bytes{0xAA, 0x15, 0x00, 0x00, 56}));
    EXPECT_EQ(Bytes(wire[1].begin() + 1, wire[1].begin() + 6), (Bytes{0xAA, 0x15, 56, 0x00, 8}));
    // Data starts at report byte 9 (id byte first); byte 29 is game mode, 35-37 the sleep time.
    EXPECT_EQ(wire[0][9 + 29], 1);
    // 600 seconds is 0x000258, stored low byte first in three bytes: 58 02 00.
    EXPECT_EQ(wire[0][9 + 35], 0x58);
    EXPECT_EQ(wire[0][9 + 36], 0x02);
    EXPECT_EQ(wire[0][9 + 37], 0x00);
    sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& kb) {
        for (size_t i = 0; i < kSettingsBytes; ++i) {
            // Only the game mode byte and the three sleep bytes may differ from what was read.
            if (i == 29 || (i >= 35 && i <= 37))
                continue;
            EXPECT_EQ(kb.settings[i], before[i]) << "byte " << i;
        }
        EXPECT_EQ(kb.settings[29], 1);
    });
}

TEST_F(InfoProtocolTest, FailedReadLeavesTheOutputAlone) {
    const std::string node = Connect(101);
    sim->RefusePages(node, 6, 0x14);
    SettingsBlock block;
    // The fill makes a partial copy visible: byte 0 would change first if pages were copied out as
    // they arrive.
    block.fill(0x42);
    EXPECT_FALSE(ReadSettings(manager, block));
    EXPECT_EQ(block[0], 0x42);
}

TEST_F(InfoProtocolTest, DefaultMapsLedTableKnobAndBattery) {
    const std::string node = Connect(103);
    std::array<LayerMap, kLayers> maps{};
    ASSERT_TRUE(ReadDefaultMaps(manager, maps));
    std::array<uint8_t, kLedTableBytes> table{};
    ASSERT_TRUE(ReadLedTable(manager, table));
    // Starting from -1 lets an entry that was never filled show up as different from a real
    // position.
    std::array<int, 3> knob{-1, -1, -1};
    ASSERT_TRUE(ReadKnobPositions(manager, knob));
    sim->WithKeyboard(keyboards[0], [&](sim::VirtualKeyboard& kb) {
        for (size_t a = 0; a < 3; ++a)
            EXPECT_EQ(knob[a], kb.Factory().knobPositions[a]);
    });
    // Without this the loop above could pass with -1 on both sides.
    EXPECT_GE(knob[0], 0);
    sim->SetBattery(keyboards[0], 64, true);
    int level = 0, charging = 0;
    ASSERT_TRUE(ReadBatteryLevel(manager, level, charging));
    EXPECT_EQ(level, 64);
    EXPECT_EQ(charging, 1);
    // A level of 0 while not charging is refused as a reading, and the 64 from the previous call
    // must survive.
    sim->SetBattery(keyboards[0], 0, false);
    EXPECT_FALSE(ReadBatteryLevel(manager, level, charging));
    EXPECT_EQ(level, 64);

    std::vector<uint8_t> commands;
    // A read that needs several pages repeats its command, so neighbouring repeats are folded into
    // one entry. The two battery reads at the end also fold into a single 0x30.
    for (const Bytes& head : Heads(node))
        if (commands.empty() || commands.back() != head[1])
            commands.push_back(head[1]);
    EXPECT_EQ(commands, (std::vector<uint8_t>{0x16, 0x17, 0x18, 0x19, 0x32, 0x3E, 0x30}));
    const PositionMaps positions = BuildPositionMaps(maps[0]);
    EXPECT_EQ(positions.codeOfPosition.at(0), 0x29); // Esc first
}

TEST_F(InfoProtocolTest, ResetSendsBeginResetEnd) {
    const std::string node = Connect(101);
    ASSERT_TRUE(ResetToDefaults(manager));
    // Begin and end carry no data length, and the reset command must sit between them; the counter
    // then shows that the keyboard acted on it once.
    EXPECT_EQ(Heads(node),
              (std::vector<Bytes>{{0xAA, 0x10, 0, 0, 0}, {0xAA, 0x31, 0, 0, 56}, {0xAA, 0x11, 0, 0, 0}}));
    sim->WithKeyboard(keyboards[0], [](sim::VirtualKeyboard& kb) { EXPECT_EQ(kb.resets, 1); });
}

} // namespace
} // namespace kivo::protocol
