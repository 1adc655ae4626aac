#pragma once

#include "ui/toolkit/MObject.h"
#include "ui/toolkit/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class QPainter;

namespace kivo {

namespace toolkit_detail {
struct Access;
struct WindowImpl;
} // namespace toolkit_detail

// Keys that act on the whole window, whichever control has the focus (see OnWindowKey).
enum class WindowKey {
    Escape,       // Esc: closes a dialog
    Enter,        // Enter or Return no control used: a dialog's default button
    NextPage,     // Ctrl+Tab, Ctrl+PgDown
    PreviousPage, // Ctrl+Shift+Tab, Ctrl+PgUp
};

// A top-level window. Dialogs (MDialog) add controls; most program windows are dialogs.
//
// Coordinates, client and screen alike, are design units: with Manager::SetUiScale below 1
// the window system sees every window and control that much smaller, the program does not.
//
// Threads: Create, CenterWindow, ShowModal and DestroyWindow belong to the UI thread (the
// thread that runs QApplication). Everything marked "any thread" only stores state or queues
// work for the UI thread and never waits for it.
class MWindow : public MObject {
public:
    MWindow();
    ~MWindow() override;

    // UI thread. Creates the window, hidden, at `rect` (screen coordinates; its size is the
    // window size). `parent` (nullptr for none) keeps the window above its owner and is what
    // CenterWindow centres on. `style` and `exStyle` take the WindowStyle / WindowExStyle
    // bits of Types.h; others are ignored. `windowName` is the window title.
    // Returns false when the window already exists or no QApplication runs.
    bool Create(WindowHandle parent, const std::string& windowName, std::uint32_t style,
                std::uint32_t exStyle, const Rect& rect);

    // UI thread. Centres the window on its parent, or on the screen without one.
    void CenterWindow();
    // UI thread. A window larger than the available area of its screen even at the program's
    // scale is cut to that area and its content scrolls (wheel, scroll bars, and to a control
    // that takes the focus); the client rectangle stays the whole window. False when it fits.
    bool LimitToWorkArea();
    // UI thread. Moves the window so that GetWindowRect starts at `topLeft` (screen coordinates)
    // when it then lies inside the available area of a screen (as far as it can: a window larger
    // than the screen may stick out by a panel's width; one that fits is nudged wholly inside);
    // false (and not moved) otherwise: a remembered place on a screen that is gone or smaller now.
    bool PlaceAt(Point topLeft);

    // UI thread. Shows the window with `showCommand` (kShowHide keeps it hidden) and runs a
    // nested event loop until EndModal. Then hides the window and returns the result: kIdOk
    // after DoOK, kIdCancel after DoCancel, a close request or the application quitting. An end
    // requested before the call (a fast worker) returns at once without showing the window.
    // Returns kIdCancel when the window does not exist. The window stays alive afterwards.
    int ShowModal(int showCommand = kShowDefault);
    // Any thread. Ends the modal run (or the next one, if none runs yet) with `result`.
    void EndModal(int result);
    // UI thread. Ends every modal run in progress (nested ones too), e.g. when the program is
    // asked to quit while a message box is open.
    static void EndAllModal(int result);
    // Any thread. True while ShowModal runs.
    bool IsModal() const;

    // Any thread. Opaque handle of the window; nullptr before Create and after DestroyWindow.
    WindowHandle GetSafeHwnd() const;
    // UI thread. The window behind a handle, or nullptr.
    static MWindow* FromHandle(WindowHandle handle);

    // Any thread. (0, 0, width, height) of the window's client area; empty without a window.
    Rect GetClientRect() const;
    // Any thread. The window's place on the screen.
    Rect GetWindowRect() const;
    // Any thread. A client-area point in screen coordinates.
    Point ClientToScreen(Point client) const;

    // Any thread. Repaints `rect` (client coordinates) or the whole window when null.
    void InvalidateRect(const Rect* rect = nullptr);
    // Any thread. A disabled window takes no mouse or keyboard input.
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;

    // Any thread. Queues a numbered message for OnWindowMessage on the UI thread. Messages
    // from one thread arrive in the order they were posted. Returns false when the window
    // does not exist (the message is dropped).
    bool PostMessageW(std::uint32_t message, WParam wparam, LParam lparam);

    // UI thread. Destroys the window (dialogs also destroy their controls). Pending messages
    // are dropped. Safe to call twice; the object stays usable for Create again.
    virtual void DestroyWindow();

    // Any thread: kShowHide, kShowNormal, kShowDefault or kShowMinimized.
    void ShowWindow(int showCommand);
    void Show() { ShowWindow(kShowDefault); }
    void Hide() { ShowWindow(kShowHide); }
    void Minimize() { ShowWindow(kShowMinimized); }
    // Any thread. Shows the window normally (also from minimised or hidden), raises and
    // activates it: what a second program instance asks the first one to do.
    void BringToFront();
    // Any thread. Visible and minimised as last seen on the UI thread (a hidden-to-tray
    // window is not visible).
    bool IsVisible() const;
    bool IsMinimized() const;
    // Any thread. Shown and not minimised, as last seen on the UI thread.
    bool IsOnScreen() const;

    // Any thread. Moves/resizes the window (screen coordinates).
    void MoveWindow(const Rect& screenRect);
    // Any thread. Keeps the window above all others (or not).
    void SetTopmost(bool topmost);
    // Any thread. The window's icon (taskbar, window switcher): a skin picture, or the
    // built-in icon when it is missing.
    void SetWindowIcon(const std::string& skinFile);
    // Any thread. The window title.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

protected:
    // UI thread. A message posted with PostMessageW. Return true when handled.
    virtual bool OnWindowMessage(std::uint32_t message, WParam wparam, LParam lparam);
    // UI thread. The user (or the window system) asked to close the window. The default
    // ends the modal run with kIdCancel; the main window overrides it to hide or quit.
    virtual void OnUserCloseWindow();
    // UI thread. The user minimised the window.
    virtual void OnMinimize() {}
    // UI thread. The window was shown, hidden, minimised or restored.
    virtual void OnScreenStateChanged() {}
    // UI thread. Called by Create once the window exists.
    virtual void OnCreate() {}
    // UI thread. The client area changed size (also once after Create).
    virtual void OnSize(const Rect& client);
    // UI thread. Paints the window background. The default fills it with a dark colour.
    virtual void PaintWindow(QPainter& painter);
    // UI thread. A window key no control used; true when handled. The default closes a modal
    // window on Escape as its close button would.
    virtual bool OnWindowKey(WindowKey key);

private:
    friend struct toolkit_detail::Access;
    std::unique_ptr<toolkit_detail::WindowImpl> impl_;
};

} // namespace kivo
