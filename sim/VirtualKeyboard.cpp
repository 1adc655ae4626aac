/*
 * Plays the firmware of a keyboard: it keeps the stored data in byte arrays and turns a framed
 * request into a reply as long as the link's payload. Handle checks the frame, passes screen
 * commands to the VirtualLcd, answers commands with side effects itself, and sends the rest
 * through AreaOf, which maps a command to an array and a direction so that one paging routine
 * serves them. Streamed colours are kept beside the stored ones, and the flags streaming and
 * matrixStreaming decide which of the two LiveColours and MatrixShown return.
 */
#include "sim/VirtualKeyboard.h"

#include <algorithm>

namespace kivo::sim {

namespace {

constexpr size_t kData = 8;

// Repeats the top bits of each channel in its empty low bits, so that full scale stays full scale:
// red 31 becomes 248 | 7 = 255, and red 16 becomes 128 | 4 = 132.
void Rgb565To888(uint16_t value, uint8_t* rgb) {
    const int r = (value >> 11) & 0x1F, g = (value >> 5) & 0x3F, b = value & 0x1F;
    rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

} // namespace

VirtualKeyboard::VirtualKeyboard(const ModelTraits& model, FactoryData factory)
    : model_(model), factory_(std::move(factory)) {
    // The factory data may come in any length, so it is cut or padded to the fixed area sizes
    // first; Reset then copies these layers into keyMaps.
    for (auto& layer : factory_.keyMaps)
        layer.resize(kKeyMapBytes, 0);
    factory_.ledTable.resize(kLedTableBytes, 255);
    if (model_.lcd)
        lcd.emplace();
    Reset();
}

// Restores the stored areas and ends both streams. The battery state, the counters and the
// contents of lcd are left as they are.
void VirtualKeyboard::Reset() {
    info = BuildInfoBlock(model_);
    settings = FactorySettingsBlock(model_);
    keyMaps = factory_.keyMaps;
    for (auto& slot : customSlots)
        slot.assign(kColourTableBytes, 0);
    macroArea.assign(static_cast<size_t>(model_.macroUnits) * 256, 0);
    matrix.assign(kMatrixBytes, 0);
    matrixLive.assign(kMatrixBytes, 0);
    matrixStreaming = false;
    streamed.assign(kColourTableBytes, 0);
    streaming = false;
}

std::vector<uint8_t> VirtualKeyboard::MatrixShown() const {
    return matrixStreaming ? matrixLive : matrix;
}

std::vector<uint8_t> VirtualKeyboard::LiveColours() const {
    if (streaming)
        return streamed;
    std::vector<uint8_t> colours(kColourTableBytes, 0);
    const uint8_t mode = settings[2];
    if (mode == 0)
        return colours;
    // Custom modes take the slot number from settings byte 10; a number past the last slot falls
    // back to the last one.
    if (mode == 0xFD || mode >= 30) {
        const size_t slot = std::min<size_t>(settings[10], customSlots.size() - 1);
        return customSlots[slot];
    }
    // The maximum is kept at 1 or more because it is the divisor below. With a maximum of 4 and
    // level 2, a stored red of 255 shows as 255 * 2 / 4 = 127.
    const int max = std::max<int>(1, model_.brightnessMax);
    const int level = std::min<int>(settings[3], max);
    for (size_t led = 0; led < 128; ++led) {
        for (size_t c = 0; c < 3; ++c)
            colours[led * 3 + c] = static_cast<uint8_t>(settings[7 + c] * level / max);
    }
    return colours;
}

// The returned pointer refers to a member of this object. Computed answers share scratch_, so such
// an area holds its bytes only until the next computed read.
std::optional<VirtualKeyboard::Area> VirtualKeyboard::AreaOf(uint8_t command) {
    switch (command) {
    case 0x12:
        return Area{&info, false, kInfoBytes};
    case 0x14:
        return Area{&settings, false, kSettingsBytes};
    case 0x15:
        return Area{&settings, true, kSettingsBytes};
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
        return Area{&factory_.keyMaps[command - 0x16], false, kKeyMapBytes};
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x21:
        // Commands come in pairs per layer, even to read and odd to write: 0x1D gives (0x1D -
        // 0x1A) / 2 = 1 with the low bit set, a write to layer 1. The colour slots below follow
        // the same pattern from 0x22.
        return Area{&keyMaps[(command - 0x1A) / 2], (command & 1) != 0, kKeyMapBytes};
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
        return Area{&customSlots[(command - 0x22) / 2], (command & 1) != 0, kColourTableBytes};
    case 0x2D:
        return Area{&macroArea, true, macroArea.size()};
    case 0x32:
        return Area{&factory_.ledTable, false, kLedTableBytes};
    case 0x3A:
        return Area{&matrix, false, kMatrixBytes};
    case 0x3B:
        return Area{&matrix, true, kMatrixBytes};
    case 0x30:
        scratch_.assign(kBatteryBytes, 0);
        scratch_[0] = static_cast<uint8_t>(battery);
        scratch_[1] = charging ? 1 : 0;
        return Area{&scratch_, false, kBatteryBytes};
    case 0x34:
    case 0x36:
        scratch_ = LiveColours();
        return Area{&scratch_, false, kColourTableBytes};
    case 0x3E:
        scratch_.assign(kKnobBytes, 0);
        for (size_t a = 0; a < 3; ++a)
            scratch_[a] = factory_.knobPositions[a];
        return Area{&scratch_, false, kKnobBytes};
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> VirtualKeyboard::Handle(std::span<const uint8_t> request,
                                                            size_t payloadSize) {
    if (request.size() < kData || request[0] != 0xAA || payloadSize <= kData)
        return std::nullopt;
    const uint8_t command = request[1];
    const size_t offset = request[2] | (request[3] << 8);
    const size_t room = payloadSize - kData;
    // The length byte is cut to what fits behind the 8-byte header: 56 bytes for a 64-byte
    // payload, 24 for a 32-byte one.
    const size_t length = std::min<size_t>(request[4], room);
    // A request may hold fewer bytes than it announces, so data can be shorter than length; writes
    // go by data, the read-back at the end by length.
    const std::span<const uint8_t> data = request.subspan(kData, std::min(length, request.size() - kData));

    std::vector<uint8_t> reply(payloadSize, 0);
    // The echo covers the marker, command, offset and length as they were sent, so the length byte
    // here is the one before the cut.
    std::copy_n(request.begin(), 5, reply.begin());
    reply[7] = 0x55;

    if (VirtualLcd::IsScreenCommand(command)) {
        if (lcd)
            lcd->Handle(command, offset, data, reply);
        else
            reply[7] = 0x0F; // no screen: unknown commands
        return reply;
    }
    switch (command) {
    case 0x10:
        ++openTransactions;
        return reply;
    case 0x11:
        // An end without a begin leaves the count at 0 instead of making it negative.
        openTransactions = std::max(0, openTransactions - 1);
        return reply;
    case 0x2F:
        ++streamNotices;
        return reply;
    case 0x3D:
        ++effectAnnouncements;
        return reply;
    case 0x31:
        ++resets;
        Reset();
        return reply;
    case 0xD0:
        // Over a cable or Bluetooth the keyboard answers for itself: always online.
        reply[9] = kVendorId & 0xFF;
        reply[10] = kVendorId >> 8;
        reply[11] = model_.cablePid & 0xFF;
        reply[12] = model_.cablePid >> 8;
        reply[13] = 4;
        // This frame carries 0 in the status byte, unlike the 0x55 of the paged replies.
        reply[7] = 0;
        return reply;
    case 0x2E: // one frame of per-LED colours, RGB565 LE
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            // The offset counts bytes of RGB565, two per LED, while streamed holds three per LED:
            // offset 56 starts at LED 28, stored from byte 84. Entries past the last LED are
            // ignored.
            const size_t entry = (offset + i) / 2;
            if (entry < 128)
                Rgb565To888(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)), &streamed[entry * 3]);
        }
        streaming = true;
        std::copy(data.begin(), data.end(), reply.begin() + kData);
        return reply;
    case 0x3C: // one matrix-screen frame, 49 RGB565 entries
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            const size_t entry = (offset + i) / 2;
            if (entry < 49)
                Rgb565To888(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)), &matrixLive[entry * 3]);
        }
        matrixStreaming = true;
        std::copy(data.begin(), data.end(), reply.begin() + kData);
        return reply;
    default:
        break;
    }

    const std::optional<Area> area = AreaOf(command);
    if (!area) {
        reply[7] = 0x0F; // unknown command
        return reply;
    }
    std::vector<uint8_t>& bytes = *area->bytes;
    if (area->write) {
        // Bytes that would land past the end of the area are dropped, and the reply still has
        // status 0x55.
        for (size_t i = 0; i < data.size() && offset + i < std::min(area->limit, bytes.size()); ++i)
            bytes[offset + i] = data[i];
        if (command == 0x15)
            streaming = matrixStreaming = false; // a new light setting ends the streamed pictures
        if (command == 0x3B)
            matrixStreaming = false; // the painted picture is shown again
    }
    // Runs for writes too, after the store, so the reply shows what the area really holds;
    // positions past its end stay 0.
    for (size_t i = 0; i < length && offset + i < bytes.size(); ++i)
        reply[kData + i] = bytes[offset + i];
    return reply;
}

} // namespace kivo::sim
