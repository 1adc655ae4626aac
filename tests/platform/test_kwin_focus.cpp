// The KDE Plasma (Wayland) focus source against a stand-in KWin on the test session bus: the
// script is loaded under its name (a stale one unloaded first) and started, its activations
// reach the source, and Stop unloads it. Without KWin the source says why.

#include "platform/KWinFocusSource.h"
#include "support/TempEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace kivo {
namespace {

bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// org.kde.KWin's /Scripting as far as the source uses it, on a connection of its own.
class FakeKWin : public QDBusVirtualObject {
public:
    explicit FakeKWin(QDBusConnection bus) : bus_(bus) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(message.member());
        }
        QDBusMessage reply = message.createReply();
        if (message.member() == "loadScript") {
            script = message.arguments().value(0).toString();
            name = message.arguments().value(1).toString();
            reply << 7;
        } else if (message.member() == "unloadScript") {
            reply << true;
        } else if (message.member() == "start") {
            Activate();
        }
        return connection.send(reply);
    }

    std::vector<QString> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    QString script, name; // written before the reply the source waits for

private:
    // What the script does in KWin: a call back to the service and object it names.
    void Activate() {
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString text = QString::fromUtf8(file.readAll());
        const QRegularExpressionMatch target =
            QRegularExpression(R"re(callDBus\("([^"]+)", "([^"]+)", "([^"]+)", "Activated")re").match(text);
        if (!target.hasMatch())
            return;
        const auto send = [&](const QVariantList& arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(target.captured(1), target.captured(2),
                                                               target.captured(3), "Activated");
            call.setArguments(arguments);
            (void)bus_.send(call);
        };
        send({QString("konsole"), QString("konsole"), QString("org.kde.konsole"), 1, QString("~ : bash")});
        send({QString("firefox"), QString("Navigator"), QString(""), 0, QString("Mozilla Firefox")});
        send({QString(""), QString(""), QString(""), 0, QString("")});
    }

    QDBusConnection bus_;
    mutable std::mutex mutex_;
    std::vector<QString> calls_;
};

TEST(KWinFocusSource, LoadsItsScriptAndHearsEachActivation) {
    QDBusConnection kwinBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-kwin");
    ASSERT_TRUE(kwinBus.isConnected()) << "the tests' session bus";
    // KWin answers from a thread of its own: the source's calls wait for their replies.
    QThread thread;
    FakeKWin kwin(kwinBus);
    kwin.moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(kwinBus.registerVirtualObject("/Scripting", &kwin));
    ASSERT_TRUE(kwinBus.registerService("org.kde.KWin"));

    test::TempEnv env;
    const auto source = MakeKWinFocusSource(env.Root().string());
    std::vector<FocusedProgram> got;
    ASSERT_TRUE(source->Start([&](const FocusedProgram& program) { got.push_back(program); }))
        << source->Why();
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 3; }));
    EXPECT_EQ(got[0], (FocusedProgram{.appId = "org.kde.konsole",
                                      .instance = "konsole",
                                      .executable = ExecutableOfProcess(1),
                                      .title = "~ : bash",
                                      .pid = 1}));
    EXPECT_EQ(got[1],
              (FocusedProgram{.appId = "firefox", .instance = "Navigator", .title = "Mozilla Firefox"}));
    EXPECT_TRUE(got[2].Empty()) << "no window in front";
    EXPECT_EQ(kwin.name, "kivo-hub-focus");
    EXPECT_EQ(kwin.Calls(), (std::vector<QString>{"unloadScript", "loadScript", "start"}));
    QFile script(kwin.script);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    EXPECT_TRUE(text.contains("workspace.windowActivated") && text.contains("workspace.clientActivated"))
        << "Plasma 6 and Plasma 5";
    EXPECT_EQ(source->OpenPrograms().size(), 2u) << "the programs seen in front so far";

    source->Stop();
    EXPECT_EQ(kwin.Calls().back(), "unloadScript");
    kwinBus.unregisterService("org.kde.KWin");
    kwinBus.unregisterObject("/Scripting");
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus("fake-kwin");
}

TEST(KWinFocusSource, WithoutKWinItSaysWhy) {
    test::TempEnv env;
    const auto source = MakeKWinFocusSource(env.Root().string());
    EXPECT_FALSE(source->Start([](const FocusedProgram&) {}));
    EXPECT_NE(source->Why().find("KWin"), std::string::npos) << source->Why();
    source->Stop();
}

} // namespace
} // namespace kivo
