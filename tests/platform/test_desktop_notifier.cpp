/*
 * Runs the notifier against a private session bus, with a recorder standing in for the desktop's
 * notification service, so the real desktop is not involved. Show sends a notice without waiting
 * for the service, and the reply arrives later through Qt's event loop. The tests therefore pump
 * events until Pending is zero before they rely on an id or an error having come back.
 */
#include "platform/qt/DBusNotifier.h"
#include "support/NoticeBus.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::NoticeRecorder;
using test::PrivateSessionBus;

// The notifier gets its own named connection to the bus, as a separate program would.
QDBusConnection ProgramBus(const PrivateSessionBus& bus) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "kivo-program");
}

TEST(DesktopNotifier, SendsNoticesToTheServiceAndReplacesByTag) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    NoticeRecorder recorder(bus.Address());
    ASSERT_TRUE(recorder.Registered());
    DBusNotifier notifier(ProgramBus(bus), "KIVO HUB");

    ASSERT_TRUE(notifier.Show({"Battery low", "K101: 14 %", NoticeUrgency::Normal, "battery"}));
    ASSERT_TRUE(recorder.WaitFor(1));
    // The second notice of the tag goes out once the first one's id has come back.
    while (notifier.Pending() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(notifier.Show({"Battery very low", "K101: 4 %", NoticeUrgency::Critical, "battery"}));
    ASSERT_TRUE(notifier.Show({"Connected", "K101", NoticeUrgency::Low, ""}));
    // The count includes the first notice, so three means both later ones have arrived.
    ASSERT_TRUE(recorder.WaitFor(3));

    const auto& notices = recorder.Notices();
    EXPECT_EQ(notices[0].appName, "KIVO HUB");
    // The desktop shows our own icon and can group the notices under our menu entry.
    EXPECT_EQ(notices[0].appIcon, "kivo-hub");
    EXPECT_EQ(notices[0].desktopEntry, "kivo-hub");
    EXPECT_EQ(notices[0].summary, "Battery low");
    EXPECT_EQ(notices[0].body, "K101: 14 %");
    // Zero asks the service for a new notice, while any other number names the one to replace.
    EXPECT_EQ(notices[0].replaces, 0u);
    EXPECT_EQ(notices[0].urgency, 1);
    // 1 is the id the recorder gave the first notice, kept under the tag "battery".
    EXPECT_EQ(notices[1].replaces, 1u) << "the critical notice takes the low one's place";
    EXPECT_EQ(notices[1].urgency, 2);
    EXPECT_EQ(notices[2].replaces, 0u) << "an untagged notice replaces nothing";
    EXPECT_EQ(notices[2].urgency, 0);
}

TEST(DesktopNotifier, WithoutAServiceNoticesGoNowhere) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().empty());
    DBusNotifier notifier(ProgramBus(bus), "KIVO HUB");
    // Still true: the bus took the message, and that no service owns the name is known only from
    // the later error reply.
    EXPECT_TRUE(notifier.Show({"Battery low", "", NoticeUrgency::Normal, "battery"}));
    // The error reply arrives and is dropped; a recorder that starts later gets only new ones.
    while (notifier.Pending() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Started only after the failed call is settled, so a count of 1 shows that the first notice
    // was not kept and resent.
    NoticeRecorder recorder(bus.Address());
    ASSERT_TRUE(recorder.Registered());
    EXPECT_TRUE(notifier.Show({"Connected", "", NoticeUrgency::Low, ""}));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Notices().size(), 1u);
    EXPECT_EQ(recorder.Notices()[0].summary, "Connected");
}

TEST(DesktopNotifier, WithoutABusShowReportsFailure) {
    // No bus listens at this path, so the connection is never made and Show can report the failure
    // at once.
    DBusNotifier notifier(QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "kivo-none"),
                          "KIVO HUB");
    EXPECT_FALSE(notifier.Show({"Battery low", "", NoticeUrgency::Normal, ""}));
}

} // namespace
} // namespace kivo
