/*
 * Translates between raw keyboard blocks and plain structs, and compares firmware version texts.
 * ParseDeviceInfo comes first: the layout version it finds decides where the system options sit,
 * and the speed maximums it finds are what MirrorOf subtracts from. ReadSystemOptions and
 * PutSystemOptions take their positions from the same function, so reading and writing stay in
 * step. Nothing is kept between calls.
 */
#include "device/protocol/InfoCodec.h"

#include <algorithm>
#include <cstdio>

namespace kivo::protocol {

namespace {

constexpr uint8_t kCustomModeThreshold = 30;
constexpr int kCustomMode = 128;
constexpr uint32_t kMaxSleepSeconds = 0xFFFFFF;

// Light groups of the settings block: first byte of each nine-byte group.
constexpr size_t kGroupA = 1;
constexpr size_t kGroupB = 11;
constexpr size_t kGroupC = 20;
// Bytes 29 to 37 are this group from layout 2 on; in older blocks the system options start at 29,
// so the layout must be checked before this offset is used.
constexpr size_t kGroupD = 29;
constexpr size_t kSpeedOffset = 3;

} // namespace

bool ParseDeviceInfo(std::span<const uint8_t> block, InfoVariant variant, DeviceInfo& out) {
    if (block.size() < kInfoBytes)
        return false;
    if (std::all_of(block.begin(), block.begin() + kInfoBytes, [](uint8_t b) { return b == 0; }))
        return false;
    const auto at = [&block](size_t i) {
        return static_cast<int>(block[i]);
    };
    // Filled from defaults and assigned at the end, so an older block leaves the layout 2 fields
    // at 0 instead of keeping what `out` held before.
    DeviceInfo info;
    info.layoutVersion = at(8);
    const bool v2 = info.layoutVersion >= 2;
    info.firmware = at(6) | (at(7) << 8);
    info.macroUnits = at(13);
    info.groupABrightnessMax = at(16);
    info.groupASpeedMax = at(17);
    info.groupBPresent = at(19) == 1;
    info.byte20 = at(20);
    // Layout 2 moves the maximums of groups B and C up by one byte, for example B's brightness
    // from 21 to 22; the presence flags at 19 and 25 stay put.
    info.groupBBrightnessMax = at(v2 ? 22 : 21);
    info.groupBSpeedMax = at(v2 ? 23 : 22);
    info.groupCPresent = at(25) == 1;
    info.groupCBrightnessMax = at(v2 ? 28 : 27);
    info.groupCSpeedMax = at(v2 ? 29 : 28);
    if (v2) {
        info.matrixPresent = at(31) != 0;
        info.groupDBrightnessMax = at(35);
        info.groupDSpeedMax = at(36);
        info.knobPresent = at(37) != 0;
    }
    // Must follow the standard reading, because it replaces values that were just set from other
    // bytes.
    if (variant == InfoVariant::Knob) {
        info.groupBBrightnessMax = at(v2 ? 31 : 21);
        info.groupBSpeedMax = at(22);
        info.byte20 = at(23);
        // Byte 31 carries group B's maximum on this model, not a matrix screen.
        info.matrixPresent = false;
    }
    out = info;
    return true;
}

std::string FirmwareText(int firmware) {
    char text[16];
    // No zero padding: 0x0005 gives "5", which SplitVersion pads to "005" and splits into "0" and
    // "05".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(firmware) & 0xFFFFu);
    return text;
}

void SplitVersion(const std::string& text, std::string& major, std::string& minor) {
    std::string digits = text;
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    major = digits.substr(0, 1);
    minor = digits.substr(digits.size() - 2);
}

int VersionNumber(const std::string& versionText) {
    int value = 0;
    for (char c : versionText) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Stops long digit runs before they overflow: a value that passes this test is at most
        // 100000000, so the next step yields at most 1000000009, which fits a 32-bit int.
        if (value > 100000000)
            break;
    }
    return value;
}

FirmwareState CheckFirmware(const std::string& minimum, int minimumLink, int link,
                            const std::string& versionText) {
    if (minimum.empty() || link != minimumLink)
        return FirmwareState::Unknown;
    return VersionNumber(versionText) < VersionNumber(minimum) ? FirmwareState::UpdateNeeded
                                                               : FirmwareState::Current;
}

// The highest byte reached is 48 (sleep 46 plus two more), well inside the 64-byte block.
SystemOptionPositions SystemPositionsFor(int layoutVersion) {
    if (layoutVersion >= 2)
        return {38, 46};
    return {29, 35};
}

SystemOptions ReadSystemOptions(const SettingsBlock& block, int layoutVersion) {
    const SystemOptionPositions at = SystemPositionsFor(layoutVersion);
    SystemOptions options;
    // Flags come back as the raw byte, so a stored 2 reads as 2 but PutSystemOptions writes it as
    // 1.
    options.gameMode = block[at.base];
    options.macMode = block[at.base + 1];
    options.lockWin = block[at.base + 2];
    options.wasdMode = block[at.base + 3];
    options.keyResponse = block[at.base + 4];
    options.sleepSeconds = block[at.sleep] | (block[at.sleep + 1] << 8) | (block[at.sleep + 2] << 16);
    return options;
}

void PutSystemOptions(SettingsBlock& block, int layoutVersion, const SystemOptions& options) {
    const SystemOptionPositions at = SystemPositionsFor(layoutVersion);
    const auto flag = [](int value) {
        return static_cast<uint8_t>(value != 0 ? 1 : 0);
    };
    block[at.base] = flag(options.gameMode);
    block[at.base + 1] = flag(options.macMode);
    block[at.base + 2] = flag(options.lockWin);
    block[at.base + 3] = flag(options.wasdMode);
    block[at.base + 4] = static_cast<uint8_t>(options.keyResponse & 0xFF);
    // Negative values are caught before the cast; -1 would otherwise become a huge unsigned number
    // and be clamped to the longest time instead of 0.
    const uint32_t seconds = options.sleepSeconds < 0
                                 ? 0u
                                 : std::min(static_cast<uint32_t>(options.sleepSeconds), kMaxSleepSeconds);
    block[at.sleep] = static_cast<uint8_t>(seconds & 0xFF);
    block[at.sleep + 1] = static_cast<uint8_t>((seconds >> 8) & 0xFF);
    block[at.sleep + 2] = static_cast<uint8_t>((seconds >> 16) & 0xFF);
}

ZoneModes ReadZoneModes(const SettingsBlock& block) {
    ZoneModes modes;
    modes.zone0 = block[kGroupA + 1] >= kCustomModeThreshold ? kCustomMode : block[kGroupA + 1];
    // The zone order is not the group order: zone 1 reads group C and zone 2 group B. Only zone 0
    // folds high ids into the custom mode.
    modes.zone1 = block[kGroupC + 1];
    modes.zone2 = block[kGroupB + 1];
    return modes;
}

SettingsBlock MirrorOf(const SettingsBlock& block, const DeviceInfo& info) {
    SettingsBlock mirror = block;
    const auto speed = [&mirror](size_t group, int maximum) {
        // With a maximum of 4, byte 1 becomes speed 3, and byte 5 gives -1, which is raised to 0.
        // The subtraction is done in int so that the negative result is visible.
        const int value = maximum - mirror[group + kSpeedOffset];
        mirror[group + kSpeedOffset] = static_cast<uint8_t>(std::max(value, 0));
    };
    speed(kGroupA, info.groupASpeedMax);
    speed(kGroupB, info.groupBSpeedMax);
    speed(kGroupC, info.groupCSpeedMax);
    if (info.layoutVersion >= 2)
        speed(kGroupD, info.groupDSpeedMax);
    return mirror;
}

bool ParseBattery(std::span<const uint8_t> data, int& level, int& charging) {
    // On false `level` and `charging` are left as they were.
    if (data.size() < 2 || data[0] == 0)
        return false;
    level = data[0];
    charging = data[1];
    return true;
}

} // namespace kivo::protocol
