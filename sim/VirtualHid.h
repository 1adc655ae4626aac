#pragma once

#include "platform/DeviceNotifier.h"
#include "platform/HidBackend.h"
#include "sim/SimModels.h"
#include "sim/VirtualKeyboard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::sim {

// One report on a virtual link, as the program wrote it (with the id byte) or as the keyboard
// sent it (as a read returns it).
struct WireRecord {
    enum class Direction { ToDevice, FromDevice };
    Direction direction = Direction::ToDevice;
    std::vector<uint8_t> bytes;
};

enum SimLink : int { kSimCable = 0, kSimReceiver = 1, kSimBluetooth = 2 };

struct PlugOptions {
    size_t reportLength = 65;           // with the id byte; 33 gives the 32-byte-report variant
    int latencyUs = -1;                 // per report; -1: the backend's default (x2 through a receiver)
    bool withKeyboardInterface = false; // also a boot-keyboard interface (usage page 1, usage 6)
    std::string productString;          // default: the model's name ("... Receiver" for a receiver)
};

// What the virtual devices window shows.
struct SimKeyboardState {
    int id = 0;
    int modelId = 0;
    bool asleep = false;
    int battery = 0;
    bool charging = false;
    bool hasMatrix = false;
    std::vector<uint8_t> matrixShown; // 49 x RGB: what the matrix screen shows now
};
struct SimLinkState {
    std::string node;
    int keyboard = 0;
    int link = 0;
    bool vendorInterface = true;
};

// The virtual keyboard family behind the HidBackend seam: keyboards (firmware state) reachable
// over virtual links (cable, 2.4 GHz receiver, Bluetooth LE), with latency, fault injection and a
// record of every report. Every method may be called from any thread; opened handles follow the
// one-thread-per-handle rule of HidDevice.
class VirtualHidBackend final : public HidBackend {
public:
    VirtualHidBackend();
    ~VirtualHidBackend() override;

    // --- the family ---
    // Adds a keyboard of `modelId` whose factory key maps and LED table come from the shipped
    // layout file (the built-in table when it cannot be read), or from `factory`. Returns its
    // id (> 0), or 0 for a model the family does not have.
    int AddKeyboard(int modelId);
    int AddKeyboard(int modelId, FactoryData factory);
    // Keyboards added from now on keep what they store (settings, maps, colours, macros) in
    // `folder`, one file per keyboard id and model, as a real keyboard keeps it through a
    // power cycle: a keyboard whose file exists starts from it. Empty: nothing is kept.
    void SetMemoryFolder(const std::filesystem::path& folder);
    // Plugs one link of a keyboard. Returns the new node path ("" for an unknown keyboard or a
    // link the model lacks). Tells the notifiers (arrival) on the calling thread.
    std::string Plug(int keyboard, int link, PlugOptions options = {});
    // Pulls a link (and its boot-keyboard interface). Reads and writes on its handles fail from
    // now on. Tells the notifiers (removal). False for an unknown node.
    bool Unplug(const std::string& node);
    // The keyboard behind its receivers goes to sleep or wakes: each plugged receiver sends a
    // 0xD0 notification frame; asleep, a receiver forwards nothing.
    void SetAsleep(int keyboard, bool asleep);
    void SetBattery(int keyboard, int level, bool charging);
    // Runs `fn` on the keyboard's firmware state under the backend's lock.
    void WithKeyboard(int keyboard, const std::function<void(VirtualKeyboard&)>& fn);
    std::vector<SimKeyboardState> Keyboards() const;
    std::vector<SimLinkState> Links() const; // plugged links

    // --- timing ---
    void SetDefaultLatency(std::chrono::microseconds latency); // 1 ms unless set
    bool SetLatency(const std::string& node, std::chrono::microseconds latency);

    // --- faults (each counts down with the requests that reach the node) ---
    // The faults below start only after `requests` more requests were answered normally.
    void DelayFaults(const std::string& node, int requests);
    // Opening the node fails as for a hidraw node without permission.
    void DenyAccess(const std::string& node, bool denied);
    // The next `times` requests (of `command`, or of any command when -1) are refused with
    // status 0x0F and change nothing.
    void RefusePages(const std::string& node, int times, int command = -1);
    void RefusePagesOfAnyCommand(const std::string& node, int times) { RefusePages(node, times); }
    // The next `count` requests are carried out but their replies are lost.
    void DropReplies(const std::string& node, int count);
    // The next `count` requests are answered with a 0xD0 notification frame instead.
    void AnswerWithNotification(const std::string& node, int count);
    // The next `count` replies carry a wrong offset echo.
    void MisechoReplies(const std::string& node, int count);
    // The next reply comes `milliseconds` late.
    void Hang(const std::string& node, int milliseconds);
    // After `reports` more requests the link is pulled (the next write fails).
    void UnplugAfterReports(const std::string& node, int reports);
    // After `reports` more requests on this receiver link its keyboard falls asleep (as
    // SetAsleep(keyboard, true) does).
    void SleepAfterReports(const std::string& node, int reports);
    // A receiver that answers 0xD0 with ids 0 while its keyboard is online.
    void ReportProductIdZero(const std::string& node, bool enabled);
    // A receiver paired with a keyboard of other ids (e.g. unknown to the catalogue).
    void SetKeyboardBehindReceiver(const std::string& node, uint16_t vendorId, uint16_t productId);
    // A receiver sends its 0xD0 frame now, unasked.
    void SendNotification(const std::string& node);

    // --- the wire ---
    // Each link keeps only its newest records (a long stream must not grow memory without
    // limit): kDefaultWireRecords unless set (at least 1).
    static constexpr size_t kDefaultWireRecords = 50000;
    void SetWireLimit(size_t records);
    std::vector<WireRecord> Wire(const std::string& node) const;
    // Only the reports the program wrote, with their id byte.
    std::vector<std::vector<uint8_t>> Received(const std::string& node) const;
    void ClearWire();
    std::string InterfacePath(const std::string& node) const; // upper case, like sysfs

    // A notifier reporting Plug/Unplug as arrivals and removals (on the plugging thread).
    std::unique_ptr<DeviceNotifier> CreateNotifier();

    // --- HidBackend ---
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error = nullptr,
                                    OpenFault* fault = nullptr) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kivo::sim
