/*
 * Learns from KWin which window is in front by having KWin run a small script that calls back over
 * D-Bus. Start() exports a receiver object, writes the script to a folder, and asks KWin to load
 * and run it; from then on each activation reaches the receiver, is remembered and is passed to
 * the caller's callback. Stop() unloads the script and withdraws the object. OpenPrograms()
 * answers from the remembered activations.
 */
#include "platform/KWinFocusSource.h"

#include "platform/qt/KWinFocusReceiver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>

#include <mutex>
#include <unistd.h>

namespace kivo {

namespace {

// Loading and unloading must use the same name, or a script would stay behind in KWin.
constexpr const char* kScriptName = "kivo-hub-focus";
constexpr const char* kObjectPath = "/org/kivo/FocusWatch";
// Must equal the interface name given in KWinFocusReceiver's class info, or the script's calls
// find no method.
constexpr const char* kInterface = "org.kivo.FocusWatch";
// Limits each blocking call. Start() makes up to three in a row, so a KWin that does not answer
// can hold it for about 9 seconds.
constexpr int kCallTimeoutMs = 3000;
constexpr size_t kRememberedPrograms = 32;

// Plasma 6 calls the signal windowActivated and the window activeWindow; Plasma 5 called them
// clientActivated and activeClient. Every activation is one D-Bus call back to us.
QString ScriptText(const QString& service) {
    // The five values follow the order of Activated's parameters, and the fallbacks to "" and 0
    // stand in for anything a window lacks. With no window in front, all are empty. The last line
    // reports the current window at once, so the caller need not wait for the next switch.
    return QStringLiteral(
               R"(// Written by KIVO HUB: tells it which window is in front, for per-application profiles.
function report(window) {
    if (!window) {
        callDBus("%1", "%2", "%3", "Activated", "", "", "", 0, "");
        return;
    }
    callDBus("%1", "%2", "%3", "Activated", String(window.resourceClass || ""),
             String(window.resourceName || ""), String(window.desktopFileName || ""),
             Number(window.pid || 0), String(window.caption || ""));
}
if (workspace.windowActivated)
    workspace.windowActivated.connect(report);
else
    workspace.clientActivated.connect(report);
report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
)")
        .arg(service, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface));
}

// Waits for the reply without running the event loop. A failure or timeout comes back as an error
// message, so callers that care must check its type.
QDBusMessage CallKWin(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                       QStringLiteral("org.kde.kwin.Scripting"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
}

class KWinFocusSource : public FocusSource {
public:
    explicit KWinFocusSource(std::string folder) : folder_(std::move(folder)) {}
    ~KWinFocusSource() override { Stop(); }

    std::string Name() const override { return "KDE Plasma"; }
    std::string Why() const override { return why_; }

    // The object is exported before the script is loaded, because the script reports as soon as it
    // runs. On failure the reason is left in why_ and the receiver is withdrawn.
    bool Start(std::function<void(const FocusedProgram&)> changed) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            why_ = "there is no session bus";
            return false;
        }
        receiver_ = std::make_unique<KWinFocusReceiver>();
        // Remembered first, so OpenPrograms() already includes the program when the callback runs.
        // Capturing this is sound because the receiver belongs to this object.
        receiver_->changed = [this, changed = std::move(changed)](const FocusedProgram& program) {
            Remember(program);
            changed(program);
        };
        if (!bus.registerObject(QString::fromLatin1(kObjectPath), receiver_.get(),
                                QDBusConnection::ExportScriptableSlots)) {
            why_ = "the bus refused our object";
            receiver_.reset();
            return false;
        }
        const QString path = QString::fromStdString(folder_) + QStringLiteral("/kivo-hub-focus.js");
        QFile file(path);
        // Rewritten on every start, since the text contains this connection's unique bus name,
        // which differs from run to run. The folder must exist; opening the file does not create
        // it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(ScriptText(bus.baseService()).toUtf8()) < 0) {
            why_ = "the KWin script cannot be written to " + path.toStdString();
            Unregister();
            return false;
        }
        // Closing flushes the text to disk before KWin opens the file by its path.
        file.close();
        // One left behind by a run that ended without Stop would report to a name that is gone.
        (void)CallKWin(QStringLiteral("unloadScript"), {QString::fromLatin1(kScriptName)});
        const QDBusMessage loaded =
            CallKWin(QStringLiteral("loadScript"), {path, QString::fromLatin1(kScriptName)});
        if (loaded.type() != QDBusMessage::ReplyMessage) {
            why_ = "KWin did not load the script: " + loaded.errorMessage().toStdString();
            Unregister();
            return false;
        }
        (void)CallKWin(QStringLiteral("start"), {});
        // From here on Stop() has a script to unload.
        loaded_ = true;
        return true;
    }

    // May be called repeatedly or after a failed Start(): loaded_ and the receiver are checked
    // before anything is undone. The remembered programs are kept.
    void Stop() override {
        if (loaded_)
            (void)CallKWin(QStringLiteral("unloadScript"), {QString::fromLatin1(kScriptName)});
        loaded_ = false;
        Unregister();
    }

    // KWin is not asked: the programs that came to the front since the watch began.
    std::vector<OpenProgram> OpenPrograms() override {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void Unregister() {
        if (!receiver_)
            return;
        // Taken off the bus before it is deleted, so no call can reach a destroyed receiver.
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
        receiver_.reset();
    }
    void Remember(const FocusedProgram& program) {
        // Our own windows are left out, so this program does not show up in its own list.
        if (program.Empty() || program.pid == getpid())
            return;
        std::lock_guard lock(mutex_);
        // Application id and instance make up the identity. A second window of a known program
        // adds nothing, and the entry keeps the title and position it first had.
        for (const OpenProgram& known : seen_)
            if (known.program.appId == program.appId && known.program.instance == program.instance)
                return;
        // The 33rd program pushes out the one first seen longest ago, so the list never exceeds
        // 32.
        if (seen_.size() >= kRememberedPrograms)
            seen_.erase(seen_.begin());
        OpenProgram open;
        open.program = program;
        // The application id doubles as the icon's name.
        open.iconName = program.appId;
        seen_.push_back(std::move(open));
    }

    std::string folder_;
    std::string why_;
    std::unique_ptr<KWinFocusReceiver> receiver_;
    bool loaded_ = false;
    // Guards seen_, which the receiver's callback writes and OpenPrograms() copies.
    std::mutex mutex_;
    std::vector<OpenProgram> seen_;
};

} // namespace

// Nothing touches the bus or the folder until Start() is called.
std::unique_ptr<FocusSource> MakeKWinFocusSource(const std::string& scriptFolder) {
    return std::make_unique<KWinFocusSource>(scriptFolder);
}

} // namespace kivo
