// The virtual links: enumeration, handles, receiver behaviour and the notifier seam.
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "sim/VirtualHid.h"

#include <gtest/gtest.h>

namespace kivo::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a report as a handle takes it: index 0 is a leading byte before the frame, so each field
// sits one place later than in a reply. The command is at index 2 here and at index 1 in the
// 64-byte answer. reportLength must be at least 6, because index 5 is written.
Bytes Request(uint8_t command, size_t reportLength = 65) {
    Bytes report(reportLength, 0);
    report[1] = 0xAA;
    report[2] = command;
    // 0x38 asks for 56 data bytes, which with the 8 header bytes fill a 64-byte frame.
    report[5] = 0x38;
    return report;
}

class VirtualLinks : public ::testing::Test {
protected:
    // Without simulated latency the short read timeouts below are spent only where no reply is
    // due.
    VirtualLinks() { sim.SetDefaultLatency(std::chrono::microseconds(0)); }
    // Cuts the buffer to what arrived. A timeout and a failed read both come back as an empty
    // vector, so tests that need to see the -1 call Read themselves.
    Bytes ReadOne(HidDevice& device, int timeoutMs = 50) {
        Bytes buffer(65, 0);
        const int n = device.Read(buffer, timeoutMs);
        buffer.resize(n > 0 ? size_t(n) : 0);
        return buffer;
    }
    // A new backend for each test, so links and keyboards do not carry over. Handles opened in a
    // test body are destroyed before it.
    VirtualHidBackend sim;
};

TEST_F(VirtualLinks, EnumeratesEveryLinkWithItsIds) {
    const int kb = sim.AddKeyboard(102);
    PlugOptions boot;
    // This option makes one cable plug show up as two interfaces, which is why three Plug calls
    // give four entries below.
    boot.withKeyboardInterface = true;
    sim.Plug(kb, kSimCable, boot);
    sim.Plug(kb, kSimReceiver);
    sim.Plug(kb, kSimBluetooth);
    const std::vector<HidDeviceInfo> list = sim.Enumerate();
    // The entries are expected in plug order, with the extra interface straight after the cable's
    // own. The size is asserted because the indexing below relies on it.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].productId, 0x3002);
    EXPECT_EQ(list[0].usagePage, 0xFF60);
    EXPECT_EQ(list[0].usage, 0x61);
    // Both cable interfaces carry the same product id, so only the usage page tells the command
    // interface from the boot keyboard.
    EXPECT_EQ(list[1].productId, 0x3002);
    EXPECT_EQ(list[1].usagePage, 0x0001) << "boot keyboard interface";
    EXPECT_EQ(list[2].productId, 0x3012);
    EXPECT_EQ(list[2].productString, "KIVO K80 Matrix Receiver");
    EXPECT_EQ(list[3].productId, 0x3022);
    // An unknown model gives 0, so 0 can serve as the "no keyboard" value; a link the model lacks
    // gives an empty node name in the same way.
    EXPECT_EQ(sim.AddKeyboard(999), 0);
    EXPECT_EQ(sim.Plug(sim.AddKeyboard(160), kSimBluetooth), "") << "model 160 has no Bluetooth";
}

TEST_F(VirtualLinks, ReceiverForwardsNothingWhileAsleepAndNotifiesOnChange) {
    const int kb = sim.AddKeyboard(101);
    const std::string node = sim.Plug(kb, kSimReceiver);
    auto device = sim.Open(node);
    ASSERT_TRUE(device);
    // Write returns the full report length, leading byte included.
    ASSERT_EQ(device->Write(Request(0x10)), 65);
    Bytes reply = ReadOne(*device);
    ASSERT_GE(reply.size(), 13u);
    // The ids are stored low byte first: B0 36 is vendor 0x36B0 and 01 30 is product 0x3001, the
    // keyboard's cable id and not the receiver's own.
    EXPECT_EQ(Bytes(reply.begin() + 9, reply.begin() + 13), (Bytes{0xB0, 0x36, 0x01, 0x30}));

    // No request is written before the next read: the change of state alone makes the receiver
    // send a 0xD0 frame.
    sim.SetAsleep(kb, true);
    reply = ReadOne(*device);
    ASSERT_GE(reply.size(), 14u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{0xAA, 0xD0}));
    EXPECT_EQ(reply[13], 0x00);
    // The write still succeeds, since the receiver takes the report; sleep shows only as a missing
    // reply. The shorter timeout limits the time spent waiting for nothing.
    ASSERT_EQ(device->Write(Request(0x14)), 65);
    EXPECT_TRUE(ReadOne(*device, 20).empty()) << "asleep: no reply";
    ASSERT_EQ(device->Write(Request(0xD0)), 65);
    reply = ReadOne(*device);
    ASSERT_GE(reply.size(), 14u);
    EXPECT_EQ(reply[13], 0x00) << "the receiver itself still answers";

    sim.SetAsleep(kb, false);
    reply = ReadOne(*device);
    ASSERT_GE(reply.size(), 14u);
    // The wake notice has the same layout as the answer to 0xD0: the cable ids at 9 to 12, then
    // the state at 13, where 0x04 is online and 0x00 asleep.
    EXPECT_EQ(Bytes(reply.begin() + 9, reply.begin() + 14), (Bytes{0xB0, 0x36, 0x01, 0x30, 0x04}));
}

TEST_F(VirtualLinks, WireRecordKeepsBothDirections) {
    const int kb = sim.AddKeyboard(101);
    const std::string node = sim.Plug(kb, kSimCable);
    auto device = sim.Open(node);
    ASSERT_EQ(device->Write(Request(0x10)), 65);
    // The reply's content is checked through the wire record, so the returned bytes are dropped
    // here.
    ReadOne(*device);
    const std::vector<WireRecord> wire = sim.Wire(node);
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0].direction, WireRecord::Direction::ToDevice);
    // The outgoing record keeps all 65 bytes as written, while the incoming one is the bare
    // 64-byte frame. That is why the reply's status is found at index 7 with no shift.
    EXPECT_EQ(wire[0].bytes, Request(0x10));
    EXPECT_EQ(wire[1].direction, WireRecord::Direction::FromDevice);
    EXPECT_EQ(wire[1].bytes.size(), 64u);
    EXPECT_EQ(wire[1].bytes[7], 0x55);
}

TEST_F(VirtualLinks, UnpluggedLinkFailsItsHandlesAndCannotBeOpened) {
    const int kb = sim.AddKeyboard(101);
    const std::string node = sim.Plug(kb, kSimCable);
    // Opened before the unplug, so the test holds a handle whose link then disappears.
    auto device = sim.Open(node);
    ASSERT_TRUE(sim.Unplug(node));
    EXPECT_EQ(device->Write(Request(0x10)), -1);
    Bytes buffer(65);
    // Read is called directly because ReadOne would turn this -1 into an empty buffer, just like a
    // timeout.
    EXPECT_EQ(device->Read(buffer, 10), -1);
    std::string error;
    EXPECT_EQ(sim.Open(node, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // Unplug reports whether it removed a link, so a second call for the same node returns false.
    EXPECT_FALSE(sim.Unplug(node));
    EXPECT_TRUE(sim.Enumerate().empty());
}

TEST_F(VirtualLinks, CancelWakesAndFailsTheHandle) {
    const int kb = sim.AddKeyboard(101);
    auto device = sim.Open(sim.Plug(kb, kSimCable));
    // Cancel comes before the read, so its effect has to last until the next Read, which then
    // fails with -1.
    device->Cancel();
    Bytes buffer(65);
    EXPECT_EQ(device->Read(buffer, 1000), -1);
}

TEST_F(VirtualLinks, NotifierReportsArrivalAndRemovalWithCataloguePaths) {
    Catalogue catalogue;
    std::string error;
    // KIVO_DATA_DIR has to be a string literal, since the path is formed by joining adjacent
    // literals.
    ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    auto notifier = sim.CreateNotifier();
    std::vector<DeviceEvent> events;
    // The callback appends to events without a lock, and the size is checked right after Plug and
    // Unplug. Both rely on the events being delivered before those calls return.
    ASSERT_TRUE(notifier->Start([&](const DeviceEvent& event) { events.push_back(event); }));
    // The refused second Start must not replace the first callback; the loop below still expects
    // its events in the vector.
    EXPECT_FALSE(notifier->Start([](const DeviceEvent&) {})) << "already started";
    EXPECT_EQ(notifier->Source(), "virtual");

    struct Case {
        int model, link;
    };
    for (const Case c : {Case{101, kSimCable}, Case{102, kSimReceiver}, Case{103, kSimBluetooth},
                         Case{160, kSimCable}, Case{160, kSimReceiver}}) {
        SCOPED_TRACE(c.model * 10 + c.link);
        // Drops the arrival and removal left by the previous case, so that the counts of 1 and 2
        // below hold in each round.
        events.clear();
        const std::string node = sim.Plug(sim.AddKeyboard(c.model), c.link);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, DeviceEvent::Kind::Arrival);
        EXPECT_EQ(events[0].deviceNode, node);
        // Exactly the catalogue's mode for this model and link matches the path.
        int matches = 0;
        for (const KeyboardRecord& mode : catalogue.modes) {
            // An empty pattern has to be skipped, because find returns 0 for an empty string and
            // the mode would match any path.
            if (!mode.interfacePattern.empty() &&
                events[0].interfacePath.find(mode.interfacePattern) != std::string::npos) {
                ++matches;
                EXPECT_EQ(mode.modelId, c.model);
                EXPECT_EQ(mode.link, c.link);
            }
        }
        // Zero would mean the path is not recognised, and two that it cannot be told apart from
        // another mode.
        EXPECT_EQ(matches, 1);
        ASSERT_TRUE(sim.Unplug(node));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].kind, DeviceEvent::Kind::Removal);
        // The removal repeats the arrival's path, so a listener can pair the two by it.
        EXPECT_EQ(events[1].interfacePath, events[0].interfacePath);
    }

    notifier->Stop();
    // The last case left two events behind; they are cleared so that the check below sees only
    // what comes after Stop.
    events.clear();
    sim.Plug(sim.AddKeyboard(101), kSimCable);
    EXPECT_TRUE(events.empty()) << "nothing after Stop";
    notifier->Stop();
}

// Every link the catalogue ships can be tried on the virtual family, and over each of them the
// keyboard answers the program's command table: the reply echoes command, offset and length
// with status 0x55, and what it reads is the keyboard's own state, not the link's.
TEST_F(VirtualLinks, EveryShippedLinkAnswersTheCommandTable) {
    Catalogue catalogue;
    std::string error;
    ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    // With an empty catalogue the loop would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(catalogue.modes.empty());
    // Reads and writes of every data area, the transaction and stream notices, battery and the
    // two frames; the reset last, since it puts the written areas back.
    const uint8_t commands[] = {0x10, 0x12, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
                                0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x2A, 0x2B, 0x2D, 0x2E, 0x2F, 0x30,
                                0x32, 0x34, 0x36, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x11, 0x31};
    for (const KeyboardRecord& mode : catalogue.modes) {
        SCOPED_TRACE("model " + std::to_string(mode.modelId) + " link " + std::to_string(mode.link));
        // A separate backend for each mode keeps the device list at one entry, so list[0] is the
        // link under test, and data written over one link cannot reach the next.
        VirtualHidBackend family;
        family.SetDefaultLatency(std::chrono::microseconds(0));
        const int kb = family.AddKeyboard(mode.modelId);
        ASSERT_NE(kb, 0) << "model missing from the virtual family";
        const std::string node = family.Plug(kb, mode.link);
        ASSERT_FALSE(node.empty()) << "link missing from the virtual model";
        const std::vector<HidDeviceInfo> list = family.Enumerate();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].vendorId, mode.vendorId);
        EXPECT_EQ(list[0].productId, mode.productId);
        auto device = family.Open(node);
        ASSERT_TRUE(device);

        for (uint8_t command : commands) {
            SCOPED_TRACE(int(command));
            // Offset and data stay zero, so the write commands in the table store zeros at the
            // start of their areas.
            Bytes request = Request(command);
            request[5] = 24; // fits every area
            ASSERT_EQ(device->Write(request), 65);
            const Bytes reply = ReadOne(*device);
            ASSERT_EQ(reply.size(), 64u);
            // The echo is shifted by one against the request: request[2] returns as reply[1], and
            // the length in request[5] as reply[4].
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{0xAA, command, 0x00, 0x00, 24}));
            EXPECT_EQ(reply[7], 0x55);
            if (command == 0x10 && mode.link == kSimReceiver) {
                // The receiver names the keyboard it talks to by its cable ids.
                const KeyboardRecord* cable = nullptr;
                for (const KeyboardRecord& other : catalogue.modes)
                    if (other.modelId == mode.modelId && other.link == kSimCable)
                        cable = &other;
                // A receiver mode needs a cable mode of the same model in the catalogue, or there
                // are no ids to compare with.
                ASSERT_NE(cable, nullptr);
                EXPECT_EQ(
                    Bytes(reply.begin() + 9, reply.begin() + 13),
                    (Bytes{0xB0, 0x36, uint8_t(cable->productId & 0xFF), uint8_t(cable->productId >> 8)}));
            }
            if (command == 0x12) {
                // Only 24 bytes were asked for, so the start of the block is compared with reply
                // bytes 8 to 31.
                const Bytes info = BuildInfoBlock(*FindModel(mode.modelId));
                EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 32),
                          Bytes(info.begin(), info.begin() + 24));
            }
        }
        // Sent over each link and not just the receiver; a cable or Bluetooth link has to report
        // the online state too.
        ASSERT_EQ(device->Write(Request(0xD0)), 65);
        const Bytes status = ReadOne(*device);
        ASSERT_GE(status.size(), 14u);
        EXPECT_EQ(status[13], 4) << "online";
    }
}

// The program names keys by the code the default layer-0 entry gives; the keyboard must agree
// with the layout file on every key's position and LED.
TEST_F(VirtualLinks, FactoryDataAgreesWithTheShippedLayouts) {
    Catalogue catalogue;
    std::string error;
    ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    for (const KeyboardRecord& keyboard : catalogue.keyboards) {
        SCOPED_TRACE(keyboard.modelId);
        KeyboardLayout layout;
        // The layout file is found through the catalogue's layoutName, so a wrong name there fails
        // here as well.
        ASSERT_TRUE(LoadLayout(std::string(KIVO_DATA_DIR) + "/layouts/" + keyboard.layoutName + ".xml",
                               layout, &error));
        const int kb = sim.AddKeyboard(keyboard.modelId);
        ASSERT_NE(kb, 0);
        sim.WithKeyboard(kb, [&](VirtualKeyboard& firmware) {
            const FactoryData& factory = firmware.Factory();
            for (const LayoutKey& key : layout.keys) {
                SCOPED_TRACE(key.name);
                // A map entry is three bytes long, so key index 81 starts at byte 243 of the
                // layer.
                const uint8_t* entry = &factory.keyMaps[0][key.keyIndex * 3];
                int code = 0;
                // The bit test is true for exactly one modifier bit, whose position is added to
                // 224: 0x02 has bit 1 set and gives 225. With no bit or several bits set, the code
                // is taken from the third byte. An entry that fits no branch leaves code at 0.
                if (entry[0] == 0x10 && entry[1] != 0 && (entry[1] & (entry[1] - 1)) == 0)
                    code = 224 + __builtin_ctz(entry[1]);
                else if (entry[0] == 0x10)
                    code = entry[2];
                else if (entry[0] == 0x50 && entry[1] == 0x02)
                    code = 240;
                else if (entry[0] == 0x30)
                    code = 255; // the knob's first action
                EXPECT_EQ(code, key.code);
                EXPECT_EQ(factory.ledTable[key.keyIndex], key.lightIndex);
            }
        });
    }
    // The knob of model 103 sits at key-map positions 14, 15 and 16.
    const int knob = sim.AddKeyboard(103);
    auto device = sim.Open(sim.Plug(knob, kSimCable));
    ASSERT_EQ(device->Write(Request(0x3E)), 65);
    const Bytes reply = ReadOne(*device);
    ASSERT_GE(reply.size(), 12u);
    EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 12), (Bytes{14, 15, 16, 0}));
}

} // namespace
} // namespace kivo::sim
