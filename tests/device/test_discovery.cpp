// Discovery, records, look-ups, receiver queries and the choice of the current handle.
#include "device/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kivo::test {
namespace {

using sim::kSimBluetooth;
using sim::kSimCable;
using sim::kSimReceiver;

class Discovery : public SimFixture {
protected:
    // The record whose handle is the selected one; nullptr when nothing is selected.
    const DeviceRecord* Selected(const std::vector<DeviceRecord>& records) {
        // The handle is fetched once and compared by identity with the caller's copy of the
        // records. The returned pointer points into that vector, so it is valid only while the
        // vector lives unchanged.
        const std::shared_ptr<HidDevice> handle = manager.SelectCurrentHandle();
        for (const DeviceRecord& record : records) {
            // Without the null check, a record with an empty handle would match when nothing is
            // selected.
            if (handle && record.handle == handle)
                return &record;
        }
        return nullptr;
    }
};

TEST_F(Discovery, CatalogueLookups) {
    // A separate manager holds just the entries registered here, so the fixture's catalogue cannot
    // affect the answers.
    DeviceManager local(sim);
    local.RegisterEntry(0x36B0, 0x3001, "", 101, 0);
    local.RegisterEntry(0x36B0, 0x3099, "Special Board", 150, 2);
    // Same ids as the entry before, but unnamed. It was registered second, yet ModelOf gives its
    // 151 rather than 150 and LinkOf its 1 rather than 2.
    local.RegisterEntry(0x36B0, 0x3099, "", 151, 1);
    struct Case {
        const char* name;
        int vid, pid;
        const char* product;
        bool admitted;
    };
    const Case cases[] = {
        {"ids alone", 0x36B0, 0x3001, "anything", true},
        {"named entry, exact name", 0x36B0, 0x3099, "Special Board", true},
        {"unnamed entry with the same ids admits any name", 0x36B0, 0x3099, "Other", true},
        {"unknown product", 0x36B0, 0x3005, "", false},
        {"other vendor", 0x046D, 0x3001, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(local.IsProduct(c.vid, c.pid, c.product), c.admitted);
    }
    // Model and link come from the first entry without a product name.
    EXPECT_EQ(local.ModelOf(0x36B0, 0x3099), 151);
    EXPECT_EQ(local.LinkOf(0x36B0, 0x3099), 1);
    // Unknown ids give 0 for both look-ups. For LinkOf that is also the cable's number, so 0 alone
    // does not prove that the product is known.
    EXPECT_EQ(local.ModelOf(0x36B0, 0x3005), 0);
    EXPECT_EQ(local.LinkOf(0x36B0, 0x3005), 0);

    DeviceManager named(sim);
    named.RegisterEntry(0x36B0, 0x3099, "Special Board", 150, 2);
    EXPECT_FALSE(named.IsProduct(0x36B0, 0x3099, "special board")) << "exact match only";
    // The ids are registered, but only under a product name, so the look-up by ids finds no model.
    EXPECT_EQ(named.ModelOf(0x36B0, 0x3099), 0);
}

TEST_F(Discovery, EnumerationBuildsRecordsForEachLink) {
    // One keyboard plugged three ways gives three records of the same model, one for each link
    // rather than one for each keyboard.
    const int kb = sim->AddKeyboard(101);
    sim->SetBattery(kb, 57, true);
    const std::string cable = sim->Plug(kb, kSimCable);
    const std::string receiver = sim->Plug(kb, kSimReceiver);
    const std::string bluetooth = sim->Plug(kb, kSimBluetooth);
    ASSERT_EQ(manager.RebuildDeviceList(), 3);
    const std::vector<DeviceRecord> records = manager.Records();
    ASSERT_EQ(records.size(), 3u);
    const struct {
        std::string path;
        uint16_t pid;
        int link;
    } expected[] = {{cable, 0x3001, 0}, {receiver, 0x3011, 1}, {bluetooth, 0x3021, 2}};
    // Records come in the order of plugging, and index equals the position in the list.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].index, static_cast<int>(i));
        EXPECT_EQ(records[i].path, expected[i].path);
        EXPECT_EQ(records[i].vendorId, 0x36B0);
        EXPECT_EQ(records[i].productId, expected[i].pid);
        EXPECT_EQ(records[i].link, expected[i].link);
        EXPECT_EQ(records[i].modelId, 101);
        EXPECT_EQ(records[i].online, 1);
        EXPECT_EQ(records[i].battery, 57);
        EXPECT_EQ(records[i].charging, 1);
        EXPECT_EQ(records[i].releaseNumber, 0x120);
        EXPECT_TRUE(records[i].handle);
    }
    const std::vector<int> sleeps = Sleeps();
    // Counts only the 200 ms pauses, so pauses of other lengths during discovery do not matter
    // here.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 200), 3) << "a pause before each open";

    // The cable only gets the battery query: begin, 0x30, end.
    const std::vector<Bytes> sent = sim->Received(cable);
    ASSERT_EQ(sent.size(), 3u);
    // A frame on the wire has 65 bytes: a leading 0x00, then 0xAA, then the command at index 2.
    // Padded fills the rest with zeros, so stray bytes in the tail would fail the comparison.
    EXPECT_EQ(sent[0], Padded({0x00, 0xAA, 0x10, 0x00, 0x00, 0x38}, 65));
    EXPECT_EQ(sent[1], Padded({0x00, 0xAA, 0x30, 0x00, 0x00, 0x38}, 65));
    EXPECT_EQ(sent[2], Padded({0x00, 0xAA, 0x11, 0x00, 0x00, 0x38}, 65));
    // The receiver is asked who is behind it first.
    EXPECT_EQ(sim->Received(receiver).front(), Padded({0x00, 0xAA, 0xD0, 0x00, 0x00, 0x38}, 65));

    int level = 0, charging = 0;
    EXPECT_TRUE(manager.BatteryOf(101, level, charging));
    EXPECT_EQ(level, 57);
    EXPECT_FALSE(manager.BatteryOf(102, level, charging));
    EXPECT_EQ(manager.OnlineOf(101, 1), 1);
    // -1 means that no such record exists, which differs from the 0 of a known keyboard that is
    // offline.
    EXPECT_EQ(manager.OnlineOf(102, 1), -1);
    EXPECT_EQ(manager.PresenceOf(0x36B0, 0x3011, "", 1), 1);
    // Product name and link take part in the match. The same ids give 1 with an empty name on link
    // 1, but -1 with this name or with link 0.
    EXPECT_EQ(manager.PresenceOf(0x36B0, 0x3011, "KIVO K87 Receiver", 1), -1);
    EXPECT_EQ(manager.PresenceOf(0x36B0, 0x3011, "", 0), -1);
}

TEST_F(Discovery, OtherInterfacesAndUnknownProductsAreNotOpened) {
    sim::PlugOptions withBoot;
    // Makes the plug add a second interface beside the vendor one. Just one record may result, and
    // nothing may be written to the other interface.
    withBoot.withKeyboardInterface = true;
    const std::string vendor = PlugNew(102, kSimCable, withBoot);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_EQ(manager.Records()[0].path, vendor);
    for (const sim::SimLinkState& link : sim->Links()) {
        if (!link.vendorInterface) {
            EXPECT_TRUE(sim->Wire(link.node).empty()) << "boot keyboard interface touched";
        }
    }

    std::string bootNode;
    for (const sim::SimLinkState& link : sim->Links()) {
        if (!link.vendorInterface)
            bootNode = link.node;
    }
    EXPECT_TRUE(manager.IsVendorInterface(vendor));
    EXPECT_FALSE(manager.IsVendorInterface(bootNode));
    // A path that was not plugged is answered with false, like the boot interface.
    EXPECT_FALSE(manager.IsVendorInterface("/dev/vhidraw99"));

    // It shares the backend with the plugged keyboard, so the count of 0 comes from the empty
    // catalogue and not from an empty bus.
    DeviceManager empty(sim); // nothing registered: nothing is a product
    empty.SetSleeper([](int) {});
    EXPECT_EQ(empty.RebuildDeviceList(), 0);
}

TEST_F(Discovery, AsleepReceiverIsOfflineAndNotSelected) {
    const std::string node = PlugNew(101, kSimReceiver);
    // Set before the list is built, so discovery itself finds the keyboard offline.
    sim->SetAsleep(keyboards[0], true);
    manager.RebuildDeviceList();
    manager.SetCurrentModel(101);
    const std::vector<DeviceRecord> records = manager.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].online, 0);
    EXPECT_EQ(records[0].modelId, 101) << "the 0xD0 answer still names the keyboard";
    EXPECT_EQ(records[0].battery, 100) << "no battery query while offline";
    // The link is derived from the records even when they are offline, while a handle needs an
    // online one. So link 1 is reported here although no handle can be selected.
    EXPECT_EQ(manager.CurrentLink(), 1);
    EXPECT_EQ(manager.SelectCurrentHandle(), nullptr);
    Bytes data(64, 0);
    // Discovery has already asked the receiver for its status. Without clearing, those frames
    // would break the check that the refused transfer wrote nothing.
    sim->ClearWire();
    EXPECT_FALSE(manager.TransferPages(0x14, data));
    EXPECT_TRUE(sim->Wire(node).empty());
}

TEST_F(Discovery, ReceiverAnsweringProductIdZeroIsAskedWithBegin) {
    const int kb = sim->AddKeyboard(102);
    const std::string node = sim->Plug(kb, kSimReceiver);
    // Makes the receiver's 0xD0 answer carry product id zero, which cannot be looked up. Discovery
    // then sends begin (0x10) as its second frame to learn the ids.
    sim->ReportProductIdZero(node, true);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_EQ(manager.Records()[0].modelId, 102);
    EXPECT_EQ(manager.Records()[0].online, 1);
    const std::vector<Bytes> sent = sim->Received(node);
    // At least two, because more frames may follow the two that matter here.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], Padded({0x00, 0xAA, 0xD0, 0x00, 0x00, 0x38}, 65));
    EXPECT_EQ(sent[1], Padded({0x00, 0xAA, 0x10, 0x00, 0x00, 0x38}, 65));

    ReceiverStatus status;
    auto handle = manager.Records()[0].handle;
    ASSERT_TRUE(manager.QueryReceiverLink(handle.get(), true, status));
    EXPECT_EQ(status.vendorId, 0x36B0);
    // The receiver still reports zero in its 0xD0 answer, so this id must come from the begin
    // exchange.
    EXPECT_EQ(status.productId, 0x3002);
    EXPECT_TRUE(status.online);
    // A null device is refused with false, as it is for the battery query below.
    EXPECT_FALSE(manager.QueryReceiverLink(nullptr, true, status));
    int level = 0, charging = 0;
    EXPECT_FALSE(manager.QueryBattery(nullptr, level, charging));
}

TEST_F(Discovery, UnknownKeyboardBehindReceiverGivesModelZero) {
    const std::string node = PlugNew(101, kSimReceiver);
    // These ids have no catalogue entry. The receiver is still opened and counted, but its record
    // gets model 0.
    sim->SetKeyboardBehindReceiver(node, 0x36B0, 0x7777);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_EQ(manager.Records()[0].modelId, 0);
    manager.SetCurrentModel(101);
    std::vector<DeviceRecord> ofModel;
    // The result tells whether the list holds records at all, not whether one matched. Here it is
    // true with an empty output; after CloseAll it is false.
    EXPECT_TRUE(manager.RecordsOfCurrentModel(ofModel));
    EXPECT_TRUE(ofModel.empty());
    // No record belongs to model 101, so there is no link to report.
    EXPECT_EQ(manager.CurrentLink(), -1);
}

TEST_F(Discovery, LinkAndHandleSelectionOverLinkCombinations) {
    struct Case {
        const char* name;
        bool cable, receiver, receiverAsleep, bluetooth;
        int currentLink;
        int selectedLink; // -1: none
        int pace;
    };
    // CurrentLink prefers cable, then receiver, then Bluetooth, whether or not the receiver is
    // awake. The handle prefers cable, then Bluetooth, then an online receiver. So receiver with
    // Bluetooth reports link 1 but selects link 2. Pace follows the selected handle: 2 for cable
    // or Bluetooth, 6 for the receiver or none.
    const Case cases[] = {
        {"nothing", false, false, false, false, -1, -1, 6},
        {"cable", true, false, false, false, 0, 0, 2},
        {"receiver online", false, true, false, false, 1, 1, 6},
        {"receiver asleep", false, true, true, false, 1, -1, 6},
        {"bluetooth", false, false, false, true, 2, 2, 2},
        {"cable and receiver", true, true, false, false, 0, 0, 2},
        {"receiver and bluetooth", false, true, false, true, 1, 2, 2},
        {"asleep receiver and bluetooth", false, true, true, true, 1, 2, 2},
        {"all three", true, true, false, true, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend and manager for each row keep nodes and records of one case out of the
        // next.
        auto backend = std::make_shared<sim::VirtualHidBackend>();
        backend->SetDefaultLatency(std::chrono::microseconds(0));
        DeviceManager local(backend);
        local.SetSleeper([](int) {});
        // The first element spells out std::pair so that the type of the whole list can be
        // deduced; the plain braces after it could not supply it.
        for (const auto& [pid, link] : {std::pair{0x3001, 0}, {0x3011, 1}, {0x3021, 2}})
            local.RegisterEntry(0x36B0, pid, "", 101, link);
        const int kb = backend->AddKeyboard(101);
        // Receiver first, so list order does not decide the choice.
        if (c.receiver)
            backend->Plug(kb, kSimReceiver);
        if (c.bluetooth)
            backend->Plug(kb, kSimBluetooth);
        if (c.cable)
            backend->Plug(kb, kSimCable);
        // Sleep is set on the keyboard, not on one link. The Bluetooth link of an asleep keyboard
        // is still selected, so sleep counts against the receiver alone.
        backend->SetAsleep(kb, c.receiverAsleep);
        local.RebuildDeviceList();
        local.SetCurrentModel(101);
        EXPECT_EQ(local.CurrentLink(), c.currentLink);
        const std::shared_ptr<HidDevice> handle = local.SelectCurrentHandle();
        // Stays at -1 when no handle is selected, which is what the table expects for such rows.
        int selectedLink = -1;
        for (const DeviceRecord& record : local.Records()) {
            if (handle && record.handle == handle)
                selectedLink = record.link;
        }
        EXPECT_EQ(selectedLink, c.selectedLink);
        EXPECT_EQ(local.Pace(), c.pace);
    }
}

TEST_F(Discovery, CurrentModelZeroTakesAllRecordsAndModelChangeDropsTheHandle) {
    PlugNew(101, kSimBluetooth);
    PlugNew(102, kSimCable);
    manager.RebuildDeviceList();
    std::vector<DeviceRecord> all;
    // No model has been set yet, so the current model is 0 and records of both keyboards match.
    ASSERT_TRUE(manager.RecordsOfCurrentModel(all));
    EXPECT_EQ(all.size(), 2u);
    // The cable belongs to 102 and Bluetooth to 101. With model 0 the link order decides across
    // keyboards, so the cable's 0 wins.
    EXPECT_EQ(manager.CurrentLink(), 0);

    manager.SetCurrentModel(101);
    // One copy serves both selections, because the list is not rebuilt in between and the handles
    // stay the same objects.
    const std::vector<DeviceRecord> records = manager.Records();
    const DeviceRecord* chosen = Selected(records);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->modelId, 101);
    // The handle chosen for 101 must be dropped here. If it were kept, the next selection would
    // still find a record of model 101.
    manager.SetCurrentModel(102);
    chosen = Selected(records);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->modelId, 102);
}

TEST_F(Discovery, CloseAllEmptiesTheListAndStopsTraffic) {
    const std::string node = PlugNew(101, kSimCable);
    // Also clears the wire, so the last check sees just what is written after CloseAll.
    Discover(101);
    manager.CloseAll();
    EXPECT_TRUE(manager.Records().empty());
    std::vector<DeviceRecord> none;
    EXPECT_FALSE(manager.RecordsOfCurrentModel(none));
    // Requests are passed as 64 bytes starting with 0xAA, without the leading 0x00 seen in the
    // 65-byte frames on the wire.
    Bytes payload = Padded({0xAA, 0x10}, 64);
    EXPECT_FALSE(manager.SendRequest(payload));
    EXPECT_TRUE(sim->Wire(node).empty());
}

TEST_F(Discovery, ReceiverSleepAndWakeThroughNotificationPolling) {
    const std::string node = PlugNew(101, kSimReceiver);
    PlugNew(102, kSimCable);
    manager.RebuildDeviceList();
    manager.SetCurrentModel(101);
    // Makes sure that the keyboard starts online, so the 0 checked later is a real change.
    ASSERT_EQ(manager.OnlineOf(101, 1), 1);
    Bytes buffer(65, 0);
    int model = -1;
    EXPECT_FALSE(manager.GetDeviceNotify(buffer, model)) << "nothing waiting";

    // The change of state makes the receiver send a notification, which the next GetDeviceNotify
    // picks up.
    sim->SetAsleep(keyboards[0], true);
    ASSERT_TRUE(manager.GetDeviceNotify(buffer, model));
    EXPECT_EQ(model, 101);
    // The returned report starts at 0xAA, so its indexes are one lower than in the 65-byte frames
    // read back from the wire.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{0xAA, 0xD0}));
    EXPECT_EQ(buffer[13], 0);
    // The notification alone updates the record; the device list is not rebuilt.
    EXPECT_EQ(manager.OnlineOf(101, 1), 0);
    EXPECT_EQ(manager.CurrentLink(), 1);
    EXPECT_EQ(manager.SelectCurrentHandle(), nullptr);

    // Waking with a receiver that names no product: asked again with begin, battery refreshed.
    sim->ReportProductIdZero(node, true);
    sim->SetBattery(keyboards[0], 33, false);
    // Cleared before waking, so sent[0] is the first frame caused by the wake-up.
    sim->ClearWire();
    sim->SetAsleep(keyboards[0], false);
    // Reset so that the 101 below must be written by this call and not left from the previous one.
    model = -1;
    ASSERT_TRUE(manager.GetDeviceNotify(buffer, model));
    EXPECT_EQ(model, 101);
    EXPECT_EQ(manager.OnlineOf(101, 1), 1);
    const std::vector<Bytes> sent = sim->Received(node);
    ASSERT_FALSE(sent.empty());
    // Index 2 holds the command. The first frame is begin, with no 0xD0 query before it, because
    // the notification has already brought the receiver's status.
    EXPECT_EQ(sent[0][2], 0x10);
    const std::vector<DeviceRecord> records = manager.Records();
    // The receiver was plugged first, so its record is at index 0. The value 33 was set after
    // discovery and can only come from a new battery query.
    EXPECT_EQ(records[0].battery, 33);
    EXPECT_NE(manager.SelectCurrentHandle(), nullptr);
}

TEST_F(Discovery, UnknownKeyboardNotificationSetsModelZero) {
    const std::string node = PlugNew(101, kSimReceiver);
    manager.RebuildDeviceList();
    // Changed after discovery, so the record still names model 101 until the notification is read.
    sim->SetKeyboardBehindReceiver(node, 0x1234, 0x5678);
    sim->SendNotification(node);
    Bytes buffer(65, 0);
    int model = -1;
    // An unknown keyboard still counts as a notification: the call returns true, hands out model 0
    // and puts 0 in the record.
    ASSERT_TRUE(manager.GetDeviceNotify(buffer, model));
    EXPECT_EQ(model, 0);
    EXPECT_EQ(manager.Records()[0].modelId, 0);
}

TEST_F(Discovery, PermissionProblemIsToldOncePerNode) {
    const std::string node = PlugNew(101, kSimCable);
    sim->DenyAccess(node, true);
    std::vector<std::string> notices;
    // Installed before the first rebuild, since that is where the notice is raised.
    manager.SetPermissionNotice([&](const std::string& text) { notices.push_back(text); });
    EXPECT_EQ(manager.RebuildDeviceList(), 0);
    EXPECT_EQ(manager.RebuildDeviceList(), 0);
    // Two failed rebuilds give one notice. Its text must name both the node and the rules file, so
    // that the user can act on it.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(node), std::string::npos);
    EXPECT_NE(notices[0].find("70-kivo-hub.rules"), std::string::npos);
    sim->DenyAccess(node, false);
    // The earlier failure does not bar the node: the next rebuild tries it again and opens it.
    EXPECT_EQ(manager.RebuildDeviceList(), 1);
}

TEST_F(Discovery, OpenProblemsFollowTheNodeAndTellEachChange) {
    const std::string node = PlugNew(101, kSimCable);
    int changes = 0;
    // Counts calls, so the checks below can tell a changed problem list from a rebuild that found
    // the same state.
    manager.SetOpenProblemsListener([&] { ++changes; });
    manager.SetPermissionNotice([](const std::string&) {});
    EXPECT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_TRUE(manager.OpenProblems().empty());
    EXPECT_EQ(changes, 0) << "nothing changed";

    sim->DenyAccess(node, true);
    EXPECT_EQ(manager.RebuildDeviceList(), 0);
    ASSERT_EQ(manager.OpenProblems().size(), 1u);
    EXPECT_EQ(manager.OpenProblems()[0].path, node);
    EXPECT_EQ(manager.OpenProblems()[0].fault, OpenFault::Permission);
    // The product name is known even though the node could not be opened.
    EXPECT_FALSE(manager.OpenProblems()[0].product.empty());
    EXPECT_EQ(manager.RebuildDeviceList(), 0);
    EXPECT_EQ(changes, 1) << "the same problem again is no change";

    sim->DenyAccess(node, false);
    EXPECT_EQ(manager.RebuildDeviceList(), 1);
    EXPECT_TRUE(manager.OpenProblems().empty());
    // A problem that goes away is a change too: one call for the denial and one for the recovery.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace kivo::test
