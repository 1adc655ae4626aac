#pragma once

#include <string>

namespace kivo {

// The three texts of the device page's firmware row.
struct FirmwareRow {
    std::string version; // "Firmware version: v1.15"
    std::string notice;  // "Latest version: v1.16" when an update is due, else "already the latest"
    std::string button;  // "Update" when an update is due, else "Check"
    bool updateNeeded = false;
};

// "v1.15" for the firmware's version digits "115": the first digit is the major part and the
// last two the minor part; shorter texts read as zero-padded ("5" is v0.05); "" is "-" (not
// read: no version is made up).
std::string FirmwareVersionLabel(const std::string& digits);

// Values of the firmware word that are not a version.
inline constexpr int kFirmwareNotRead = -1;
inline constexpr int kFirmwareSilent = -2; // the keyboard did not answer the read

// The row for the keyboard's firmware `word` (the 16-bit value of the information block, shown
// as its hexadecimal digits; kFirmwareNotRead / kFirmwareSilent: no version, and no claim
// about updates) and the `minimum` version digits the program's firmware tool brings ("" when
// there is none for this keyboard and link). The texts are in the current UI language. Any
// thread.
FirmwareRow MakeFirmwareRow(int word, const std::string& minimum);

} // namespace kivo
