#pragma once

// For the journeys that run the window on the test run's X server instead of the offscreen
// platform: real clicks from xdotool, Qt's own focus handling, the X11 capture's grab.

#include "platform/XInputTestSupport.h"
#include "ui/toolkit/MWindow.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace kivo::test {

// Chooses Qt's X11 platform; call from a namespace-scope initialiser, before main makes the
// application (the test main picks offscreen only when nothing was chosen). Listing the cases
// (test discovery) stays offscreen.
inline bool ChooseX11Platform() {
    std::ifstream in("/proc/self/cmdline");
    const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (command.find("--gtest_list_tests") != std::string::npos || !std::getenv("DISPLAY"))
        return false;
    return setenv("QT_QPA_PLATFORM", "xcb", 1) == 0;
}

inline bool OnX11Platform() {
    return QGuiApplication::platformName() == "xcb" && HaveXServer();
}

// Runs the UI thread's events for `ms` milliseconds.
inline void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// A real click at a point of the window's client area.
inline bool ClickAt(const MWindow& window, Point client) {
    const Point at = window.ClientToScreen(client);
    return XDo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
}

// A real click in the middle of a control.
inline bool ClickMiddleOf(const MWindow& window, const MControl& control) {
    const Rect r = control.GetRect();
    return ClickAt(window, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Shows the window and gives it the focus (no window manager does that here).
inline QWidget* ShowActive(MWindow& window) {
    window.ShowWindow(kShowNormal);
    QWidget* top = toolkit_detail::WidgetOf(&window);
    if (top)
        top->activateWindow();
    return top;
}

} // namespace kivo::test
