/*
 * Runs the device data against a simulated keyboard so that a test can compare three results of
 * one action: the calls made on the view, the reports on the wire and the stored configuration.
 * Connect comes first, because it plugs the keyboard and sets the node whose reports the wire
 * helpers read. After that a test can prepare the virtual keyboard, act through the device data
 * and inspect the outcome.
 */
#pragma once

// The device data of the virtual keyboards without a window: a recording view, a keyboard
// on the simulation with a fresh database holding profiles 1-3, and the wire read back by
// command.
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "device/SimFixture.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivo::test {

// Setters keep only the latest values, whereas notices and refreshes accumulate over the whole
// test.
class RecordingView : public DeviceDataView {
public:
    void SetFirmwareRow(const FirmwareRow& row) override {
        std::lock_guard guard(lock);
        labels = {row.version, row.notice, row.button};
    }
    void SetMatrixTabVisible(bool visible) override {
        std::lock_guard guard(lock);
        matrixTab = visible;
    }
    void SetLightZoneTabs(bool zone1, bool zone2) override {
        std::lock_guard guard(lock);
        zoneTabs = {zone1, zone2};
    }
    // The link is kept apart, so the array holds model, level and charging, which is not the
    // parameter order.
    void SetBattery(int model, int link, int level, int charging) override {
        std::lock_guard guard(lock);
        battery = {model, level, charging};
        batteryLink = link;
    }
    void PostNotice(int message, int wParam) override {
        std::lock_guard guard(lock);
        notices.push_back({message, wParam});
    }
    void RefreshSystemView() override {
        std::lock_guard guard(lock);
        ++refreshes;
    }

    // Taken by every callback; a test that reads the fields while another thread may still call
    // the view must hold it too.
    std::mutex lock;
    std::vector<std::string> labels;
    // -1 means the tab was never set; afterwards it is 0 or 1.
    int matrixTab = -1;
    std::pair<bool, bool> zoneTabs{false, false};
    std::array<int, 3> battery{0, -1, -1};
    int batteryLink = -1;
    std::vector<std::pair<int, int>> notices;
    int refreshes = 0;
};

// Ignores every change and gives fixed answers; a test view derives from it and overrides just
// what it needs to read back.
class NullConnectionView : public ConnectionView {
public:
    void ClosePopups() override {}
    void ShowConnectedView() override {}
    void ShowDisconnectedView() override {}
    void ClearDeviceStates() override {}
    void SetDeviceState(int, int, int) override {}
    void SetDeviceBattery(int, int, int, int) override {}
    void SetSelectDevice(int) override {}
    int SelectedDevice() const override { return 0; }
    void LoadLayout(int, const std::string&) override {}
    void SetTabVisible(int, bool) override {}
    bool IsTabVisible(int) const override { return true; }
    void SelectTab(int) override {}
    bool IsPageLayoutShown() const override { return false; }
};

class DeviceDataTest : public test::SimFixture {
protected:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    DeviceDataTest() : data(context, manager, view) {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        EXPECT_TRUE(PrepareDataFolder(nullptr));
    }
    // The database is one shared instance, so without this it would stay open into the next test.
    ~DeviceDataTest() override { (void)KeyboardDB::Instance().Close(); }

    // A keyboard of `model` on `link` with a fresh database holding profiles 1-3 (1 active).
    std::string Connect(int model, int link = sim::kSimCable) {
        node = PlugNew(model, link);
        Discover(model);
        KeyboardDB& db = KeyboardDB::Instance();
        // Model and link are both in the name, so the same model on two links gets two databases.
        const std::string name = "devdata-" + std::to_string(model) + "-" + std::to_string(link);
        (void)db.DeleteDatabaseFile(name);
        EXPECT_TRUE(db.OpenForDevice(name));
        for (int n = 1; n <= 3; ++n) {
            ProfileRecord record;
            record.name = "Profile " + std::to_string(n);
            // Numbers 1 to 3 come out only if the database starts empty, which is why an old file
            // is deleted first.
            EXPECT_EQ(db.AddProfile(record), n);
            db.InsertDefaultConfig(n);
        }
        (void)db.SetActiveProfile(1);
        // Keeps the context in step with the profile just made active in the database.
        context.currentProfile = 1;
        return node;
    }
    void Arrange(const std::function<void(sim::VirtualKeyboard&)>& fn) {
        sim->WithKeyboard(keyboards[0], fn);
    }

    // Command bytes of the reports written, one per exchange (pages of one transfer count once).
    std::vector<int> Commands() {
        // Pages of one transfer and retries of a refused page count once.
        std::vector<int> commands;
        size_t lastOffset = 0, nextOffset = 0;
        for (const Bytes& report : sim->Received(node)) {
            const int command = report[2];
            // The offset is stored low byte first: 0x00, 0x01 means 256.
            const size_t offset = report[3] | (report[4] << 8);
            // The same offset again is a retry, and an offset where the last page ended is the
            // next page. After a page at 0 with length 56, a report at 56 adds nothing, while one
            // at 0 after that starts a new entry.
            const bool same = !commands.empty() && commands.back() == command &&
                              (offset == lastOffset || (offset == nextOffset && offset != 0));
            if (!same)
                commands.push_back(command);
            lastOffset = offset;
            nextOffset = offset + report[5];
        }
        return commands;
    }
    // The data of the first report with `command` (from report byte 9 on).
    Bytes DataOf(int command) {
        // Gives the first page alone, up to the report's end and not cut to the length in byte 5.
        for (const Bytes& report : sim->Received(node))
            if (report[2] == command)
                return Bytes(report.begin() + 9, report.end());
        return {};
    }
    std::string Config(const char* key, int profile = 1) {
        std::string value;
        (void)ConfigStore().GetConfigValue(profile, key, value);
        return value;
    }

    // Must stay declared before data, which is constructed from the context and the view.
    AppContext context;
    RecordingView view;
    DeviceData data;
    std::string node;
};

} // namespace kivo::test
