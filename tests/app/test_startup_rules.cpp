/*
 * Checks the start-up decisions as plain functions, with no window or display involved: DPI
 * awareness, display scale, language choice, locale mapping and window scale. Each test walks a
 * table of inputs and expected results and names the row in a trace, so one failing row is
 * identified and the rest still run.
 */
#include "app/StartupRules.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(StartupRules, DpiAwareness) {
    struct Case {
        const char* name;
        int width, height, dpi;
        bool aware;
    };
    // The expected values fit a screen measured after scaling, with 1400 x 788 still big enough:
    // 1920 / 1.5 = 1280 is too narrow, 2560 / 1.5 = 1706 is not.
    const Case cases[] = {
        {"small laptop at any scale", 1366, 768, 96, true},
        {"too narrow", 1280, 1024, 96, true},
        {"just big enough", 1400, 788, 96, false},
        {"large screen at 150%", 2560, 1440, 144, false},
        {"full HD at 100%", 1920, 1080, 96, false},
        {"full HD at 125%", 1920, 1080, 120, false},
        {"full HD at 150%", 1920, 1080, 144, true},
        {"full HD at 200%", 1920, 1080, 192, true},
        {"full HD at an odd DPI counts as 100%", 1920, 1080, 110, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The DPI passes through DisplayScaleFromDpi first, so a wrong scale there can fail rows
        // here too.
        EXPECT_EQ(ShouldBeDpiAware(c.width, c.height, DisplayScaleFromDpi(c.dpi)), c.aware);
    }
}

TEST(StartupRules, ScaleFromDpi) {
    // A DPI outside the known steps counts as 100, even 240, which would be 250 by proportion.
    const std::pair<int, int> cases[] = {{72, 100},  {96, 100},  {120, 125}, {144, 150},
                                         {168, 175}, {192, 200}, {100, 100}, {240, 100}};
    for (auto [dpi, scale] : cases) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(DisplayScaleFromDpi(dpi), scale);
    }
}

TEST(StartupRules, LanguageChoice) {
    const std::map<int, bool> shipped = {{1028, true}, {1033, true}, {2052, true}};
    struct Case {
        const char* name;
        int stored, userDefault;
        std::map<int, bool> available;
        int current;
        // Empty when the stored language stands and nothing needs writing back.
        std::optional<int> stored_after;
    };
    // A stored 0 means no choice yet. 1033 is the fallback, even when the list is empty.
    const Case cases[] = {
        {"first run, traditional Chinese desktop", 0, 1028, shipped, 1028, 1028},
        {"first run, German desktop", 0, 1031, shipped, 1033, 1033},
        {"stored language kept", 2052, 1033, shipped, 2052, std::nullopt},
        {"stored language no longer offered", 2052, 1033, {{1033, true}}, 1033, 1033},
        {"no config.xml: empty list", 0, 2052, {}, 1033, 1033},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LanguageChoice choice = ChooseLanguage(c.stored, c.userDefault, c.available);
        EXPECT_EQ(choice.current, c.current);
        EXPECT_EQ(choice.toStore, c.stored_after);
    }
}

TEST(StartupRules, LocaleNames) {
    // Encoding and modifier suffixes don't affect the result. An id may be one the program doesn't
    // ship, such as 1031, which ChooseLanguage then replaces.
    const std::pair<const char*, int> cases[] = {
        {"zh_CN.UTF-8", 2052}, {"zh_TW.UTF-8", 1028}, {"zh_HK", 1028},
        {"zh_SG", 2052},       {"en_GB.UTF-8", 1033}, {"de_DE.UTF-8@euro", 1031},
        {"C", 1033},           {"POSIX", 1033},       {"", 1033},
        {"pt_BR", 1046},
    };
    for (auto [locale, id] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(LanguageIdFromLocale(locale), id);
    }
}

TEST(StartupRules, TheWindowScalesDownJustEnoughToFitTheWorkArea) {
    struct Case {
        int width, height;
        double desktopScale, scale;
    };
    // Scales are cut to hundredths, not rounded: 740 / 788 = 0.939 gives 0.93, as 0.94 would need
    // 740.7 pixels. An empty work area leaves the scale at 1.
    const Case cases[] = {
        {1920, 1080, 1.0, 1.0},  {1400, 788, 1.0, 1.0},   // fits: untouched
        {1366, 768, 1.0, 0.97},  {1366, 740, 1.0, 0.93},  // a laptop, with and without its panel
        {1280, 720, 1.0, 0.91},  {2732, 1536, 2.0, 0.97}, // the desktop's own scale counts first
        {1920, 1080, 1.5, 0.91}, {640, 480, 1.0, kSmallestWindowScale},
        {0, 0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const double scale = WindowScaleToFit(c.width, c.height, c.desktopScale);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        // At the smallest scale the window may still be larger than the work area, so only rows
        // above it must fit.
        if (scale > kSmallestWindowScale && c.width > 0) {
            EXPECT_LE(kMainWindowWidth * scale * c.desktopScale, c.width);
            EXPECT_LE(kMainWindowHeight * scale * c.desktopScale, c.height);
        }
    }
}

} // namespace
} // namespace kivo
