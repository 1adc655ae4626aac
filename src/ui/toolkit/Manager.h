#pragma once

#include "ui/toolkit/Types.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace kivo {

class MDialog;

// Process-wide toolkit settings: the product name, the skin theme and the default colours.
class Manager {
public:
    // The software name ("KIVO HUB" until config.xml names another). Also sets
    // kivo::SetProductName, which names the settings file and the data folder, so call it at
    // start-up before other threads exist. GetDeviceName may be called from any thread.
    static void SetDeviceName(const std::string& name);
    static std::string GetDeviceName();

    // Name of the skin subfolder under <ProgramFolder()>/skins/ ("default" unless set).
    // Any thread; pictures already on screen change at the next PaintManager::RefreshControls.
    static void SetThemeSkins(const std::string& theme);
    static std::string GetThemeSkins();
    static std::filesystem::path SkinFolder();

    // Where a skin picture named by a page is found, or an empty path when it is missing (the
    // control then draws its built-in style). `file` may use '\' or '/'. An absolute path is
    // taken as it is; "skins/..." is relative to the program folder; any other name is looked
    // up in the theme folder, then in skins/default/. Any thread.
    static std::filesystem::path FindSkin(const std::string& file);

    // Default text colour and the accent of pressed/selected states in the built-in style.
    // Colours as in Types.h. Read and written from any thread.
    static inline std::atomic<Color> m_text_color{Rgb(0xE8, 0xEB, 0xF2)};
    static inline std::atomic<Color> m_down_color{Rgb(0x4C, 0x8D, 0xFF)};

    // The page tables give light-theme colours (near-white rows, near-black text). With
    // adaptation on (the default) the built-in dark style maps very light fills to dark
    // surfaces and very dark text to light text, keeping the hue; mid colours pass unchanged.
    // Skin pictures are never changed. Any thread.
    static void SetColorAdaptation(bool on);
    static bool GetColorAdaptation();

    // Bumped whenever the theme changes, so picture caches know to reload.
    static unsigned SkinGeneration();

    // The scale every window is drawn at: toolkit coordinates (client and screen) stay in
    // design units, the window system sees them times this factor. Below 1 on a screen too
    // small for the main window. Set it on the UI thread before the first window is created;
    // values outside [0.25, 4] are clamped. Read from any thread.
    static void SetUiScale(double scale);
    static double GetUiScale();
};

// Per-dialog painting settings (MDialog::GetPaintManager()).
class PaintManager {
public:
    explicit PaintManager(MDialog& dialog) : dialog_(dialog) {}

    // Background gradient of the dialog from top (c1) to bottom (c2), used where no
    // background picture is shown. Any thread.
    void SetBackColor(Color c1, Color c2);
    void GetBackColor(Color* c1, Color* c2) const;

    // Re-applies every control's stored state and repaints the dialog (after a theme or
    // language change). Any thread; the work runs on the UI thread.
    void RefreshControls();

private:
    MDialog& dialog_;
    std::atomic<Color> back1_{Rgb(0x1D, 0x20, 0x27)};
    std::atomic<Color> back2_{Rgb(0x15, 0x17, 0x1C)};
};

} // namespace kivo
