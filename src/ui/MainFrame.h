#pragma once

// The frame of the main window: everything outside the pages (header, left panel with logo,
// model name, battery, device list, profile list, tabs, page layouts, cover). The main window
// controller (app/KeyboardDlg) owns the dialog and calls these; the frame code only creates,
// places and refreshes controls and never touches devices or the database.

#include "ui/toolkit/MDialog.h"

#include <string>

namespace kivo {

struct MainFrameOptions {
    std::string versionText;  // shown on the version label when not empty
    bool websiteLink = false; // show the header's website button (43)
};

// UI thread. Creates every frame control of the main window (ids in ui/MainFrameIds.h), with
// empty rectangles; the page layouts are created empty for the page code to fill.
void BuildMainFrame(MDialog& dialog, const MainFrameOptions& options);

// UI thread. Places the frame controls for a client area of this size.
void LayoutMainFrame(MDialog& dialog, const Rect& client);

// UI thread. Refreshes every text of the frame after a language change.
void RefreshMainFrameTexts(MDialog& dialog);

// Any thread. Shows the background pictures the settings name now (the built-in ones when
// they name none, or a file that is gone).
void ReloadBackgrounds(MDialog& dialog);

} // namespace kivo
