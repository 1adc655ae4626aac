// The HID wire log users attach to bug reports.
#include "device/SimFixture.h"
#include "platform/HidWireLog.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kivo::test {
namespace {

TEST(WireLog, OneLinePerReportWithTimeDirectionDeviceAndBytes) {
    TempEnv env;
    const std::string path = (env.Root() / "wire.txt").string();
    auto virtualKeyboards = std::make_shared<sim::VirtualHidBackend>();
    virtualKeyboards->SetDefaultLatency(std::chrono::microseconds(0));
    const std::string node = virtualKeyboards->Plug(virtualKeyboards->AddKeyboard(101), sim::kSimCable);
    std::string error;
    std::shared_ptr<HidBackend> logged = WithWireLog(virtualKeyboards, path, &error);
    ASSERT_TRUE(logged) << error;

    {
        DeviceManager manager(logged);
        manager.SetSleeper([](int) {});
        manager.RegisterEntry(0x36B0, 0x3001, "", 101, 0);
        ASSERT_EQ(manager.RebuildDeviceList(), 1);
        manager.SetCurrentModel(101);
        Bytes payload = Padded({0xAA, 0x10}, 64);
        ASSERT_TRUE(manager.SendRequest(payload));
    }
    logged.reset();

    std::istringstream lines(ReadFile(path));
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    ASSERT_GE(all.size(), 4u);
    const std::string written = " W " + node + " 00 AA 10 00 00 00 00 00 00 00";
    const std::string read = " R " + node + " AA 10 00 00 00 00 00 55";
    bool sawEnumeration = false, sawOpen = false, sawWrite = false, sawRead = false;
    for (const std::string& entry : all) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(entry[0])));
        sawEnumeration |= entry.find(" E " + node + " 36B0:3001 usage FF60:0061") != std::string::npos;
        sawOpen |= entry.find(" O " + node + " in 65 out 65") != std::string::npos;
        sawWrite |= entry.find(written) != std::string::npos;
        sawRead |= entry.find(read) != std::string::npos;
    }
    EXPECT_TRUE(sawEnumeration);
    EXPECT_TRUE(sawOpen);
    EXPECT_TRUE(sawWrite);
    EXPECT_TRUE(sawRead);
    // A full written report is 65 bytes: 65 hex pairs after the path.
    for (const std::string& entry : all) {
        if (entry.find(written) == std::string::npos)
            continue;
        const size_t bytes = (entry.size() - (entry.find(node) + node.size())) / 3;
        EXPECT_EQ(bytes, 65u);
    }
}

TEST(WireLog, UnwritableFileIsReported) {
    std::string error;
    EXPECT_EQ(WithWireLog(std::make_shared<sim::VirtualHidBackend>(), "/nonexistent-dir/wire.txt", &error),
              nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/wire.txt"), std::string::npos);
}

} // namespace
} // namespace kivo::test
