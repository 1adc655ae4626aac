#pragma once

// Pure codecs of the keyboard's device-information block (command 0x12) and settings block
// (commands 0x14 / 0x15): plain values in, plain values out, no I/O. Any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kivo::protocol {

inline constexpr uint8_t kCommandReadInfo = 0x12;
inline constexpr uint8_t kCommandReadSettings = 0x14;
inline constexpr uint8_t kCommandWriteSettings = 0x15;
inline constexpr uint8_t kCommandReset = 0x31;
inline constexpr size_t kInfoBytes = 56;
inline constexpr size_t kSettingsBytes = 64;
inline constexpr size_t kBatteryBytes = 24;

using SettingsBlock = std::array<uint8_t, kSettingsBytes>;

// What the device-information block says. Fields that only layout 2 has read as 0 / absent
// for older blocks.
struct DeviceInfo {
    int layoutVersion = 0;
    int firmware = 0;   // 16-bit, shown as hexadecimal digits
    int macroUnits = 0; // macro area in 256-byte units
    int groupABrightnessMax = 0, groupASpeedMax = 0;
    bool groupBPresent = false;
    int groupBBrightnessMax = 0, groupBSpeedMax = 0;
    int byte20 = 0; // unused value; model 103 reports it in byte 23
    bool groupCPresent = false;
    int groupCBrightnessMax = 0, groupCSpeedMax = 0;
    bool matrixPresent = false; // light group D
    int groupDBrightnessMax = 0, groupDSpeedMax = 0;
    bool knobPresent = false;
    bool operator==(const DeviceInfo&) const = default;
};

// How a model lays out its information block: keyboards with a knob report group B's maximums
// elsewhere and use byte 31 for them instead of the matrix flag.
enum class InfoVariant { Standard, Knob };

// Parses a 56-byte information block of `model`. False (nothing changed) for a block that is
// shorter than 56 bytes or all zero: no keyboard answers like that, and taking it would hide
// every light zone.
// Model 103 reports group B's brightness maximum in byte 21 (layout < 2) or byte 31 (layout 2),
// its speed maximum in byte 22 and the byte-20 value in byte 23. Byte 31 is therefore no
// matrix flag on that model: it has no matrix screen.
[[nodiscard]] bool ParseDeviceInfo(std::span<const uint8_t> block, InfoVariant variant, DeviceInfo& out);

// Firmware version as hexadecimal digits ("%x": 0x115 gives "115").
std::string FirmwareText(int firmware);
// Major part (the first digit) and minor part (the last two digits) of a version text; texts
// shorter than three digits are read as if zero-padded ("5" is 0.05).
void SplitVersion(const std::string& text, std::string& major, std::string& minor);

enum class FirmwareState : int { Unknown = 0, UpdateNeeded = 1, Current = 2 };
// A keyboard whose catalogue names a minimum firmware must run at least that version on the
// link the minimum is for (version digits read as decimal numbers: "115" < "116"). Without a
// minimum, or on another link, nothing is checked (Unknown).
FirmwareState CheckFirmware(const std::string& minimum, int minimumLink, int link,
                            const std::string& versionText);
// The decimal reading of version digits ("115" -> 115; stops at the first non-digit).
int VersionNumber(const std::string& versionText);

// The system options of the settings block.
struct SystemOptions {
    int macMode = 0, gameMode = 0, lockWin = 0, wasdMode = 0;
    int keyResponse = 0;
    int sleepSeconds = 0;
    bool operator==(const SystemOptions&) const = default;
};

// Byte positions of the system options for a block layout: game, mac, lock win, wasd at
// base..base+3, key response at base+4, sleep time (24-bit LE seconds) at `sleep`.
struct SystemOptionPositions {
    size_t base = 0;
    size_t sleep = 0;
};
// Layout < 2: base 29, sleep 35. Layout 2 and up: base 38, sleep 46.
SystemOptionPositions SystemPositionsFor(int layoutVersion);

SystemOptions ReadSystemOptions(const SettingsBlock& block, int layoutVersion);
// Writes the options at the layout's positions; every other byte stays. Flags are written as
// 0 / 1, the key response as its low byte and the sleep time clamped to 0..0xFFFFFF.
void PutSystemOptions(SettingsBlock& block, int layoutVersion, const SystemOptions& options);

// The light mode ids the block names per zone: zone 0 from byte 2 (30 or more is a custom
// slot: 128), zone 1 from byte 21, zone 2 from byte 12.
struct ZoneModes {
    int zone0 = 0, zone1 = 0, zone2 = 0;
    bool operator==(const ZoneModes&) const = default;
};
ZoneModes ReadZoneModes(const SettingsBlock& block);

// The program's mirror of a block: the raw bytes with each light group's speed byte turned
// back into a speed (the group's maximum minus the byte, never below 0). Group D only exists
// from layout 2 on.
SettingsBlock MirrorOf(const SettingsBlock& block, const DeviceInfo& info);

// Battery reply data (24 bytes): level (percent) in byte 0, charging in byte 1. False when the
// data is short or the level is 0 (nothing to show).
[[nodiscard]] bool ParseBattery(std::span<const uint8_t> data, int& level, int& charging);

} // namespace kivo::protocol
