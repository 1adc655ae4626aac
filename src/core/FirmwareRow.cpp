#include "core/FirmwareRow.h"

#include "device/protocol/InfoCodec.h"
#include "storage/LanguageText.h"

namespace kivo {

namespace {

constexpr int kTextNotAnswering = 1305;

} // namespace

std::string FirmwareVersionLabel(const std::string& digits) {
    if (digits.empty())
        return "-";
    std::string major, minor;
    protocol::SplitVersion(digits, major, minor);
    return "v" + major + "." + minor;
}

FirmwareRow MakeFirmwareRow(int word, const std::string& minimum) {
    FirmwareRow row;
    // Both negative values leave the digits empty and so end in the early return below; they
    // differ just in the version text. A word of 0x0115 gives "115", which is shown as v1.15.
    const std::string digits = word >= 0 ? protocol::FirmwareText(word) : std::string();
    row.version =
        Text(530) + ": " + (word == kFirmwareSilent ? Text(kTextNotAnswering) : FirmwareVersionLabel(digits));
    if (digits.empty()) {
        // Nothing known: neither "latest" nor "update".
        row.button = Text(532);
        return row;
    }
    // `minimum` is already the one for this keyboard's link, so the check runs on that link.
    row.updateNeeded = !digits.empty() && protocol::CheckFirmware(minimum, 0, 0, digits) ==
                                              protocol::FirmwareState::UpdateNeeded;
    if (row.updateNeeded) {
        row.notice = Text(520) + ": " + FirmwareVersionLabel(minimum);
        row.button = Text(533);
    } else {
        row.notice = Text(531);
        row.button = Text(532);
    }
    return row;
}

} // namespace kivo
