#pragma once

// Plain value types and numbers shared by the whole toolkit API. No Qt in here.

#include <cstdint>

namespace kivo {

// Window-message parameters, as wide as a pointer (numbers or pointers travel in them).
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

// Opaque handle of a toolkit window (see MWindow::GetSafeHwnd). Only compared, stored and
// passed back to the toolkit; never dereferenced by page code.
struct WindowHandleTag;
using WindowHandle = WindowHandleTag*;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle with exclusive right and bottom edges (left, top, right, bottom), in the
// coordinates of the dialog's client area unless a function says otherwise.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // True when the two share at least one pixel.
    constexpr bool Intersects(const Rect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    constexpr Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    static constexpr Rect FromSize(int x, int y, int width, int height) {
        return {x, y, x + width, y + height};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours. A value whose top byte is 0 is 0x00BBGGRR (red in the low byte), the program's
// colour format everywhere. A value with a non-zero top byte is 0xAARRGGBB with alpha, the
// form the page tables use for their text and area colours (0xff3a4e60, 0x7d050505).
using Color = std::uint32_t;

constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
// Alpha 0 cannot be expressed in 0xAARRGGBB form here (it would read as 0x00BBGGRR); a fully
// transparent colour is never needed: hide the control instead.
constexpr Color Argb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (Color(a) << 24) | (Color(r) << 16) | (Color(g) << 8) | Color(b);
}

struct ColorParts {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const ColorParts&, const ColorParts&) = default;
};
constexpr ColorParts SplitColor(Color c) {
    if ((c >> 24) == 0)
        return {std::uint8_t(c & 0xFF), std::uint8_t((c >> 8) & 0xFF), std::uint8_t((c >> 16) & 0xFF), 255};
    return {std::uint8_t((c >> 16) & 0xFF), std::uint8_t((c >> 8) & 0xFF), std::uint8_t(c & 0xFF),
            std::uint8_t(c >> 24)};
}

// Show commands of MWindow::ShowModal / ShowWindow.
enum ShowCommand : int {
    kShowHide = 0,
    kShowNormal = 1,
    kShowDefault = 5,
    kShowMinimized = 6,
};

// Results of a modal run.
enum ModalResult : int {
    kIdOk = 1,     // DoOK
    kIdCancel = 2, // DoCancel, the window closed, or the application quitting
};

// Notification codes a control passes to its dialog's OnMessage(id, code, wparam, lparam).
enum NotifyCode : int {
    kNotifyClick = 2,         // clicked, toggled, or selection changed (wparam: new index/tab id/position)
    kNotifySecondClick = 5,   // the second click kind of picture controls (right click)
    kNotifyItemButton = 9,    // the button of a list item was pressed (wparam: item index)
    kNotifyEditChanged = 26,  // the user changed an edit's text
    kNotifyColorChanged = 27, // a palette picked a colour (wparam: colour)
    kNotifyEditEnd = 29,      // inline edit finished (an edit lost focus or Enter was pressed)
    kNotifyEditFocus = 30,    // an edit got the focus
    kNotifyEditActivate = 31, // clicked (wparam 0), or Enter/Space in a read-only edit (wparam 1)
    kNotifyEditFocusOut = 32, // an edit lost the focus (wparam 1: its window was deactivated)
};

// Text alignment flags for MControlFont::SetAlignment.
enum Alignment : int {
    kAlignLeft = 0x00,
    kAlignCenter = 0x01, // horizontally centred
    kAlignRight = 0x02,
    kAlignVCenter = 0x04, // vertically centred (also without any vertical flag)
    kAlignBottom = 0x08,
    kAlignWrap = 0x10, // wrap long text onto more lines
    kAlignTop = 0x20,
    kAlignShrink = 0x40, // one line too long for the control: a smaller font before eliding
};

// Style bits of MWindow::Create that the toolkit honours.
enum WindowStyle : std::uint32_t {
    kStylePopup = 0x80000000u,   // no system frame: the dialog draws itself
    kStyleVisible = 0x10000000u, // ignored: ShowModal/ShowWindow show the window
    kStyleMinimizeBox = 0x00020000u,
};
enum WindowExStyle : std::uint32_t {
    kExStyleTopmost = 0x00000008u,    // stays above other windows
    kExStyleToolWindow = 0x00000080u, // no taskbar entry
};

} // namespace kivo
