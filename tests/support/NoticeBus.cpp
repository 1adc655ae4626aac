/*
 * Runs a throwaway D-Bus session daemon as a child process and records the desktop notifications
 * sent over it. The daemon's printed address, read through a pipe, links the two classes: the
 * recorder connects to it, and UseAsSessionBus() exports it for later connections. Incoming calls
 * reach Notify() through Qt's event loop, which WaitFor() pumps.
 */
#include "support/NoticeBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

PrivateSessionBus::PrivateSessionBus() {
    int out[2];
    if (pipe(out) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
        _exit(127);
    }
    // The parent must drop its write end, or the read loop below would never see end of file when
    // the daemon exits without printing a line. With it closed, a failed exec simply leaves
    // address_ empty.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return;
    }
    pid_ = pid;
    // The daemon prints its address as one line once it listens.
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    address_ = line;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0) {
        // Waiting after the signal reaps the child, so no zombie outlives the object.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void PrivateSessionBus::UseAsSessionBus() const {
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

NoticeRecorder::NoticeRecorder(const std::string& busAddress)
    : bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), "kivo-notice-recorder")) {
    registered_ =
        bus_.isConnected() && bus_.registerService("org.freedesktop.Notifications") &&
        bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
}

NoticeRecorder::~NoticeRecorder() {
    QDBusConnection::disconnectFromBus("kivo-notice-recorder");
}

bool NoticeRecorder::WaitFor(size_t count) {
    QElapsedTimer clock;
    clock.start();
    // Each pass handles events for up to 20 ms, then checks the count and the time limit again.
    while (notices_.size() < count && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return notices_.size() >= count;
}

unsigned NoticeRecorder::Notify(const QString& appName, unsigned replacesId, const QString& appIcon,
                                const QString& summary, const QString& body, const QStringList&,
                                const QVariantMap& hints, int) {
    RecordedNotice notice{appName, replacesId, summary, body, -1, appIcon, {}};
    if (const auto urgency = hints.find("urgency"); urgency != hints.end())
        notice.urgency = urgency->toInt();
    if (const auto entry = hints.find("desktop-entry"); entry != hints.end())
        notice.desktopEntry = entry->toString();
    notices_.push_back(notice);
    // The id is the new count, so the first notice gets 1 and ids never repeat; a replacing notice
    // is appended too.
    return static_cast<unsigned>(notices_.size());
}

} // namespace kivo::test
