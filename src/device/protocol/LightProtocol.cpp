/*
 * Picks the command byte for a slot or layout and runs one page transfer through DeviceManager.
 * Reads land in a local table that is copied out only after success.
 */
#include "device/protocol/LightProtocol.h"

#include "device/DeviceManager.h"

namespace kivo::protocol {

bool ReadSlotTable(DeviceManager& devices, int mode, ColourTable& table) {
    const uint8_t command = SlotReadCommand(mode);
    ColourTable read{};
    if (command == 0 || !devices.TransferPages(command, read))
        return false;
    table = read;
    return true;
}

bool WriteSlotTable(DeviceManager& devices, int mode, const ColourTable& table) {
    const uint8_t command = SlotWriteCommand(mode);
    if (command == 0)
        return false;
    // The same transfer call fills its buffer on reads, so the const table goes out from a copy.
    ColourTable copy = table;
    return devices.TransferPages(command, copy);
}

bool ReadLiveColours(DeviceManager& devices, int layoutVersion, ColourTable& table) {
    ColourTable read{};
    if (!devices.TransferPagesChecked(LiveColoursCommand(layoutVersion), read))
        return false;
    table = read;
    return true;
}

} // namespace kivo::protocol
