#pragma once

#include "ui/toolkit/MDialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kivo {

struct AppContext;
struct Catalogue;
class ConnectionState;
class DeviceWorker;
class InputHook;
class KeyboardSession;
class MainWindowView;
class PageHost;
class WaitDialogHost;

// Why the shown tab changed: the user clicked a tab, or the connection logic chose one (a
// keyboard came, went or changed its links).
enum class TabChange { ByUser, ByConnection };

inline constexpr int kNoTab = -1;

// One page of the main window, in its own folder. The window owns its pages; a page sees the
// window only through PageHost.
//
// Threads: every hook runs on the UI thread.
class KeyboardPage {
public:
    virtual ~KeyboardPage() = default;
    // Registers the page's control routes, window messages, worker operations and idle steps.
    // Before the window is created.
    virtual void Attach(PageHost& host) = 0;
    // Builds the page's controls once the frame exists.
    virtual void InitUI(PageHost&) {}
    // Places them for a client area of this size.
    virtual void UISize(PageHost&, const Rect&) {}
    // Sets every language-dependent text of the page again (after a language change).
    virtual void RefreshTexts(PageHost&) {}
    // The tab that shows this page (frame::kTab...), or kNoTab for pages without one.
    virtual int Tab() const { return kNoTab; }
    // The page's tab became the shown one / stopped being it. Streams and previews start and
    // stop here.
    virtual void OnEnterPage(PageHost&, TabChange) {}
    virtual void OnLeavePage(PageHost&) {}
    // The window was hidden or minimised, or the program quits: whatever needs the user at the
    // window stops.
    virtual void OnWindowHidden(PageHost&) {}
    // The window is on screen again (shown or restored from the taskbar or the tray).
    virtual void OnWindowShown(PageHost&) {}
    // The program quits and the device worker has stopped for good; the keyboards are still
    // open, so this thread may end what the worker left open on them.
    virtual void OnWorkerStopped(PageHost&) {}
};

// What a page may ask of the main window. The window implements it; tests use a small fake.
//
// Threads: UI thread, except where a method says otherwise.
class PageHost {
public:
    using ControlHandler = std::function<void(int id, int code, WParam wparam, LParam lparam)>;
    using MessageHandler = std::function<bool(WParam wparam, LParam lparam)>;

    virtual ~PageHost() = default;

    // Every notification of control `id` goes to `handler` (before the window is created).
    // Controls shared by pages (the keyboard picture, the Fn layers) may be routed by each of
    // them: every handler gets every notification, in routing order, and acts only while its
    // page is shown.
    virtual void RouteControl(int id, ControlHandler handler) = 0;
    // Window message `message` goes to `handler` (true: handled). Several pages may answer one
    // message (each its own wparam): handlers are asked in the order they were routed until one
    // returns true.
    virtual void RouteMessage(std::uint32_t message, MessageHandler handler) = 0;
    // Posts a window message to the UI thread. Any thread; never waits.
    virtual bool PostToUI(std::uint32_t message, WParam wparam, LParam lparam) = 0;

    // The window itself: parent of the page's dialogs and menus, owner of its controls.
    virtual MDialog& Window() = 0;
    // The shared flags and the command queue. Any thread.
    virtual AppContext& Context() = 0;
    // Worker operations and idle steps are registered here (in Attach).
    virtual DeviceWorker& Worker() = 0;
    virtual ConnectionState& Connection() = 0;
    // The keyboard session: the device data, profiles, key writer and light rules the pages
    // share, and the operations every surface drives (its header says which thread may call
    // what).
    virtual KeyboardSession& Session() = 0;
    // Device rows, tabs and the current layout. Any thread.
    virtual MainWindowView& View() = 0;
    virtual const Catalogue& GetCatalogue() const = 0;
    // The wait dialog the worker ends after some commands.
    virtual WaitDialogHost& WaitHost() = 0;

    // The skinned message box with UI texts `textId` and `titleId` (kIdOk for the first button).
    virtual int AskUser(int textId, int titleId, int mode) = 0;
    // The same with a composed message `text` (a version number in it, say).
    virtual int AskUserText(const std::string& text, int titleId, int mode) = 0;
    bool Confirm(int textId, int titleId);
    // Every language-dependent text of the window again: the frame's, then each page's.
    virtual void RefreshTexts() = 0;

    // Whether a point of the desktop in device pixels (a captured click) falls on visible
    // control `id`.
    bool IsOverControl(int id, int deviceX, int deviceY);
    // A control of the window, or nullptr. Any thread.
    MControl* FindControl(int id) { return Window().GetControl(id); }
    template <class T> T* FindControlAs(int id) { return Window().GetControlAs<T>(id); }
};

// An input hook over the desktop's capture whose keys and buttons reach the window as messages
// kKeyHook and kMouseHook (subscribed for `owner`; not yet installed). UI thread.
std::unique_ptr<InputHook> NewWindowInputHook(PageHost& host, const void* owner);

} // namespace kivo
