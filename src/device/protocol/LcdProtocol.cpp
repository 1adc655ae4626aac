#include "device/protocol/LcdProtocol.h"

#include "device/DeviceManager.h"

#include <vector>

namespace kivo::protocol {

namespace {

// One request; the reply replaces `payload`. False when no reply came.
bool Exchange(DeviceManager& devices, std::vector<uint8_t>& payload) {
    return devices.SendRequest(payload);
}

bool Accepted(DeviceManager& devices, std::vector<uint8_t> payload) {
    const uint8_t command = payload[1];
    return Exchange(devices, payload) && LcdAccepted(payload, command);
}

} // namespace

LcdCapabilityStatus ReadLcdCapability(DeviceManager& devices, LcdCapability& capability) {
    std::vector<uint8_t> payload = LcdCapabilityRequest();
    if (!Exchange(devices, payload))
        return LcdCapabilityStatus::NoReply;
    return ParseLcdCapability(payload, capability) ? LcdCapabilityStatus::Ok : LcdCapabilityStatus::NoScreen;
}

bool BeginLcdUpload(DeviceManager& devices, int slot, int frames) {
    return Accepted(devices, LcdBeginRequest(slot, frames));
}

bool SendLcdFrameHeader(DeviceManager& devices, int index, int delay, uint32_t crc) {
    return Accepted(devices, LcdFrameHeaderRequest(index, delay, crc));
}

bool ShowLcdSlot(DeviceManager& devices, int slot) {
    return Accepted(devices, LcdShowRequest(slot));
}

bool AbortLcdUpload(DeviceManager& devices) {
    return Accepted(devices, LcdAbortRequest());
}

bool SendLcdFrameData(DeviceManager& devices, size_t offset, std::span<const uint8_t> bytes) {
    // The transfer hands the echoed pages back in its buffer: send a copy.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // Slices follow each other without other traffic: only the first after the header drains.
    return devices.TransferPagesCheckedAt(kLcdFrameDataCommand, offset, copy,
                                          DeviceManager::Drain::WhenUnsettled);
}

LcdCommitReply CommitLcdUpload(DeviceManager& devices, int slot) {
    std::vector<uint8_t> payload = LcdCommitRequest(slot);
    if (!Exchange(devices, payload))
        return {};
    return ParseLcdCommit(payload);
}

} // namespace kivo::protocol
