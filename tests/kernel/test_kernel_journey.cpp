// A keyboard owner's first minute on the real stack: the program finds the keyboard on
// /dev/hidraw, reads everything it shows, and applies a changed profile.
#include "core/DeviceData.h"
#include "core/DeviceDataFixture.h"
#include "kernel/KernelFixture.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// Joins the device manager and bridge of the kernel fixture to a DeviceData with a recording view,
// so a test can plug a keyboard, read it, apply a profile and then compare the bytes that arrived
// on the other side. The database is a process-wide instance, so the destructor closes it before
// the next case opens its own.
class KernelJourney : public KernelFixture {
protected:
    KernelJourney() : data(context, manager, view) {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(PrepareDataFolder(nullptr));
    }
    ~KernelJourney() override { (void)KeyboardDB::Instance().Close(); }

    // Command bytes of the reports the keyboard received, one per exchange.
    std::vector<int> Commands(int device) {
        // Neighbouring repeats collapse, so a command sent in several reports in a row counts
        // once: 12 12 12 14 becomes 12 14. A command that comes back later is listed again. Each
        // report must hold at least three bytes.
        std::vector<int> commands;
        for (const Bytes& report : bridge->Received(device))
            if (commands.empty() || commands.back() != report[2])
                commands.push_back(report[2]);
        return commands;
    }

    // Members are built in the order declared and data is built from context and view, so it has
    // to stay below them.
    AppContext context;
    RecordingView view;
    DeviceData data;
};

struct JourneyCase {
    const char* name;
    int link;
    size_t payload;
};

class KernelJourneyOn : public KernelJourney, public ::testing::WithParamInterface<JourneyCase> {};

TEST_P(KernelJourneyOn, ConnectsReadsTheKeyboardAndAppliesAProfile) {
    const JourneyCase& c = GetParam();
    UhidPlug options;
    options.payload = c.payload;
    const int device = PlugNew(101, c.link, options);
    ASSERT_EQ(manager.RebuildDeviceList(), 1);
    // rfind with start 0 can match at the front alone, which makes this a prefix test.
    ASSERT_EQ(manager.Records().at(0).path.rfind("/dev/hidraw", 0), 0u);
    manager.SetCurrentModel(101);
    KeyboardDB& db = KeyboardDB::Instance();
    // Each case gets its own database, such as kernel-journey-0-64, and a leftover from an earlier
    // run is deleted before opening. The profile numbers 1 to 3 expected below rely on that empty
    // start.
    const std::string name =
        std::string("kernel-journey-") + std::to_string(c.link) + "-" + std::to_string(c.payload);
    (void)db.DeleteDatabaseFile(name);
    ASSERT_TRUE(db.OpenForDevice(name));
    for (int n = 1; n <= 3; ++n) {
        ProfileRecord record;
        record.name = "Profile " + std::to_string(n);
        EXPECT_EQ(db.AddProfile(record), n);
        db.InsertDefaultConfig(n);
    }
    (void)db.SetActiveProfile(1);
    context.currentProfile = 1;
    // Set on the keyboard's side before the read: the read is expected to store it as game_mode of
    // profile 1, and the later apply must leave it at 1.
    bridge->Sim().WithKeyboard(keyboards.back(), [](sim::VirtualKeyboard& kb) { kb.settings[29] = 1; });
    // Clears the traffic of finding the keyboard, so the list below starts with the read itself.
    bridge->Sim().ClearWire();

    ASSERT_TRUE(data.ReadDeviceData());
    // The whole sequence is compared, so an added, dropped or reordered command fails here.
    EXPECT_EQ(Commands(device), (std::vector<int>{0x10, 0x12, 0x14, 0x30, 0x16, 0x17, 0x18, 0x19, 0x32, 0x36,
                                                  0x1A, 0x1C, 0x1E, 0x20, 0x11}));
    EXPECT_EQ(data.Snapshot().info.layoutVersion, 1);
    EXPECT_EQ(view.labels.at(0), "Firmware version: v1.20");
    std::string gameMode;
    ASSERT_TRUE(ConfigStore().GetConfigValue(1, "game_mode", gameMode));
    EXPECT_EQ(gameMode, "1");

    // Layer 2: the A key types B.
    KeyAssignmentRecord record;
    ASSERT_TRUE(db.GetKeyAssignment(1, 2, 4, record));
    // These three values should reach the keyboard as the bytes 10 00 05 checked below.
    record.macro_type = 2;
    record.macro_value = 5;
    record.macro_value2 = 0;
    db.UpdateKeyAssignment(record);
    const int positionOfA = data.Snapshot().positionOfCode.at(4);
    bridge->Sim().ClearWire();
    data.ApplyProfile();
    EXPECT_EQ(Commands(device),
              (std::vector<int>{0x10, 0x14, 0x15, 0x11, 0x10, 0x1B, 0x1D, 0x1F, 0x21, 0x11}));
    bridge->Sim().WithKeyboard(keyboards.back(), [&](sim::VirtualKeyboard& kb) {
        // A key takes three bytes in the layer's map, so position 10 would start at byte 30 and
        // end with byte 32.
        const auto at = static_cast<size_t>(positionOfA) * 3;
        EXPECT_EQ(Bytes(kb.keyMaps[2].begin() + static_cast<long>(at),
                        kb.keyMaps[2].begin() + static_cast<long>(at) + 3),
                  (Bytes{0x10, 0x00, 0x05}));
        EXPECT_EQ(kb.settings[29], 1);
        // A transaction the apply opened and did not close would leave this above 0.
        EXPECT_EQ(kb.openTransactions, 0);
    });
    // Every report the kernel passed on had the size the descriptor gives.
    for (const Bytes& report : bridge->Received(device))
        ASSERT_EQ(report.size(), c.payload + 1) << "command " << std::hex << int(report.at(2));
}

// The third case repeats the cable with a 32-byte payload, for which each report must measure 33
// bytes. The case name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Links, KernelJourneyOn,
                         ::testing::Values(JourneyCase{"Cable", 0, 64}, JourneyCase{"Receiver", 1, 64},
                                           JourneyCase{"CableWith32ByteReports", 0, 32}),
                         [](const ::testing::TestParamInfo<JourneyCase>& info) { return info.param.name; });

} // namespace
} // namespace kivo::test
