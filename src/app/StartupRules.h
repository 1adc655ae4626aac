#pragma once

#include <map>
#include <optional>
#include <string>

namespace kivo {

// Decisions of the start-up sequence, kept as pure functions so they can be tested.

// Display scale (percent) from the effective horizontal DPI of the primary screen:
// up to 96 -> 100, 120 -> 125, 144/168/192 -> 150/175/200, anything else -> 100.
int DisplayScaleFromDpi(int dpi);

// Whether the program sizes itself in device pixels instead of letting the desktop scale it:
// screens narrower than 1400 or lower than 788, or exactly 1920 x 1080 above 125 %.
bool ShouldBeDpiAware(int screenWidth, int screenHeight, int scalePercent);

// The window's size at a scale of 1.
inline constexpr int kMainWindowWidth = 1400;
inline constexpr int kMainWindowHeight = 788;

// The scale the whole program is drawn at so that the main window fits an available area of
// `width` x `height` device pixels on a desktop whose own scale is `desktopScale` (Qt applies
// that one itself): 1 when it fits, else the largest factor that fits, in whole hundredths,
// never below `kSmallestWindowScale`: the pages' 14-pixel text then still comes out at 12
// pixels, 9 pt on a 96 dpi screen.
inline constexpr double kSmallestWindowScale = 0.86;
double WindowScaleToFit(int width, int height, double desktopScale);

// The UI language from the stored value, the user's own UI language and the languages of
// config.xml. `toStore` is set when the stored value must be written.
struct LanguageChoice {
    int current = 1033;
    std::optional<int> toStore;
};
LanguageChoice ChooseLanguage(int stored, int userDefault, const std::map<int, bool>& available);

// Language id of a POSIX locale name ("zh_CN.UTF-8" -> 2052, "zh_TW" -> 1028,
// "en_US" -> 1033, "de_DE" -> 1031 ...); 1033 for "C", "POSIX" and unknown names.
int LanguageIdFromLocale(const std::string& locale);
// The user's UI language from LC_ALL, LC_MESSAGES, LANG (first one set).
int UserDefaultUiLanguage();

// The model to show at start from the remembered "DeviceType": a value below 100 (or none)
// is model 101.
int RememberedModel(int stored);

} // namespace kivo
