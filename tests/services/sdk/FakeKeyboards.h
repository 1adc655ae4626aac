/*
 * Plays the keyboards behind the SDK server, so that a test can see which operations a client's
 * packets led to. The constructor fills `controllers`, the LED and mode calls append their
 * arguments to lists, and the profile calls go through Note() into one list of texts. A single
 * mutex covers these fields, and the methods hold it while they work and return copies. Reading a
 * public field directly takes no lock, so that suits tests without a server thread.
 */
#pragma once

// Keyboards for the SDK tests: two controllers (a two-zone keyboard and a one-zone one) and a
// record of every call the server made. Thread-safe, as the server calls it on its own thread.

#include "services/sdk/SdkKeyboards.h"

#include <mutex>
#include <string>
#include <vector>

namespace kivo::sdk::test {

struct LedCall {
    uint32_t controller, firstLed;
    std::vector<Rgb> colours;
};
struct ModeCall {
    uint32_t controller;
    int32_t index;
    Mode mode;
    uint32_t version;
    ModeSave save;
};

class FakeKeyboards : public SdkKeyboards {
public:
    FakeKeyboards() {
        Controller first;
        first.name = "KIVO K87";
        Zone keys{"Keyboard", ZoneType::Matrix, 3, 3, 3, 1, 3, {0, 1, 2}};
        Zone bar{"Light bar", ZoneType::Linear, 2, 2, 2, 0, 0, {}};
        first.zones = {keys, bar};
        // LEDs stand in the order of the zones: positions 0 to 2 are the keys, so the bar starts
        // at position 3. The second field of each (87 for "Bar 1") is a value of its own and not
        // that position.
        first.leds = {{"Esc", 0}, {"F1", 1}, {"F2", 2}, {"Bar 1", 87}, {"Bar 2", 88}};
        first.colours.resize(5);
        first.modes.resize(2);
        first.modes[0].name = "Static";
        first.modes[1].name = "Direct";
        Controller second;
        second.name = "KIVO K75 Knob";
        second.zones = {Zone{"Keyboard", ZoneType::Linear, 1, 1, 1, 0, 0, {}}};
        second.leds = {{"Esc", 0}};
        second.colours.resize(1);
        controllers = {first, second};
    }

    std::vector<Controller> Controllers() override {
        std::lock_guard guard(lock);
        return controllers;
    }
    bool SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<Rgb>& colours) override {
        std::lock_guard guard(lock);
        ledCalls.push_back({controller, firstLed, colours});
        // The call is recorded before the index is looked at. A test that finds no record for a
        // missing controller thus knows that the connection stopped the call itself.
        return controller < controllers.size();
    }
    bool SetMode(uint32_t controller, int32_t index, const Mode& mode, uint32_t version,
                 ModeSave save) override {
        std::lock_guard guard(lock);
        modeCalls.push_back({controller, index, mode, version, save});
        return true;
    }
    bool SetCustomMode(uint32_t controller) override {
        std::lock_guard guard(lock);
        customModeCalls.push_back(controller);
        return true;
    }
    std::vector<std::string> ProfileNames() override {
        std::lock_guard guard(lock);
        return profiles;
    }
    // The verb and the name make one text, such as "load Gaming", so a single list also keeps the
    // order across the three operations.
    bool LoadProfile(const std::string& name) override { return Note("load " + name); }
    bool SaveProfile(const std::string& name) override { return Note("save " + name); }
    bool DeleteProfile(const std::string& name) override { return Note("delete " + name); }

    std::vector<LedCall> LedCalls() {
        std::lock_guard guard(lock);
        return ledCalls;
    }

    std::mutex lock;
    std::vector<Controller> controllers;
    std::vector<LedCall> ledCalls;
    std::vector<ModeCall> modeCalls;
    std::vector<uint32_t> customModeCalls;
    std::vector<std::string> profiles{"Profile 1", "Gaming"};
    std::vector<std::string> profileCalls;

private:
    // Takes the lock itself. The mutex is not recursive, so a caller must not hold it already.
    bool Note(const std::string& call) {
        std::lock_guard guard(lock);
        profileCalls.push_back(call);
        return true;
    }
};

} // namespace kivo::sdk::test
