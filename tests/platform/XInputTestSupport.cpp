/*
 * Gives the input tests a second X client with its own connection, so they can see which key
 * presses still reach other programs and whether the keyboard is grabbed. The constructor returns
 * with the window mapped and the focus requested, and the counting methods then drain that
 * connection's event queue. Check Open() before the other methods, which use the display without
 * testing it.
 */
#include "platform/XInputTestSupport.h"

// Xlib's macros (None, Bool, KeyPress ...) stay in this file.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace kivo::test {

bool HaveXServer() {
    // Set up once per process, so a failed first call stays false for later calls too.
    static Display* keeper = [] {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return static_cast<Display*>(nullptr);
        // Another process may just have been the server's last client.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (Display* display = XOpenDisplay(nullptr))
                return display;
            // 100 tries at 20 ms give a resetting server about two seconds.
            usleep(20000);
        }
        return static_cast<Display*>(nullptr);
    }();
    return keeper != nullptr;
}

OtherClient::OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_)
        return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    // Focusing a window that is not yet viewable is an X error, so wait for MapNotify first.
    for (XEvent event;;) {
        XNextEvent(display_, &event);
        if (event.type == MapNotify)
            break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

OtherClient::~OtherClient() {
    if (display_)
        XCloseDisplay(display_);
}

int OtherClient::KeyPresses() {
    // The round trip brings in what the server has already sent. XPending then keeps XNextEvent
    // from blocking on an empty queue.
    XSync(display_, False);
    int count = 0;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        count += event.type == KeyPress;
    }
    return count;
}

int OtherClient::WaitForKeyPresses(int expected) {
    int count = 0;
    for (int i = 0; i < 500 && count < expected; ++i) {
        count += KeyPresses();
        if (count < expected)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count + KeyPresses();
}

bool OtherClient::CanGrabKeyboard() {
    const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    // Harmless after a failed grab, since it releases only this client's own.
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return status == GrabSuccess;
}

int OtherClient::GrabKeyboard() {
    const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    XSync(display_, False);
    return status;
}

} // namespace kivo::test
