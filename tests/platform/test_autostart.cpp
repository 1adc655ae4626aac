/*
 * Checks the command line written for starting at login, and that switching autostart on and off
 * creates and removes the entry file.
 */
#include "platform/Autostart.h"
#include "platform/SettingsStore.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Reserved characters are escaped twice, once for the quoted argument and once for the desktop
// file's string value, so $ becomes two backslashes and $. A percent sign is doubled because a
// single one starts a field code, and a line break becomes backslash and n, keeping the entry on
// one line.
TEST(Autostart, ExecLineQuotesThePath) {
    struct Case {
        const char* name;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "/opt/kivo/kivo-hub", "\"/opt/kivo/kivo-hub\" --minimized"},
        {"blanks", "/opt/KIVO HUB/kivo-hub", "\"/opt/KIVO HUB/kivo-hub\" --minimized"},
        {"reserved characters", "/o$t/a\"b`c", "\"/o\\\\$t/a\\\\\"b\\\\`c\" --minimized"},
        {"percent", "/opt/100%/kivo-hub", "\"/opt/100%%/kivo-hub\" --minimized"},
        {"line break and tab", "/opt/a\nb\tc/kivo-hub", "\"/opt/a\\nb\\tc/kivo-hub\" --minimized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutorunExecLine(c.path), c.expected);
    }
}

TEST(Autostart, OnWritesTheEntryOffRemovesItAndClearsMinimize) {
    test::TempEnv env;
    ReadSettingInt("x");
    // Start from 1, so that the 0 at the end shows that switching off cleared it.
    ASSERT_TRUE(WriteSettingText("autorun_minimize", "1"));
    ASSERT_TRUE(SetAutorun(true, "/opt/KIVO HUB/kivo-hub"));
    EXPECT_TRUE(IsAutorun());
    const std::string entry = test::ReadFile(AutostartFilePath());
    EXPECT_NE(entry.find("Exec=\"/opt/KIVO HUB/kivo-hub\" --minimized\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    ASSERT_TRUE(SetAutorun(false));
    EXPECT_FALSE(IsAutorun());
    EXPECT_EQ(ReadSettingText("autorun_minimize"), "0");
}

} // namespace
} // namespace kivo
