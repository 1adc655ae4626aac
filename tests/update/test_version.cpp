// Version texts of the update server: which are accepted, and how they compare.
#include "update/Version.h"

#include <gtest/gtest.h>

namespace kivo::update {
namespace {

// Feeds tables of texts to the version functions: one test for what counts as a version, one for
// trimming, one for comparing. The check does not trim, so "1.0" with a line end is refused until
// TrimVersionText has run.
TEST(VersionText, OnlyDottedDecimalNumbersAreVersions) {
    struct Row {
        const char* name;
        const char* text;
        bool valid;
    };
    const Row rows[] = {
        {"four parts", "1.0.3.0", true},
        {"one part", "7", true},
        {"many digits", "10.200.3000", true},
        {"empty", "", false},
        {"trailing line end (trimmed first)", "1.0\n", false},
        {"path", "../../x", false},
        {"double dot", "1..0", false},
        {"leading dot", ".1", false},
        {"trailing dot", "1.", false},
        {"sign", "-1.0", false},
        {"letters", "1.0-beta", false},
        {"inner space", "1. 0", false},
        {"slash", "1/0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsVersionText(row.text), row.valid);
    }
}

TEST(VersionText, TrimmingRemovesWhiteSpaceAroundOnly) {
    EXPECT_EQ(TrimVersionText(" \t1.0.3.0\r\n"), "1.0.3.0");
    EXPECT_EQ(TrimVersionText("1.0\n"), "1.0");
    EXPECT_EQ(TrimVersionText("1. 0"), "1. 0");
    // White space alone trims to an empty text, which the table above lists as no version.
    EXPECT_EQ(TrimVersionText("\n\n"), "");
}

TEST(VersionText, ComparedAsNumbersWithMissingPartsAsZero) {
    struct Row {
        const char* name;
        const char* installed;
        const char* offered;
        int result; // 1: the offered one is newer
    };
    const Row rows[] = {
        {"numeric, not text", "1.0.2.0", "1.0.10.0", 1},
        {"equal", "1.0.3.0", "1.0.3.0", 0},
        {"older offered", "1.1.0.0", "1.0.9.9", -1},
        {"fewer parts, equal", "1.0.3.0", "1.0.3", 0},
        {"fewer parts, older", "1.0.3.0", "1.0", -1},
        {"more parts, newer", "1.0.2", "1.0.2.1", 1},
        {"more parts, all zero", "1.0.2", "1.0.2.0.0", 0},
        {"first part decides", "2.0", "1.9.9.9", -1},
        {"leading zeros", "1.02", "1.2", 0},
        {"huge part does not wrap", "1.0", "1.99999999999999999999999", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CompareVersions(row.installed, row.offered), row.result);
        // Swapping the arguments must flip the sign, so each row also tests the opposite
        // direction; equal versions stay 0.
        EXPECT_EQ(CompareVersions(row.offered, row.installed), -row.result) << "symmetric";
    }
}

} // namespace
} // namespace kivo::update
