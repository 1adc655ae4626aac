#pragma once

#include "core/AppContext.h"
#include "core/FirmwareRow.h"
#include "core/KnobRecords.h"
#include "device/protocol/InfoCodec.h"
#include "device/protocol/KeyMapCodec.h"
#include "storage/Records.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kivo {

class ConnectionState;
class DeviceManager;
class DeviceWorker;
class KeyboardDB;

// What the device-data read learnt about the current keyboard.
struct DeviceDataSnapshot {
    int model = 0; // the model the last complete read was for; 0 none
    bool infoRead = false;
    protocol::DeviceInfo info;
    protocol::SettingsBlock mirror{}; // last settings block, speeds as speeds
    std::string firmwareText;         // "%x" of the firmware version
    protocol::FirmwareState firmwareState = protocol::FirmwareState::Unknown;
    std::array<protocol::LayerMap, protocol::kLayers> defaultMaps{};
    std::map<int, int> codeOfPosition, positionOfCode;
    std::map<int, int> ledOfCode, codeOfLed;
};

// The knob's three functions in one layer map (positions outside 0-127 decode nothing). The
// records name `profile` and `layer` and carry the positions as their key codes. Any thread.
std::array<KeyAssignmentRecord, 3> DecodeKnobFunctions(const protocol::LayerMap& map,
                                                       const std::array<int, 3>& positions, int profile,
                                                       int layer, std::span<const MacroRecord> macros);

// The main window as the device-data read sees it. Called on the worker thread: each call
// must only store state for the UI thread, never wait for it.
class DeviceDataView {
public:
    virtual ~DeviceDataView() = default;
    // The texts of the firmware row.
    virtual void SetFirmwareRow(const FirmwareRow&) {}
    virtual void SetMatrixTabVisible(bool visible) = 0;
    // Tabs of the light page's zones (zone 1 from group C, zone 2 from group B).
    virtual void SetLightZoneTabs(bool zone1, bool zone2) = 0;
    // Battery control and the device list's row of the link the reading came over.
    virtual void SetBattery(int model, int link, int level, int charging) = 0;
    // Posts a window message to the main window.
    virtual void PostNotice(int message, int wParam) = 0;
    // The system page shows the current profile's values again.
    virtual void RefreshSystemView() {}
};

// The device-data read and the writes of the system options and of whole key layers: the
// keyboard's information, settings block, key maps, LED table and knob, mirrored here and
// stored in the current profile.
//
// Threads: every operation runs on the device worker; Snapshot from any thread.
class DeviceData {
public:
    DeviceData(AppContext& context, DeviceManager& devices, DeviceDataView& view);

    // Adds the read to commands 4 and 5 (after the loaders added before it, i.e. the profiles)
    // and registers commands 6 (apply the profile), 17 (system settings) and 22 (reset).
    // `reloadProfiles` runs after a reset, before the data is read again. UI thread, before Start.
    void Register(DeviceWorker& worker, ConnectionState& connection, std::function<void()> reloadProfiles);

    // The whole read: labels, begin, information (with settings and battery), default maps,
    // LED table, current maps and knob, end. False at the first failure (no end is sent).
    // What the keyboard holds (options, light modes, key maps) is stored into the active
    // profile, except when a write of that profile was cut short (IsApplyPending): the keyboard
    // then holds a mix, so the stored profile is written to it instead, and the user is told
    // once that write got through.
    bool ReadDeviceData();
    // ReadDeviceData, tried again after a pause that doubles each time while the keyboard
    // stays online and current (kReadAttempts in all). A keyboard that never answers is
    // shown as such (firmware row, notice), never with a made-up version.
    bool ReadDeviceDataWithRetries();
    static constexpr int kReadAttempts = 3;
    static constexpr int kRetryPauseMs = 250;
    // 0x12 and what follows from it; true when the settings block was read too.
    bool ReadDeviceInformation();
    // 0x14 into the mirror and the current profile's configuration and light modes.
    bool ReadSettingsBlock();
    void ReadBattery();
    bool ReadDefaultKeyMaps();
    bool ReadLedIndexTable();
    bool ReadKeyMapsAndKnob();

    // Command 17: begin, settings read-modify-write with the profile's options, end. True when
    // the block was written.
    bool WriteSystemSettings();
    // Every layer as the profile has it (ProfileLayer), in one transaction. True when all four
    // were written.
    bool WriteAllLayers();
    // A layer as the profile has it: the default map, each stored assignment of the layer whose
    // key has a position encoded over it (LayerRows::None: none, a restored layer), and the
    // knob's functions at the knob's positions. Any thread (reads the database and the
    // mirrored maps).
    enum class LayerRows { Stored, None };
    protocol::LayerMap ProfileLayer(int layer, LayerRows rows = LayerRows::Stored) const;
    // Command 6: the system view, the system settings, the key layers of the active profile and
    // the profile steps. When every part was written the profile's note that the keyboard may
    // not hold it (MarkApplyPending) is cleared; true then.
    bool ApplyProfile();
    // Adds work to command 6, run after the key layers (the lights); it returns whether its part
    // was written. UI thread, before Start.
    void AddProfileStep(std::function<bool()> step) { profileSteps_.push_back(std::move(step)); }
    // Command 22: the keyboard's reset, then the reload.
    void ResetKeyboard();

    DeviceDataSnapshot Snapshot() const;
    // The knob's functions, decoded by the read. Any thread.
    KnobRecords& Knob() { return knob_; }

    // How often the online keyboard's battery is read again (its level changes slowly; the
    // reading feeds the indicator, the tray and the low-battery notice).
    static constexpr int kBatteryPollMs = 30000;
    // After a failed read the keyboard is asked again this often while it stays online and
    // current (it may have been busy, or its replies held up for a while), until a read works.
    static constexpr int kRereadMs = 5000;

private:
    int Profile() const { return context_.currentProfile.load(); }
    // Runs `store` in one transaction when the database open now is the one the read began
    // on; false (nothing stored) after a switch to another model's file.
    bool StoreForReadModel(const std::function<void()>& store);
    void StoreKeyMaps(KeyboardDB& db, int profile,
                      const std::array<protocol::LayerMap, protocol::kLayers>& maps,
                      const std::map<int, int>& codes, const protocol::DeviceInfo& info,
                      const std::array<int, 3>& knobPositions);

    AppContext& context_;
    DeviceManager& devices_;
    DeviceDataView& view_;
    std::function<void()> reloadProfiles_;
    ConnectionState* connection_ = nullptr;
    std::vector<std::function<bool()>> profileSteps_;
    // Worker only: the read found the active profile not yet written to the keyboard whole, so
    // it stores nothing of what the keyboard holds and writes the profile afterwards.
    bool keepStoredProfile_ = false;
    mutable std::mutex lock_; // guards data_ (written by the worker, read anywhere)
    DeviceDataSnapshot data_;
    KnobRecords knob_;
    bool batteryPollStarted_ = false; // worker only
    int rereadModel_ = 0;             // worker only: the model whose read failed, 0 when none
    bool rereadStarted_ = false;      // worker only
    std::string readFile_;            // worker only: the database the current read stores into
};

} // namespace kivo
