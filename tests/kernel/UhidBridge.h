#pragma once

// A keyboard of the family as the Linux kernel sees one: a HID device made through /dev/uhid
// with the ids and report descriptor of a model's link, whose output reports are answered by
// the virtual keyboard's firmware model. The program meets a real /dev/hidrawN (sysfs entry,
// report descriptor, uevents, permissions) while the keyboard behind it is the simulation.

#include "catalog/Catalogue.h"
#include "sim/VirtualHid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// The vendor interface's report descriptor: one application collection of usage page 0xFF60,
// usage 0x61 with `payload`-byte input and output reports and no report ids.
std::vector<uint8_t> VendorReportDescriptor(size_t payload);
// A boot keyboard's descriptor (usage page 1, usage 6): the other interface of a real keyboard.
std::vector<uint8_t> BootKeyboardReportDescriptor();

struct UhidPlug {
    enum class Interface { Vendor, BootKeyboard };
    Interface interface = Interface::Vendor;
    size_t payload = 64; // 32 for the 32-byte-report variant
    // Ids and bus override the catalogue's (a device of another vendor); 0 keeps them.
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bus = 0;
    std::string name; // HID name (hidapi's product string); default: the model's name
};

// Owns the uhid devices it makes and the virtual keyboards behind them. Plug, Unplug, Sleep
// and the destructor are for one controlling thread (the test); each device's reports are
// pumped by two threads of its own.
class UhidBridge {
public:
    // `catalogue` gives each model's link ids and bus (its hid_interface pattern).
    explicit UhidBridge(Catalogue catalogue);
    ~UhidBridge();
    UhidBridge(const UhidBridge&) = delete;
    UhidBridge& operator=(const UhidBridge&) = delete;

    // True when this system has uhid (the guest kernel), false on a kernel without it.
    static bool Available();

    // The firmware models behind the devices; tests arrange and read their state here and
    // read the reports the kernel delivered (Received(SimNode(id))).
    sim::VirtualHidBackend& Sim() { return *sim_; }

    // Adds a keyboard of `modelId` to the family; returns its id (0 for an unknown model).
    int AddKeyboard(int modelId);
    // Creates the kernel device of `keyboard`'s `link` (0 cable, 1 receiver, 2 Bluetooth LE).
    // Returns a device id (> 0), or 0 when the model lacks the link or uhid refuses; then
    // `error` says why.
    int Plug(int keyboard, int link, UhidPlug options = {}, std::string* error = nullptr);
    // Destroys the kernel device (as pulling the cable does) and the virtual link behind it.
    bool Unplug(int device);
    // The keyboard behind the receivers falls asleep or wakes; each receiver sends its 0xD0
    // notification through the kernel.
    void SetAsleep(int keyboard, bool asleep);
    // The virtual link that answers a device's reports ("" for an unknown id).
    std::string SimNode(int device) const;
    // Reports the kernel delivered to a device's keyboard, with their id byte.
    std::vector<std::vector<uint8_t>> Received(int device) const;

private:
    struct Device;
    Catalogue catalogue_;
    std::shared_ptr<sim::VirtualHidBackend> sim_;
    std::map<int, std::unique_ptr<Device>> devices_;
    int nextId_ = 1;
};

} // namespace kivo::test
