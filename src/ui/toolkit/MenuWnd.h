#pragma once

#include "ui/toolkit/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class MWindow;

// A popup menu. Build it, add entries, Show() it; the object may go out of scope at once.
// The chosen entry reaches the owner as the window message `message` with wparam and lparam
// both the entry's command; closing the menu without a choice sends nothing.
//
//     kivo::MenuWnd menu(mainWindow, mainWindow->ClientToScreen({x, y}), 1695, "img_menu.png", 4, 150, 1);
//     menu.AddItem("", LanguageText("KB.DIALOG", 7), 100, -1, 0);
//     menu.Show();
//
// Threads: UI thread.
class MenuWnd {
public:
    // `screenPos`: top-left corner of the menu on the screen. `skin`: background picture
    // (built-in style when missing). `itemHeight`: height of an entry when 24 or more (else
    // 32). `width`: minimum width. `backMode`: 1 rounded, 0 square corners.
    MenuWnd(MWindow* owner, Point screenPos, std::uint32_t message, const std::string& skin = {},
            int itemHeight = 0, int width = 150, int backMode = 1);

    // Adds an entry. `icon` is a skin picture or empty. `checkState` -1 none, 0 unchecked, 1
    // checked; `flags` bit 0 disables the entry.
    void AddItem(const std::string& icon, const std::string& text, int command, int checkState = -1,
                 int flags = 0);
    // Adds a line between two groups of entries.
    void AddSeparator();

    // Shows the menu without waiting. Returns false when there is no entry or no owner window.
    bool Show();

    struct Entry {
        std::string icon;
        std::string text;
        int command = 0;
        int checkState = -1;
        int flags = 0;
        bool separator = false;
    };

private:
    MWindow* owner_;
    Point pos_;
    std::uint32_t message_;
    std::string skin_;
    int itemHeight_;
    int width_;
    int backMode_;
    std::vector<Entry> entries_;
};

} // namespace kivo
