// A virtual keyboard keeps what it was told through a restart, as a real keyboard's flash
// does: the record round trip, a damaged record, and the backend's folder across two runs.
#include "sim/KeyboardMemory.h"
#include "sim/VirtualHid.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kivo::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The single-entry write of `entry` at `position` of layer 0, as a 65-byte report.
Bytes EntryWrite(int position, const Bytes& entry) {
    Bytes report(65, 0);
    report[1] = 0xAA;
    report[2] = 0x1B;
    report[3] = static_cast<uint8_t>(position * 3);
    report[5] = 3;
    std::copy(entry.begin(), entry.end(), report.begin() + 9);
    return report;
}

TEST(KeyboardMemory, RecordRoundTripAndDamagedRecords) {
    VirtualHidBackend backend;
    Bytes saved;
    backend.WithKeyboard(backend.AddKeyboard(103), [&](VirtualKeyboard& kb) {
        kb.keyMaps[2][30] = 0x61; // a byte no factory map holds there
        kb.settings[5] = 7;
        saved = SaveMemory(kb);
    });
    backend.WithKeyboard(backend.AddKeyboard(103), [&](VirtualKeyboard& kb) {
        Bytes cut(saved.begin(), saved.end() - 1);
        Bytes wrongMagic = saved;
        wrongMagic[0] = 'X';
        Bytes longer = saved;
        longer.push_back(0);
        const Bytes empty;
        Bytes otherSize = saved; // the settings block announced one byte longer
        ++otherSize[4];
        const uint8_t factory = kb.keyMaps[2][30];
        ASSERT_NE(factory, 0x61);
        for (const Bytes* bad :
             std::initializer_list<const Bytes*>{&cut, &wrongMagic, &longer, &empty, &otherSize}) {
            EXPECT_FALSE(LoadMemory(kb, *bad));
            EXPECT_EQ(kb.keyMaps[2][30], factory) << "a damaged record changes nothing";
        }
        ASSERT_TRUE(LoadMemory(kb, saved));
        EXPECT_EQ(kb.keyMaps[2][30], 0x61);
        EXPECT_EQ(kb.settings[5], 7);
    });
}

// The screen keeps its animations and the slot it shows, as a real K68's flash does.
TEST(KeyboardMemory, ScreenSlotsAreKept) {
    const auto small = [](VirtualKeyboard& kb) { // a 4 x 2 screen: 16-byte frames
        kb.lcd->width = 4;
        kb.lcd->height = 2;
    };
    const VirtualLcd::Animation animation = {{Bytes(16, 0x21), 100}, {Bytes(16, 0x43), 50}};
    VirtualHidBackend backend;
    Bytes saved;
    backend.WithKeyboard(backend.AddKeyboard(160), [&](VirtualKeyboard& kb) {
        ASSERT_TRUE(kb.lcd.has_value());
        small(kb);
        kb.settings[5] = 7;
        kb.lcd->SetSlot(0, animation);
        saved = SaveMemory(kb);
    });
    backend.WithKeyboard(backend.AddKeyboard(160), [&](VirtualKeyboard& kb) {
        small(kb);
        Bytes otherFrameSize = saved; // the last frame announced one byte longer
        ++otherFrameSize[saved.size() - 16 - 4];
        Bytes cut(saved.begin(), saved.end() - 1);
        EXPECT_FALSE(LoadMemory(kb, otherFrameSize));
        EXPECT_FALSE(LoadMemory(kb, cut));
        EXPECT_TRUE(kb.lcd->Slot(0).empty()) << "a damaged record changes nothing";
        ASSERT_TRUE(LoadMemory(kb, saved));
        EXPECT_EQ(kb.lcd->Slot(0), animation);
        EXPECT_EQ(kb.settings[5], 7);
    });
    // A record written before the screen was kept still loads its areas.
    backend.WithKeyboard(backend.AddKeyboard(160), [&](VirtualKeyboard& kb) {
        small(kb);
        const size_t screenPart = 4 + 4 + 4 + 2 * (4 + 4 + 16);
        Bytes older(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(screenPart));
        older[3] = '1';
        ASSERT_TRUE(LoadMemory(kb, older));
        EXPECT_EQ(kb.settings[5], 7);
        EXPECT_TRUE(kb.lcd->Slot(0).empty());
    });
    EXPECT_TRUE(ChangesMemory(0x44)) << "a committed upload is kept";
    EXPECT_TRUE(ChangesMemory(0x45)) << "so is the slot shown";
}

TEST(KeyboardMemory, WritesSurviveARestartOfTheBackend) {
    test::TempEnv env;
    const std::filesystem::path folder = env.Root() / "virtual-keyboards";
    {
        VirtualHidBackend first;
        first.SetDefaultLatency(std::chrono::microseconds(0));
        first.SetMemoryFolder(folder);
        const std::string node = first.Plug(first.AddKeyboard(101), kSimCable);
        auto device = first.Open(node);
        ASSERT_EQ(device->Write(EntryWrite(0, {0x10, 0x00, 0x04})), 65);
        Bytes reply(65, 0);
        ASSERT_GT(device->Read(reply, 100), 0);
    }
    VirtualHidBackend second;
    second.SetMemoryFolder(folder);
    const int kb = second.AddKeyboard(101);
    second.WithKeyboard(kb, [](VirtualKeyboard& k) {
        EXPECT_EQ(Bytes(k.keyMaps[0].begin(), k.keyMaps[0].begin() + 3), (Bytes{0x10, 0x00, 0x04}));
    });
    // Without a folder nothing is kept.
    VirtualHidBackend plain;
    plain.WithKeyboard(plain.AddKeyboard(101), [](VirtualKeyboard& k) { EXPECT_NE(k.keyMaps[0][2], 0x04); });
}

} // namespace
} // namespace kivo::sim
