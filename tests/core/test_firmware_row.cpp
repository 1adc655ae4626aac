/*
 * Feeds MakeFirmwareRow a table of firmware words and minimum versions and compares the version,
 * notice and button texts it returns. The update texts are expected only where a version was read
 * and lies below the minimum.
 */
#include "core/FirmwareRow.h"
#include "platform/Paths.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(FirmwareRow, TextsForEveryVersionShape) {
    // The expected texts are the English ones, so the data folder and the language are set before
    // a row is made.
    SetProgramFolder(KIVO_DATA_DIR);
    SetCurrentLanguage(1033);
    struct Row {
        const char* name;
        // A version is read digit by digit in hexadecimal, so 0x115 shows as v1.15, not as decimal
        // 277.
        int word;
        // Digits without the dot, "116" for v1.16; when empty, a version that was read counts as
        // the latest.
        const char* minimum;
        const char *version, *notice, *button;
    };
    const Row rows[] = {
        // Nothing read, nothing claimed: no made-up version and no "latest".
        {"not read yet", kFirmwareNotRead, "116", "Firmware version: -", "", "Check Firmware"},
        {"keyboard not answering", kFirmwareSilent, "116", "Firmware version: Not answering", "",
         "Check Firmware"},
        {"older than the tool's", 0x115, "116", "Firmware version: v1.15", "Latest version: v1.16",
         "Update Firmware"},
        {"as new as the tool's", 0x116, "116", "Firmware version: v1.16", "This is the latest version.",
         "Check Firmware"},
        {"no tool for this keyboard", 0x100, "", "Firmware version: v1.00", "This is the latest version.",
         "Check Firmware"},
        {"two digits", 0x22, "", "Firmware version: v0.22", "This is the latest version.", "Check Firmware"},
        // The first digit is the major part and the last two the minor part, as the keyboard's
        // own tools show it.
        {"four digits", 0x1203, "", "Firmware version: v1.03", "This is the latest version.",
         "Check Firmware"},
        {"hexadecimal digits", 0x1a0, "", "Firmware version: v1.a0", "This is the latest version.",
         "Check Firmware"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FirmwareRow made = MakeFirmwareRow(row.word, row.minimum);
        EXPECT_EQ(made.version, row.version);
        EXPECT_EQ(made.notice, row.notice);
        EXPECT_EQ(made.button, row.button);
    }
}

} // namespace
} // namespace kivo
