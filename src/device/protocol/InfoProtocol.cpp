/*
 * Runs the keyboard's information, settings, battery, key-map, LED and knob exchanges over a
 * DeviceManager passed in by the caller, keeping no state between calls. Short commands are built
 * as one payload and sent with SendRequest, while larger blocks go through TransferPages in a
 * fixed-size local buffer. After a successful read that buffer is either copied to the caller or
 * handed to a parser. BeginTransaction and EndTransaction form a bracket that only ResetToDefaults
 * applies by itself here.
 */
#include "device/protocol/InfoProtocol.h"

#include "device/DeviceManager.h"
#include "device/ReportFrame.h"

#include <vector>

namespace kivo::protocol {

namespace {

// The result is that of SendRequest alone. The status byte in the reply is not looked at, unlike
// in WriteLayerEntry.
bool Request(DeviceManager& devices, uint8_t command, uint8_t length) {
    std::vector<uint8_t> payload = CommandPayload(command, length);
    return devices.SendRequest(payload);
}

} // namespace

bool BeginTransaction(DeviceManager& devices) {
    return Request(devices, frame::kCommandBegin, 0);
}

bool EndTransaction(DeviceManager& devices) {
    return Request(devices, frame::kCommandEnd, 0);
}

bool ReadDeviceInfo(DeviceManager& devices, InfoVariant variant, DeviceInfo& info) {
    std::array<uint8_t, kInfoBytes> block{};
    if (!devices.TransferPages(kCommandReadInfo, block))
        return false;
    return ParseDeviceInfo(block, variant, info);
}

bool ReadSettings(DeviceManager& devices, SettingsBlock& block) {
    SettingsBlock read{};
    if (!devices.TransferPages(kCommandReadSettings, read))
        return false;
    block = read;
    return true;
}

bool WriteSettings(DeviceManager& devices, const SettingsBlock& block) {
    // The transfer works in a buffer it may overwrite, and `block` is const, so a copy goes out.
    SettingsBlock copy = block;
    return devices.TransferPages(kCommandWriteSettings, copy);
}

bool ReadBatteryLevel(DeviceManager& devices, int& level, int& charging) {
    std::array<uint8_t, kBatteryBytes> data{};
    if (!devices.TransferPages(frame::kCommandBattery, data))
        return false;
    return ParseBattery(data, level, charging);
}

bool ReadDefaultMaps(DeviceManager& devices, std::array<LayerMap, kLayers>& maps) {
    std::array<LayerMap, kLayers> read{};
    // All four layers are collected before `maps` is assigned: if layer 2 fails, layers 0 and 1
    // are dropped and the caller keeps its old maps.
    for (int layer = 0; layer < kLayers; ++layer)
        if (!devices.TransferPages(DefaultMapCommand(layer), read[static_cast<size_t>(layer)]))
            return false;
    maps = read;
    return true;
}

bool ReadLayerMap(DeviceManager& devices, int layer, LayerMap& map) {
    LayerMap read{};
    // The range test must come first, because ReadMapCommand does not check: layer 4 would give
    // 0x22, the read command of slot mode 128.
    if (layer < 0 || layer >= kLayers || !devices.TransferPages(ReadMapCommand(layer), read))
        return false;
    map = read;
    return true;
}

bool WriteLayerMap(DeviceManager& devices, int layer, const LayerMap& map) {
    // Layer 4 would give 0x23 here, which is the write command of slot mode 128's colour table.
    if (layer < 0 || layer >= kLayers)
        return false;
    LayerMap copy = map;
    return devices.TransferPages(WriteMapCommand(layer), copy);
}

bool WriteLayerEntry(DeviceManager& devices, int layer, int position, const std::array<uint8_t, 3>& entry) {
    std::vector<uint8_t> payload = EntryWritePayload(layer, position, entry);
    if (payload.empty() || !devices.SendRequest(payload))
        return false;
    // SendRequest has replaced the payload with the reply, so this is the keyboard's status and
    // not a byte of the request.
    return payload[frame::kStatusByte] == frame::kStatusAccepted;
}

bool ReadLedTable(DeviceManager& devices, std::array<uint8_t, kLedTableBytes>& table) {
    std::array<uint8_t, kLedTableBytes> read{};
    if (!devices.TransferPages(kCommandLedTable, read))
        return false;
    table = read;
    return true;
}

bool ReadKnobPositions(DeviceManager& devices, std::array<int, 3>& positions) {
    std::array<uint8_t, kKnobBytes> data{};
    if (!devices.TransferPages(kCommandKnob, data))
        return false;
    // True means the transfer worked; single positions can still be -1.
    positions = ParseKnobPositions(data);
    return true;
}

bool ReadExtra(DeviceManager& devices, uint8_t command) {
    std::array<uint8_t, kExtraReadBytes> data{};
    return devices.TransferPages(command, data);
}

bool ResetToDefaults(DeviceManager& devices) {
    const bool begun = BeginTransaction(devices);
    const bool reset = begun && Request(devices, kCommandReset, 56);
    // End is sent even when begin or the reset failed, so a lost reply does not leave a
    // transaction open. The result is still false then.
    const bool ended = EndTransaction(devices);
    return begun && reset && ended;
}

} // namespace kivo::protocol
