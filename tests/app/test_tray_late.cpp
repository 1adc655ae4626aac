// A notification area that appears after the program started (some desktops start theirs
// late): on the test run's X server, a stand-in tray manager takes the tray selection once the
// window is up, and the window's retry finds it and puts the battery into the icon's tooltip.
#include "core/CommandIds.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace kivo {
namespace {

using test::Pump;

// On the test run's X server, not the offscreen platform: set before main makes the
// application (the test main only picks offscreen when nothing was chosen). Listing the cases
// (test discovery, without the case's ASAN_OPTIONS) stays offscreen.
bool ChooseX11() {
    std::ifstream in("/proc/self/cmdline");
    const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (command.find("--gtest_list_tests") != std::string::npos)
        return false;
    return setenv("QT_QPA_PLATFORM", "xcb", 1) == 0;
}
const bool kOnX11 = ChooseX11();

// Owns _NET_SYSTEM_TRAY_S0 while it lives; takes no icons (the program only needs to see one).
class FakeTrayManager {
public:
    FakeTrayManager() : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), window_,
                           CurrentTime);
        XSync(display_, False);
    }
    ~FakeTrayManager() {
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    bool Ready() const { return display_ != nullptr; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

class TrayLate : public test::WindowFixture {};

TEST_F(TrayLate, IconAppearsWithTheBatteryOnceTheTrayIsThere) {
    if (!kOnX11 || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the test run's X server";
    ASSERT_FALSE(TrayIcon::IsAvailable()) << "a tray is running on the test's X server already";
    const int keyboard = sim->AddKeyboard(101);
    sim->Plug(keyboard, kLinkCable);
    sim->SetBattery(keyboard, 57, false);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->Presence().HandledIndicator().level == 57; }));
    EXPECT_FALSE(window->HasTrayIcon());
    EXPECT_EQ(window->GetWindowText(), "KIVO HUB - KIVO K87 - USB cable - 57 %");

    FakeTrayManager tray;
    ASSERT_TRUE(tray.Ready());
    ASSERT_TRUE(Pump([] { return TrayIcon::IsAvailable(); }));
    window->Presence().OnTrayTimer(); // the retry timer's turn, without its five seconds
    EXPECT_TRUE(window->HasTrayIcon());
    EXPECT_EQ(window->Presence().TrayTooltip(), "KIVO K87 - USB cable - 57 %");
    EXPECT_EQ(window->GetWindowText(), "KIVO HUB") << "the tray carries the state now";

    // No StatusNotifier watcher on this bus: the XEmbed icon's right click shows the menu
    // the desktop would have shown, as a popup of the window.
    const std::vector<TrayMenuItem> menu = window->Presence().TrayMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[1].label, "KIVO K87 - USB cable - 57 %");
    EXPECT_EQ(menu.back().label, "Exit");
    ASSERT_TRUE(window->OnWindowMessage(msg::kTrayIcon, 109, TrayIcon::kRightClick));
    QMenu* popup = nullptr;
    ASSERT_TRUE(Pump([&] { return (popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    ASSERT_EQ(popup->actions().size(), static_cast<qsizetype>(menu.size()));
    EXPECT_EQ(popup->actions()[1]->text().toStdString(), "KIVO K87 - USB cable - 57 %");
    popup->close();
    window->DestroyWindow();
}

} // namespace
} // namespace kivo
