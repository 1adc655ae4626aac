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
// last two the minor part; shorter texts read as zero-padded ("5" is v0.05); "" is v1.00 (not
// read yet).
std::string FirmwareVersionLabel(const std::string& digits);

// The row for the keyboard's firmware `word` (the 16-bit value of the information block, shown
// as its hexadecimal digits; negative: not read yet) and the `minimum` version digits the
// program's firmware tool brings ("" when there is none for this keyboard and link). The texts
// are in the current UI language. Any thread.
FirmwareRow MakeFirmwareRow(int word, const std::string& minimum);

} // namespace kivo
