// Discovery, the wire bytes, arrival and removal and the receiver's notifications through the
// real kernel HID stack: hidapi on /dev/hidrawN made by uhid.
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/KeyMapCodec.h"
#include "kernel/KernelFixture.h"
#include "platform/DeviceNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

namespace kivo::test {
namespace {

// Maps a node to its sysfs entry by its last path component: "/dev/hidraw3" reads
// /sys/class/hidraw/hidraw3/device/report_descriptor. A file that cannot be opened gives an empty
// result.
Bytes SysfsDescriptor(const std::string& node) {
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/class/hidraw/" + name + "/device/report_descriptor", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using KernelDiscovery = KernelFixture;

// Follows each device through three views that have to agree: hidapi's enumeration, the kernel's
// descriptor in sysfs and the manager's record.
TEST_F(KernelDiscovery, OpensTheVendorInterfaceWithTheDescriptorsReportLengths) {
    struct Case {
        const char* name;
        int model, link;
        size_t payload;
        const char* pattern; // the catalogue's hid_interface
    };
    // The rows vary link, payload and bus. Cable and receiver patterns start with 0003 (USB), the
    // Bluetooth one with 0005.
    const Case cases[] = {
        {"cable, 64-byte reports", 101, 0, 64, "0003:36B0:3001"},
        {"receiver, 64-byte reports", 102, 1, 64, "0003:36B0:3012"},
        {"cable, 32-byte reports", 103, 0, 32, "0003:36B0:3003"},
        {"Bluetooth LE", 101, 2, 64, "0005:36B0:3021"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real keyboard shows its boot-keyboard interface too, with the same ids.
        UhidPlug keys;
        keys.interface = UhidPlug::Interface::BootKeyboard;
        UhidPlug vendor;
        vendor.payload = c.payload;
        const int bootDevice = PlugNew(c.model, c.link, keys);
        const int device = PlugNew(c.model, c.link, vendor);
        ASSERT_GT(device, 0);
        const auto [vendorId, productId] = idsOfDevice.at(device);

        int seen = 0;
        // Other hidraw devices on the system are skipped by their ids, so the count covers just
        // the pair plugged above.
        for (const HidDeviceInfo& info : backend->Enumerate()) {
            if (info.vendorId != vendorId || info.productId != productId)
                continue;
            ++seen;
            EXPECT_EQ(info.path.rfind("/dev/hidraw", 0), 0u) << info.path;
            EXPECT_EQ(info.interfaceNumber, -1) << "uhid devices have no USB interface";
            EXPECT_TRUE((info.usagePage == 0xFF60 && info.usage == 0x61) ||
                        (info.usagePage == 0x0001 && info.usage == 0x0006))
                << std::hex << info.usagePage << "/" << info.usage;
        }
        // Both interfaces are enumerated; the manager has to pick out the vendor one further down.
        EXPECT_EQ(seen, 2);

        const std::string node = NodeOfDevice(device);
        EXPECT_NE(InterfacePathOfNode(node).find(c.pattern), std::string::npos) << InterfacePathOfNode(node);
        size_t in = 0, out = 0;
        ASSERT_TRUE(ReportLengthsFromDescriptor(SysfsDescriptor(node), 0xFF60, 0x61, in, out));
        // The parsed lengths include the report id byte although the descriptor declares no ids:
        // 64 gives 65, and 32 gives 33.
        EXPECT_EQ(in, c.payload + 1);
        EXPECT_EQ(out, c.payload + 1);

        ASSERT_EQ(manager.RebuildDeviceList(), 1) << "only the vendor interface is a record";
        const DeviceRecord record = manager.Records().at(0);
        EXPECT_EQ(record.path, node);
        EXPECT_EQ(record.modelId, c.model);
        EXPECT_EQ(record.link, c.link);
        EXPECT_EQ(record.handle->InputReportLength(), c.payload + 1);
        EXPECT_EQ(record.handle->OutputReportLength(), c.payload + 1);
        manager.CloseAll();
        EXPECT_TRUE(bridge->Unplug(device));
        EXPECT_TRUE(bridge->Unplug(bootDevice));
        // Removal is waited for because the next case expects exactly one record, which a node
        // still present could upset.
        EXPECT_TRUE(WaitUntil([&] { return NodeOf(*backend, vendorId, productId).empty(); }));
    }
}

using KernelWire = KernelFixture;

// The same exchanges as on the virtual backend, with the same literal bytes, now through
// hidraw and uhid.
TEST_F(KernelWire, InformationReadAndSettingsWriteCarryTheVirtualBackendsBytes) {
    // Checks the bytes as the keyboard's side received them, so a change made anywhere between the
    // protocol code and the virtual link would show.
    const int device = PlugNew(101, 0);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    manager.SetCurrentModel(101);
    const std::string node = bridge->SimNode(device);
    // Drops the traffic of discovery, so that the single report expected below belongs to
    // ReadDeviceInfo.
    bridge->Sim().ClearWire();

    protocol::DeviceInfo info;
    ASSERT_TRUE(protocol::ReadDeviceInfo(manager, protocol::InfoVariant::Standard, info));
    EXPECT_EQ(info.layoutVersion, 1);
    std::vector<Bytes> wire = bridge->Received(device);
    ASSERT_EQ(wire.size(), 1u);
    ASSERT_EQ(wire[0].size(), 65u) << "the id byte and 64 bytes reach the keyboard";
    // After the id byte come 0xAA, the command 0x12, a start of 0 and a count of 56. A 65-byte
    // report less the id byte and an 8-byte header leaves those 56 data bytes.
    EXPECT_EQ(Bytes(wire[0].begin(), wire[0].begin() + 6), (Bytes{0x00, 0xAA, 0x12, 0x00, 0x00, 56}));

    protocol::SettingsBlock before;
    ASSERT_TRUE(protocol::ReadSettings(manager, before));
    // A copy, so that `before` keeps the original settings for the comparison at the end.
    protocol::SettingsBlock block = before;
    protocol::SystemOptions options = protocol::ReadSystemOptions(block, 1);
    options.gameMode = 1;
    options.sleepSeconds = 600;
    protocol::PutSystemOptions(block, 1, options);
    // Cleared again, as ReadSettings has put its own requests on the wire.
    bridge->Sim().ClearWire();
    ASSERT_TRUE(protocol::WriteSettings(manager, block));
    wire = bridge->Received(device);
    ASSERT_EQ(wire.size(), 2u); // 56 + 8 bytes
    // The 64 settings bytes do not fit one report: the first page starts at 0 with 56 bytes, the
    // second at 56 with the remaining 8.
    EXPECT_EQ(Bytes(wire[0].begin() + 1, wire[0].begin() + 6), (Bytes{0xAA, 0x15, 0x00, 0x00, 56}));
    EXPECT_EQ(Bytes(wire[1].begin() + 1, wire[1].begin() + 6), (Bytes{0xAA, 0x15, 56, 0x00, 8}));
    // Data starts at index 9, after the id byte and the 8-byte header, so settings byte 29 (game
    // mode) is at index 38.
    EXPECT_EQ(wire[0][9 + 29], 1);
    // 600 seconds is 0x000258, sent lowest byte first as 58 02 00 in settings bytes 35 to 37.
    EXPECT_EQ(wire[0][9 + 35], 0x58);
    EXPECT_EQ(wire[0][9 + 36], 0x02);
    EXPECT_EQ(wire[0][9 + 37], 0x00);
    bridge->Sim().WithKeyboard(keyboards.back(), [&](sim::VirtualKeyboard& kb) {
        // The write sends the whole block, so each byte outside the two changed options must come
        // back as it was read.
        for (size_t i = 0; i < protocol::kSettingsBytes; ++i) {
            if (i == 29 || (i >= 35 && i <= 37))
                continue;
            EXPECT_EQ(kb.settings[i], before[i]) << "byte " << i;
        }
        EXPECT_EQ(kb.settings[29], 1);
    });
}

// The same settings read as with 64-byte reports, but each request must now be 33 bytes long: the
// id byte and 32 of payload.
TEST_F(KernelWire, ThirtyTwoByteReportsCarryPagesOfTheirSize) {
    UhidPlug small;
    small.payload = 32;
    const int device = PlugNew(101, 0, small);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    manager.SetCurrentModel(101);
    bridge->Sim().ClearWire();
    protocol::SettingsBlock block;
    ASSERT_TRUE(protocol::ReadSettings(manager, block));
    const std::vector<Bytes> wire = bridge->Received(device);
    ASSERT_FALSE(wire.empty());
    for (const Bytes& report : wire)
        EXPECT_EQ(report.size(), 33u);
    // The block was put together from several replies; comparing it with the model's own settings
    // would expose a page placed at the wrong offset.
    bridge->Sim().WithKeyboard(keyboards.back(), [&](sim::VirtualKeyboard& kb) {
        EXPECT_TRUE(std::equal(block.begin(), block.end(), kb.settings.begin()));
    });
}

using KernelPlugging = KernelFixture;

// The notifier the program makes: udev's events while the daemon runs, the kernel's without it.
TEST_F(KernelPlugging, NotifierReportsArrivalAndRemovalWithTheCataloguePattern) {
    struct Case {
        const char* name;
        // A factory rather than a notifier, so each one is created only when its case runs.
        std::function<std::unique_ptr<DeviceNotifier>()> make;
        std::string source;
    };
    const Case cases[] = {
        {"the program's notifier", [&] { return CreateDeviceNotifier(*backend); },
         UdevRuns() ? "udev" : "kernel"},
        {"the polling fallback", [&] { return CreatePollingNotifier(*backend, 50); }, "poll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex lock;
        std::vector<DeviceEvent> events;
        std::unique_ptr<DeviceNotifier> notifier = c.make();
        EXPECT_EQ(notifier->Source(), c.source);
        // Started before the device is plugged, so that the plug arrives as an event.
        ASSERT_TRUE(notifier->Start([&](const DeviceEvent& event) {
            std::lock_guard guard(lock);
            events.push_back(event);
        }));
        // Takes the lock because the callback may be adding an event while this thread waits.
        auto count = [&] {
            std::lock_guard guard(lock);
            return events.size();
        };
        const int device = PlugNew(101, 0);
        ASSERT_TRUE(WaitUntil([&] { return count() >= 1; }));
        const std::string node = NodeOfDevice(device);
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(events[0].kind, DeviceEvent::Kind::Arrival);
            EXPECT_EQ(events[0].deviceNode, node);
            EXPECT_NE(events[0].interfacePath.find("0003:36B0:3001"), std::string::npos)
                << events[0].interfacePath;
        }
        // The node an arrival names must be one the manager accepts, as boot keyboard nodes turn
        // up in the same way.
        EXPECT_TRUE(manager.IsVendorInterface(node));
        ASSERT_TRUE(bridge->Unplug(device));
        ASSERT_TRUE(WaitUntil([&] { return count() >= 2; }));
        // After Stop the list is read without the lock; the exact size then also rules out
        // duplicate events.
        notifier->Stop();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].kind, DeviceEvent::Kind::Removal);
        // Equal paths let a listener match a removal to the arrival it ends.
        EXPECT_EQ(events[1].interfacePath, events[0].interfacePath);
    }
}

// The program runs as the logged-in user, not as root: the events reach it all the same.
TEST_F(KernelPlugging, AnOrdinaryUserHearsArrivalAndRemoval) {
    // The source is checked along with the events, so a quiet switch to polling would fail the
    // test as well.
    const std::string expected = UdevRuns() ? "udev" : "kernel";
    const std::string seen = RunAsWhile(
        65534, 65534,
        [&](const std::function<void()>& ready) {
            // The lock and the text live inside this function, which runs as the ordinary user;
            // only the returned string carries the result out.
            std::mutex lock;
            std::string heard;
            std::unique_ptr<DeviceNotifier> notifier = CreateDeviceNotifier(*backend);
            const std::string source = notifier->Source();
            if (!notifier->Start([&](const DeviceEvent& event) {
                    std::lock_guard guard(lock);
                    const bool ours = event.interfacePath.find("0003:36B0:3001") != std::string::npos;
                    heard += event.kind == DeviceEvent::Kind::Arrival ? " arrival" : " removal";
                    // A device with another path is marked instead of ignored, which makes the
                    // final comparison fail.
                    heard += ours ? "" : "(other)";
                })) {
                // Signalled on failure too, so that the side waiting for it is not held up.
                ready();
                return std::string("cannot start");
            }
            // Signalled only once the notifier listens; a plug made earlier could be missed.
            ready();
            (void)WaitUntil(
                [&] {
                    std::lock_guard guard(lock);
                    // " arrival" and " removal" have 8 characters each, so 16 means both were
                    // heard.
                    return heard.size() >= 16;
                },
                10000);
            notifier->Stop();
            return source + heard;
        },
        [&] {
            const int device = PlugNew(101, 0);
            EXPECT_TRUE(bridge->Unplug(device));
        });
    EXPECT_EQ(seen, expected + " arrival removal");
}

// The kernel hands a re-plugged keyboard the node it just freed: between two polls the node is
// the same and only its sysfs path (the HID device's sequence number) tells the devices apart.
TEST_F(KernelPlugging, PollingSeesAQuickRePlugOnTheSameNode) {
    // Shows that the notifier compares more than node names: with the node unchanged, a comparison
    // by name alone would see nothing happen.
    std::mutex lock;
    std::vector<DeviceEvent> events;
    // A long interval of 400 leaves room for the unplug and the new plug to fall between two
    // polls.
    std::unique_ptr<DeviceNotifier> notifier = CreatePollingNotifier(*backend, 400);
    int device = PlugNew(101, 0);
    const std::string node = NodeOfDevice(device);
    // Taken while the first device is present, as its sysfs entry goes away with it.
    const std::string firstPath = InterfacePathOfNode(node);
    ASSERT_TRUE(notifier->Start([&](const DeviceEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(event);
    }));
    ASSERT_TRUE(bridge->Unplug(device));
    device = PlugAgain(keyboards.back(), 0);
    // A precondition of the case: on a different node the change would be visible from the name
    // alone.
    ASSERT_EQ(NodeOfDevice(device), node) << "the kernel reuses the node";
    const std::string secondPath = InterfacePathOfNode(node);
    ASSERT_NE(secondPath, firstPath);
    // A poll that meets the device half made may add a pair in between; the first and the
    // last event are what the program acts on.
    EXPECT_TRUE(WaitUntil([&] {
        // Waits for the new device's path instead of a number of events, because the number can
        // vary.
        std::lock_guard guard(lock);
        return !events.empty() && events.back().interfacePath == secondPath;
    }));
    notifier->Stop();
    ASSERT_GE(events.size(), 2u);
    // The old device has to be reported gone before the new one is reported, each under its own
    // path.
    EXPECT_EQ(events.front().kind, DeviceEvent::Kind::Removal);
    EXPECT_EQ(events.front().interfacePath, firstPath);
    EXPECT_EQ(events.back().kind, DeviceEvent::Kind::Arrival);
    EXPECT_EQ(events.back().interfacePath, secondPath);
    EXPECT_EQ(events.back().deviceNode, node);
}

TEST_F(KernelPlugging, UnplugMidTransferFailsItAndARePlugRecovers) {
    int device = PlugNew(101, 0);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    manager.SetCurrentModel(101);
    bridge->Sim().ClearWire();
    std::mutex lock;
    std::vector<DeviceEvent::Kind> events;
    std::unique_ptr<DeviceNotifier> notifier = CreateDeviceNotifier(*backend);
    ASSERT_TRUE(notifier->Start([&](const DeviceEvent& event) {
        std::lock_guard guard(lock);
        events.push_back(event.kind);
    }));
    // Returns a copy made under the lock, so the comparisons below work on a list that cannot
    // change meanwhile.
    auto heard = [&] {
        std::lock_guard guard(lock);
        return events;
    };

    // A whole-layer write is seven pages. After the second the keyboard stops answering, so
    // the cable goes while the program waits for a reply.
    const std::string node = bridge->SimNode(device);
    bridge->Sim().DelayFaults(node, 2);
    bridge->Sim().DropReplies(node, 1000);
    protocol::LayerMap map{};
    // -1 means still running, 0 that the write failed and 1 that it succeeded.
    std::atomic<int> result{-1};
    // The write blocks while it waits for a reply, so it runs on its own thread and leaves this
    // one free to pull the cable.
    std::thread transfer([&] { result = protocol::WriteLayerMap(manager, 1, map) ? 1 : 0; });
    // Three reports received means two pages were answered and the third is waiting, the moment at
    // which to unplug.
    const bool started = WaitUntil([&] { return bridge->Received(device).size() >= 3; });
    ASSERT_TRUE(bridge->Unplug(device));
    transfer.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(result.load(), 0) << "a write to a removed node must fail, not succeed";
    // The whole list is compared, so a duplicate removal or an early arrival fails too.
    EXPECT_TRUE(WaitUntil([&] { return heard() == std::vector{DeviceEvent::Kind::Removal}; }));

    // The dead handle reads as an error, not as a time-out the program would retry forever.
    const std::shared_ptr<HidDevice> handle = manager.Records().at(0).handle;
    Bytes buffer(65, 0);
    EXPECT_EQ(handle->Read(buffer, 10), -1);
    EXPECT_EQ(handle->Write(Bytes(65, 0)), -1);

    ASSERT_GT(PlugAgain(keyboards.back(), 0), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return heard() == std::vector{DeviceEvent::Kind::Removal, DeviceEvent::Kind::Arrival};
    }));
    notifier->Stop();
    // Discovery must replace the dead record with the new one: a count of 2 would mean that the
    // old one was kept.
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    manager.SetCurrentModel(101);
    protocol::DeviceInfo info;
    // A complete exchange shows that the new handle works, not merely that the node was found.
    EXPECT_TRUE(protocol::ReadDeviceInfo(manager, protocol::InfoVariant::Standard, info));
}

// Changes the keyboard's state behind a receiver that stays plugged in, and checks what the
// manager makes of each notification.
TEST_F(KernelPlugging, ReceiverSleepAndWakeAreNotified) {
    PlugNew(101, 1);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    // The starting state is asserted so that the later 0 is known to be a change.
    ASSERT_EQ(manager.OnlineOf(101, 1), 1);

    Bytes buffer(65, 0);
    int model = -1;
    // A reply that came after its exchange gave up may be read first; the notification follows.
    auto notified = [&] {
        // The buffer is looked at only after a successful read. Any other report gives false, and
        // WaitUntil tries again with the next one.
        return manager.GetDeviceNotify(buffer, model) && buffer[1] == 0xD0;
    };
    bridge->SetAsleep(keyboards.back(), true);
    ASSERT_TRUE(WaitUntil(notified));
    // The buffer starts at 0xAA without a leading id byte, unlike the reports from Received, where
    // 0xAA is at index 1.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{0xAA, 0xD0}));
    EXPECT_EQ(buffer[13], 0);
    EXPECT_EQ(model, 101);
    // No rebuild happens in between: reading the notification is what updates the online state.
    EXPECT_EQ(manager.OnlineOf(101, 1), 0);
    // The only keyboard is asleep, so there is no handle to offer, although its receiver is still
    // connected.
    EXPECT_EQ(manager.SelectCurrentHandle(), nullptr);

    bridge->SetAsleep(keyboards.back(), false);
    ASSERT_TRUE(WaitUntil(notified));
    EXPECT_EQ(model, 101);
    EXPECT_EQ(manager.OnlineOf(101, 1), 1);
    // Waking restores the choice without a new discovery.
    EXPECT_NE(manager.SelectCurrentHandle(), nullptr);
}

} // namespace
} // namespace kivo::test
