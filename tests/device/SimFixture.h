#pragma once

#include "catalog/Catalogue.h"
#include "device/DeviceManager.h"
#include "sim/VirtualHid.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kivo::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Padded(Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
}

// Collects the window messages DeviceManager posts.
class RecordingSink : public DeviceNotifySink {
public:
    struct Message {
        int id;
        intptr_t wParam, lParam;
    };
    void PostDeviceMessage(int message, intptr_t wParam, intptr_t lParam) override {
        std::lock_guard guard(lock_);
        messages_.push_back({message, wParam, lParam});
    }
    std::vector<Message> Messages() const {
        std::lock_guard guard(lock_);
        return messages_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Message> messages_;
};

// A DeviceManager over the virtual keyboard family with the shipped catalogue registered, no
// real sleeping (the pauses are recorded) and no per-report latency.
class SimFixture : public ::testing::Test {
protected:
    SimFixture() : sim(std::make_shared<sim::VirtualHidBackend>()), manager(sim) {
        sim->SetDefaultLatency(std::chrono::microseconds(0));
        manager.SetSleeper([this](int ms) {
            std::lock_guard guard(sleepLock);
            sleeps.push_back(ms);
        });
        manager.SetNotifySink(&sink);
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, shipped, &error)) << error;
        manager.RegisterCatalogue(shipped);
    }

    // Plugs a keyboard of `model` on `link`; returns the node.
    std::string PlugNew(int model, int link, sim::PlugOptions options = {}) {
        const int keyboard = sim->AddKeyboard(model);
        keyboards.push_back(keyboard);
        return sim->Plug(keyboard, link, options);
    }

    // Enumerates and selects `model`; forgets what discovery wrote on the wire.
    void Discover(int model) {
        manager.RebuildDeviceList();
        manager.SetCurrentModel(model);
        sim->ClearWire();
        std::lock_guard guard(sleepLock);
        sleeps.clear();
    }

    std::vector<int> Sleeps() {
        std::lock_guard guard(sleepLock);
        return sleeps;
    }

    Catalogue shipped; // the manager answers the keyboards' traits from it
    std::shared_ptr<sim::VirtualHidBackend> sim;
    DeviceManager manager;
    RecordingSink sink;
    std::vector<int> keyboards;
    std::mutex sleepLock;
    std::vector<int> sleeps;
};

} // namespace kivo::test
