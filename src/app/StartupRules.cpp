/*
 * Turns raw start-up facts into decisions: screen measures into scales, and stored values and
 * locale names into a language and a keyboard model. Nothing here writes a setting; a value that
 * has to be stored is handed back to the caller. The environment is read only in
 * UserDefaultUiLanguage, whose result has the form that ChooseLanguage takes as `userDefault`.
 */
#include "app/StartupRules.h"

#include <algorithm>
#include <cmath>

#include <cstdlib>

namespace kivo {

int DisplayScaleFromDpi(int dpi) {
    if (dpi <= 96)
        return 100;
    switch (dpi) {
    case 120:
        return 125;
    case 144:
        return 150;
    case 168:
        return 175;
    case 192:
        return 200;
    default:
        return 100;
    }
}

bool ShouldBeDpiAware(int screenWidth, int screenHeight, int scalePercent) {
    if (screenWidth < 1400 || screenHeight < 788)
        return true;
    return screenWidth == 1920 && screenHeight == 1080 && scalePercent > 125;
}

double WindowScaleToFit(int width, int height, double desktopScale) {
    if (width <= 0 || height <= 0)
        return 1.0;
    if (desktopScale <= 0)
        desktopScale = 1.0;
    // Qt rounds the desktop's scale to whole steps of its own; this is the area it leaves.
    const double logicalWidth = width / desktopScale, logicalHeight = height / desktopScale;
    // The tighter side decides. 1280 x 720 on a desktop scale of 1 gives 0.914 and 0.9137, which
    // the floor below turns into 0.91; rounding up instead could make the window larger than the
    // area.
    const double fit = std::min(logicalWidth / kMainWindowWidth, logicalHeight / kMainWindowHeight);
    if (fit >= 1.0)
        return 1.0;
    return std::max(kSmallestWindowScale, std::floor(fit * 100.0) / 100.0);
}

LanguageChoice ChooseLanguage(int stored, int userDefault, const std::map<int, bool>& available) {
    LanguageChoice choice;
    int language = stored;
    // 0 means nothing was stored. With a user default of 1036 that is not available, `toStore`
    // becomes 1033 here and the check below moves the language itself to 1033 too.
    if (language == 0) {
        language = userDefault;
        choice.toStore = available.count(userDefault) ? userDefault : 1033;
    }
    if (!available.count(language)) {
        language = 1033;
        choice.toStore = 1033;
    }
    choice.current = language;
    return choice;
}

int LanguageIdFromLocale(const std::string& locale) {
    // Language and territory only: "zh_TW.UTF-8@x" -> "zh", "TW".
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    const std::string language = name.substr(0, name.find('_'));
    const std::string territory = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1);
    if (language == "zh")
        return (territory == "TW" || territory == "HK" || territory == "MO") ? 1028 : 2052;
    static const std::map<std::string, int> ids = {
        {"en", 1033}, {"de", 1031}, {"fr", 1036}, {"es", 3082}, {"it", 1040}, {"ja", 1041},
        {"ko", 1042}, {"ru", 1049}, {"pt", 2070}, {"nl", 1043}, {"pl", 1045}, {"tr", 1055},
    };
    if (language == "pt" && territory == "BR")
        return 1046;
    auto it = ids.find(language);
    return it == ids.end() ? 1033 : it->second;
}

int UserDefaultUiLanguage() {
    // An empty variable counts as unset, but the first filled one decides alone: LC_ALL=C gives
    // 1033 even when LANG is de_DE.UTF-8.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return LanguageIdFromLocale(value);
    return 1033;
}

int RememberedModel(int stored) {
    return stored < 100 ? 101 : stored;
}

} // namespace kivo
