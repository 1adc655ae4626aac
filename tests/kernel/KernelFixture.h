#pragma once

// The program's real HID stack (hidapi on hidraw, sysfs, udev) against keyboards the guest
// kernel sees through uhid. These tests run only inside the test guest (tests/kernel/run-guest),
// as root, with the host's build mounted read-only.
#include "catalog/Catalogue.h"
#include "device/DeviceManager.h"
#include "kernel/UhidBridge.h"
#include "platform/HidBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

using Bytes = std::vector<uint8_t>;

Catalogue ShippedCatalogue();

// Polls `predicate` every 5 ms; false when it still fails after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);

// True while a udev daemon runs in the guest.
bool UdevRuns();
// Waits for udev to finish the events queued so far (nothing to wait for without udev).
void SettleUdev();

// The hidraw node hidapi lists for these ids and usage, or "".
std::string NodeOf(HidBackend& backend, uint16_t vendorId, uint16_t productId, uint16_t usagePage = 0xFF60);

// Runs `probe` in a child process under `uid`/`gid` (no supplementary groups) and returns
// what it returned; "child failed: ..." when the child could not change user or died.
std::string RunAs(uid_t uid, gid_t gid, const std::function<std::string()>& probe);
// The same for a probe that watches: the child calls `ready()` once it is set up, then
// `action` runs in this process while the child goes on.
std::string RunAsWhile(uid_t uid, gid_t gid,
                       const std::function<std::string(const std::function<void()>& ready)>& probe,
                       const std::function<void()>& action);

// A DeviceManager over hidapi with the shipped catalogue, and the bridge that makes the
// kernel devices.
class KernelFixture : public ::testing::Test {
protected:
    KernelFixture();
    void SetUp() override;

    // A keyboard of `model` on `link`: the kernel device is made and hidapi lists it. Returns
    // the bridge's device id (0 on failure, with a test failure recorded).
    int PlugNew(int model, int link, UhidPlug options = {});
    // The same for a keyboard made before (a re-plug).
    int PlugAgain(int keyboard, int link, UhidPlug options = {});
    // The hidraw node of bridge device `device` ("" when hidapi does not list it).
    std::string NodeOfDevice(int device);

    Catalogue shipped; // the manager answers the keyboards' traits from it
    std::shared_ptr<HidBackend> backend;
    std::unique_ptr<UhidBridge> bridge;
    DeviceManager manager;
    std::vector<int> keyboards;
    std::map<int, std::pair<uint16_t, uint16_t>> idsOfDevice; // device -> vendor, product
};

} // namespace kivo::test
