// The HID wire log users attach to bug reports.
#include "device/SimFixture.h"
#include "platform/HidWireLog.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace kivo::test {
namespace {

// Wraps a simulated HID backend in the wire log, sends traffic through it and checks the text file
// that results. DeviceManager talks to the wrapper as it would to a plain backend, so enumeration,
// opening, writes and reads are all logged on the way. Its scope ends and the wrapper is released
// before the file is read. The later tests cover a file that can't be opened, the summary that
// replaces single lines for streams, and the limit on the simulated link's own record, which works
// without a log file.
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
        // The pacing pause is replaced by nothing, so the test doesn't wait.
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
    // A written report is logged with its leading id byte 00, while a reply has none and starts at
    // AA.
    const std::string written = " W " + node + " 00 AA 10 00 00 00 00 00 00 00";
    const std::string read = " R " + node + " AA 10 00 00 00 00 00 55";
    // The flags gather matches over all lines, so extra lines and a different order are accepted
    // as long as each kind appears.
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
        // Each byte takes three characters, a space and two hex digits, so 65 bytes leave 195
        // characters after the node.
        const size_t bytes = (entry.size() - (entry.find(node) + node.size())) / 3;
        EXPECT_EQ(bytes, 65u);
    }
}

// The folder doesn't exist, so the log can't be created. The caller gets a null backend, not an
// unlogged one, and an error text that names the path.
TEST(WireLog, UnwritableFileIsReported) {
    std::string error;
    EXPECT_EQ(WithWireLog(std::make_shared<sim::VirtualHidBackend>(), "/nonexistent-dir/wire.txt", &error),
              nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/wire.txt"), std::string::npos);
}

// A stream of 0x2E frames: a summary instead of a line per report, unless the full trace is
// asked for.
TEST(WireLog, StreamFramesAreSummarisedUnlessTheFullTraceIsAsked) {
    // Both passes send the same traffic and differ only in `fullTrace`; each has its own folder,
    // so no lines carry over.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full trace" : "summary");
        TempEnv env;
        const std::string path = (env.Root() / "wire.txt").string();
        auto virtualKeyboards = std::make_shared<sim::VirtualHidBackend>();
        virtualKeyboards->SetDefaultLatency(std::chrono::microseconds(0));
        const std::string node = virtualKeyboards->Plug(virtualKeyboards->AddKeyboard(102), sim::kSimCable);
        std::string error;
        WireLogOptions options;
        options.fullTrace = full;
        std::shared_ptr<HidBackend> logged = WithWireLog(virtualKeyboards, path, &error, options);
        ASSERT_TRUE(logged) << error;
        {
            DeviceManager manager(logged);
            manager.SetSleeper([](int) {});
            manager.RegisterEntry(0x36B0, 0x3002, "", 102, 0);
            ASSERT_EQ(manager.RebuildDeviceList(), 1);
            manager.SetCurrentModel(102);
            Bytes begin = Padded({0xAA, 0x10}, 64);
            ASSERT_TRUE(manager.SendRequest(begin));
            // A 214-byte frame takes four pages, so 50 frames give 200 writes and 200 replies, the
            // totals expected below.
            for (int frame = 0; frame < 50; ++frame) {
                Bytes data(214, 0x11);
                ASSERT_TRUE(manager.TransferPagesChecked(0x2E, data));
            }
        }
        logged.reset();
        std::istringstream lines(ReadFile(path));
        int frameLines = 0, written = 0, read = 0, beginLines = 0;
        for (std::string line; std::getline(lines, line);) {
            frameLines += line.find(" W " + node + " 00 AA 2E") != std::string::npos;
            beginLines += line.find(" W " + node + " 00 AA 10") != std::string::npos;
            int w = 0, r = 0;
            const size_t at = line.find(" S " + node + " stream 2E: ");
            // The text before the first count is node.size() + 15 characters long. Skipping 14
            // lands on its last space, which %d passes over. Both counts must parse for the line
            // to be added.
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at + node.size() + 14, "%d written, %d read", &w, &r) == 2) {
                // Counts are summed, so the result doesn't depend on how many summary lines the
                // stream is spread over.
                written += w;
                read += r;
            }
        }
        EXPECT_GE(beginLines, 1); // other commands keep their lines
        EXPECT_EQ(frameLines, full ? 200 : 0);
        EXPECT_EQ(written, full ? 0 : 200);
        EXPECT_EQ(read, full ? 0 : 200);
    }
}

// The virtual link's own record keeps only the newest reports.
TEST(WireRecord, KeepsTheNewestReportsUpToItsLimit) {
    sim::VirtualHidBackend keyboards;
    keyboards.SetDefaultLatency(std::chrono::microseconds(0));
    // The limit counts single reports in both directions, so 6 covers three exchanges. Ten
    // exchanges make 20 records, of which the first 14 are dropped.
    keyboards.SetWireLimit(6);
    const std::string node = keyboards.Plug(keyboards.AddKeyboard(103), sim::kSimCable);
    std::unique_ptr<HidDevice> device = keyboards.Open(node);
    ASSERT_TRUE(device);
    std::array<uint8_t, 65> reply{};
    for (int i = 0; i < 10; ++i) {
        // The loop number goes into the offset byte, which marks every report and its echo.
        const Bytes report = Padded({0x00, 0xAA, 0x2E, static_cast<uint8_t>(i), 0x00, 0x02}, 65);
        ASSERT_GT(device->Write(report), 0);
        // Reading each reply before the next write keeps the record strictly alternating, so its
        // oldest entry is a write and its newest a reply.
        ASSERT_GT(device->Read(reply, 100), 0);
    }
    const std::vector<sim::WireRecord> wire = keyboards.Wire(node);
    ASSERT_EQ(wire.size(), 6u);
    // Reports 7, 8 and 9 with their replies.
    EXPECT_EQ(wire.front().direction, sim::WireRecord::Direction::ToDevice);
    EXPECT_EQ(wire.front().bytes[3], 7);
    EXPECT_EQ(wire.back().direction, sim::WireRecord::Direction::FromDevice);
    // The same marker sits at index 2 here and at 3 in the written report, because replies carry
    // no id byte.
    EXPECT_EQ(wire.back().bytes[2], 9);
}

} // namespace
} // namespace kivo::test
