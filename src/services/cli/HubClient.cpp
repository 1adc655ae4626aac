/*
 * Carries out one subcommand by talking to the running program over the session bus, and returns
 * the exit code, stdout text and stderr text instead of printing them. Run() first lets Reach()
 * find a running copy, or start one, and wait until its Ready property is true. That wait leaves a
 * snapshot of the program's properties in properties_, from which the listing commands print;
 * commands that change something go through Call(). Error names in replies become exit codes in
 * ExitCodeOf(). Quit has its own path in Run(), since it must not start a copy and waits for the
 * old process to end.
 */
#include "services/cli/HubClient.h"

#include "services/cli/BusNames.h"
#include "services/cli/ExitCodes.h"
#include "services/cli/HubService.h"
#include "services/cli/MachineNames.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Handed to posix_spawn(), so the started copy sees the same bus address and display variables as
// this command.
extern char** environ;

namespace kivo::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Callers pass the bare message; the prefix and the line end are added here. "no keyboard is
// connected" becomes "kivo-hub: no keyboard is connected\n", and stdout stays empty.
ClientOutput Failure(int exitCode, std::string message) {
    return {exitCode, {}, "kivo-hub: " + std::move(message) + "\n"};
}

// The reverse of ErrorName() in HubService.cpp: a new error name needs a line in both. A name not
// listed here, such as the bus's own error for a call that timed out, counts as unreachable.
int ExitCodeOf(const QString& errorName) {
    const std::string name = errorName.toStdString();
    if (name == kErrorNoKeyboard)
        return kExitNoKeyboard;
    if (name == kErrorUnknownName)
        return kExitUnknownName;
    if (name == kErrorOutOfRange)
        return kExitOutOfRange;
    if (name == kErrorInvalidArgument)
        return kExitUsage;
    if (name == kErrorFailed)
        return kExitFailure;
    return kExitUnreachable;
}

// Starts the program in a session of its own with /dev/null for its standard files, so it
// outlives this command and holds no pipe of ours open (`kivo-hub list | jq` must end).
pid_t StartBackground(const ClientSetup& setup, const std::vector<std::string>& passThrough) {
    std::vector<std::string> args{setup.program, "--background"};
    args.insert(args.end(), passThrough.begin(), passThrough.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so they are taken only after the last insert;
    // a later change to `args` could move the strings and leave them dangling.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // posix_spawn() takes no count and reads argv up to this null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn() returns an error number instead of setting errno. A pid of 0 tells Reach()
    // that nothing was started; a child that starts and then fails shows up later in its
    // waitpid().
    if (posix_spawn(&pid, setup.program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Serves a single command. It keeps references to the parsed line and the setup, so both must
// outlive it; RunClient() sees to that by keeping it on its own stack.
class Client {
public:
    Client(const ParsedCommandLine& line, const ClientSetup& setup)
        : line_(line), setup_(setup), bus_(QDBusConnection::sessionBus()) {}

    ClientOutput Run();

private:
    // The program answers on the bus and has finished its first look for keyboards.
    ClientOutput Reach();
    // interface() is null without a bus connection, hence the test before the query.
    bool Owned() const { return bus_.interface() && bus_.interface()->isServiceRegistered(kBusName).value(); }
    bool ReadProperties(QString* error);
    // One method call; on an error reply `failure` is set.
    QDBusMessage Call(const QString& method, const QVariantList& arguments, ClientOutput* failure);

    ClientOutput List(bool batteryOnly);
    ClientOutput Profile();
    ClientOutput Light();
    ClientOutput Option();
    ClientOutput Export();
    ClientOutput Import();
    ClientOutput Print(const QJsonValue& json, const std::string& text) const;

    const ParsedCommandLine& line_;
    const ClientSetup& setup_;
    QDBusConnection bus_;
    // Snapshot from the last successful ReadProperties(). Call() does not update it, so code that
    // needs the state after a change must read again, as Run() and Import() do.
    QVariantMap properties_;
};

QVariantMap Demarshalled(const QVariant& value);

// Properties arrive as QDBusArgument for the compound types; this turns them into plain values.
QVariant Plain(const QVariant& value) {
    // Values inside a{sv} come wrapped in a QDBusVariant; the wrapper is peeled off and its
    // content converted in turn.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return Plain(value.value<QDBusVariant>().variant());
    // Numbers, strings and booleans are already plain; this is where the recursion ends.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    switch (argument.currentType()) {
    // asVariant() takes one element and moves the read position on, so atEnd() ends the loop.
    // Keyboards, an array of a{sv}, becomes a list of QVariantMap this way.
    case QDBusArgument::ArrayType: {
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(Plain(argument.asVariant()));
        argument.endArray();
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            // Key and value must be read in this order, between the begin and end of their entry,
            // because the argument is read as a stream.
            argument.beginMapEntry();
            const QVariant key = Plain(argument.asVariant());
            const QVariant item = Plain(argument.asVariant());
            argument.endMapEntry();
            // Keys become text whatever their bus type, so an integer key 104 is found under
            // "104".
            map.insert(key.toString(), item);
        }
        argument.endMap();
        return map;
    }
    default:
        return argument.asVariant();
    }
}

QVariantMap Demarshalled(const QVariant& value) {
    // A value that is no map gives an empty one, so callers then see missing properties, not an
    // error.
    return Plain(value).toMap();
}

// Returns kExitOk with properties_ filled once the program is ready; for Quit it returns at once
// and leaves properties_ empty.
ClientOutput Client::Reach() {
    if (!bus_.isConnected())
        return Failure(kExitUnreachable,
                       "the session bus cannot be reached (is DBUS_SESSION_BUS_ADDRESS set?)");
    // The copy started by this command, or 0 when there is none or it has already been reaped;
    // waitpid() must not be asked about it a second time.
    pid_t started = 0;
    // Quit needs nobody ready: a copy still busy with its first look may be ended too.
    if (line_.command.verb == Verb::Quit)
        return {kExitOk, {}, {}};
    // A copy that holds the name but is not ready yet is only waited for, not started again.
    if (!Owned()) {
        started = StartBackground(setup_, line_.passThrough);
        if (started <= 0)
            return Failure(kExitUnreachable, "KIVO HUB does not run and could not be started");
    }
    // Checked between tries, not during them: one ReadProperties() may block for up to 5 s, so the
    // real wait can run past this moment.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(setup_.startPatienceMs);
    for (;;) {
        QString error;
        // The order matters: the name is checked before a call is sent to it, and Ready is looked
        // up only in the properties just read.
        if (Owned() && ReadProperties(&error) && properties_.value("Ready").toBool())
            return {kExitOk, {}, {}};
        if (started > 0) {
            int status = 0;
            // With WNOHANG this gives 0 while the child runs, and its pid once it has ended. Exit
            // status 0 keeps the loop polling for the other copy; status 1 is reported as 1, and
            // death by a signal as 128.
            if (waitpid(started, &status, WNOHANG) == started) {
                started = 0;
                // A copy that was already starting holds the lock and takes the name soon.
                if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                    return Failure(kExitUnreachable,
                                   "KIVO HUB could not be started in the background (exit status " +
                                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128) +
                                       "); run kivo-hub --background to see why");
            }
        }
        // Tested after the first try, so even a patience of 0 asks the program once.
        if (Clock::now() >= giveUp)
            return Failure(kExitUnreachable, "KIVO HUB does not answer on the session bus");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Fetches all properties in one round trip, so they belong to the same moment. On failure `error`
// is set and the earlier snapshot stays in place.
bool Client::ReadProperties(QString* error) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "GetAll");
    call << QString(kInterface);
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage();
        return false;
    }
    properties_ = Demarshalled(reply.arguments().first());
    return true;
}

// `failure` is written only on an error reply. Callers therefore pass a fresh ClientOutput, whose
// defaults mean success with no output, and can return it unchanged.
QDBusMessage Client::Call(const QString& method, const QVariantList& arguments, ClientOutput* failure) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, method);
    call.setArguments(arguments);
    // A time-out also arrives as an error message, so it takes the same way through ExitCodeOf()
    // and ends as kExitUnreachable.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        *failure = Failure(ExitCodeOf(reply.errorName()), reply.errorMessage().toStdString());
    return reply;
}

ClientOutput Client::Print(const QJsonValue& json, const std::string& text) const {
    if (!line_.Json())
        return {kExitOk, text, {}};
    // A JSON document has an array or an object at its root, so `json` must be one of the two; any
    // other value would print as {}.
    const QJsonDocument document =
        json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
    return {kExitOk, document.toJson(QJsonDocument::Compact).toStdString() + "\n", {}};
}

// Serves both list and battery: the same loop and filter, but with fewer fields when `batteryOnly`
// is set.
ClientOutput Client::List(bool batteryOnly) {
    QJsonArray json;
    std::string text;
    // 0 means that no --model was given and every keyboard is shown.
    const int wanted = line_.Model();
    int shown = 0;
    for (const QVariant& item : properties_.value("Keyboards").toList()) {
        const QVariantMap keyboard = item.toMap();
        const int model = keyboard.value("model").toInt();
        if (wanted != 0 && model != wanted)
            continue;
        ++shown;
        const int battery = keyboard.value("battery").toInt();
        const bool charging = keyboard.value("charging").toBool();
        const bool online = keyboard.value("online").toBool();
        const std::string name = keyboard.value("name").toString().toStdString();
        // A level of 0 prints as "-" in the text, while the JSON output keeps the number 0.
        const std::string batteryText = battery > 0 ? std::to_string(battery) + "%" : "-";
        if (batteryOnly) {
            json.append(QJsonObject{{"model", model}, {"battery", battery}, {"charging", charging}});
            text += std::to_string(model) + " " + name + ": " + batteryText +
                    (charging ? " (charging)" : "") + (online ? "" : " (offline)") + "\n";
            continue;
        }
        json.append(QJsonObject::fromVariantMap(keyboard));
        char row[256];
        // The column widths match the heading added below, so change both together. They are
        // minimum widths: a name longer than 18 characters pushes the rest of its row to the
        // right.
        std::snprintf(row, sizeof(row), "%s %-6d %-18s %-10s %-7s %-8s %-9s %s\n",
                      keyboard.value("current").toBool() ? "*" : " ", model, name.c_str(),
                      keyboard.value("link").toString().toStdString().c_str(), online ? "yes" : "no",
                      batteryText.c_str(), charging ? "yes" : "no",
                      keyboard.value("firmware").toString().toStdString().c_str());
        text += row;
    }
    // A model that was asked for and is missing fails in both forms. With no keyboard at all,
    // battery fails too, but a plain list succeeds with empty text or [].
    if (wanted != 0 && shown == 0)
        return Failure(kExitNoKeyboard, "keyboard model " + std::to_string(wanted) + " is not connected");
    if (shown == 0 && batteryOnly)
        return Failure(kExitNoKeyboard, "no keyboard is connected");
    if (!batteryOnly && !text.empty())
        text = "  MODEL  NAME               LINK       ONLINE  BATTERY  CHARGING  FIRMWARE\n" + text;
    return Print(json, text);
}

// Without an argument it lists the profiles; with one it selects the profile meant.
ClientOutput Client::Profile() {
    const QVariantList profiles = properties_.value("Profiles").toList();
    const std::string& wanted = line_.command.argument;
    if (wanted.empty()) {
        QJsonArray json;
        std::string text;
        for (const QVariant& item : profiles) {
            const QVariantMap profile = item.toMap();
            json.append(QJsonObject::fromVariantMap(profile));
            text += std::string(profile.value("active").toBool() ? "* " : "  ") +
                    std::to_string(profile.value("number").toInt()) + "  " +
                    profile.value("name").toString().toStdString() + "\n";
        }
        return Print(json, text);
    }
    // A number is a place in the list; anything else a name, exact first, then ignoring case.
    int id = 0;
    // Digits alone always mean a place, so a profile named "12" can be selected only by its
    // number.
    const bool number = wanted.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        // More than four digits are not converted, which keeps std::stoi() from throwing on a huge
        // number: "12345" becomes -1 and is refused as out of range.
        const int place = wanted.size() <= 4 ? std::stoi(wanted) : -1;
        if (place < 1 || place > profiles.size())
            return Failure(kExitOutOfRange,
                           "no profile number " + wanted + "; there are " + std::to_string(profiles.size()));
        // Places count from 1, and the bus method wants the id: with ids 3 and 7, "2" selects id
        // 7.
        id = profiles[place - 1].toMap().value("id").toInt();
    } else {
        const QString name = QString::fromStdString(wanted);
        int matches = 0;
        // The second pass runs only if the first found nothing. With profiles "Work" and "work",
        // `Work` picks the first, while `WORK` matches both and is refused as ambiguous.
        for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (const QVariant& item : profiles)
                if (item.toMap().value("name").toString().compare(name, sensitivity) == 0) {
                    id = item.toMap().value("id").toInt();
                    ++matches;
                }
            if (matches > 0)
                break;
        }
        if (matches == 0)
            return Failure(kExitUnknownName, "no profile named '" + wanted + "'");
        if (matches > 1)
            return Failure(kExitUnknownName, "several profiles are named '" + wanted + "'; give its number");
    }
    ClientOutput failure;
    (void)Call("SelectProfile", {id}, &failure);
    return failure;
}

ClientOutput Client::Light() {
    const CommandRequest& request = line_.command;
    QVariantMap parameters;
    // Only values given on the command line are sent, so the program can tell "not given" from 0.
    if (request.brightness)
        parameters.insert("brightness", *request.brightness);
    if (request.speed)
        parameters.insert("speed", *request.speed);
    // Padded to six digits because ColourOf() in the service refuses other lengths: 0xFF goes out
    // as "0000FF".
    if (request.colour)
        parameters.insert("colour", QString::asprintf("%06X", *request.colour));
    ClientOutput failure;
    (void)Call("SetLight",
               {QString::fromStdString(LightZoneName(request.zone)),
                QString::fromStdString(LightModeName(request.zone, request.mode)), parameters},
               &failure);
    return failure;
}

ClientOutput Client::Option() {
    const CommandRequest& request = line_.command;
    // With an option the command sets it, sending name and value as text; without one it prints
    // the options from the snapshot.
    if (request.option) {
        ClientOutput failure;
        (void)Call("SetOption",
                   {QString::fromStdString(OptionName(*request.option)),
                    QString::fromStdString(OptionValueText(*request.option, request.optionValue))},
                   &failure);
        return failure;
    }
    const QVariantMap options = properties_.value("Options").toMap();
    QJsonObject json;
    std::string text;
    // In the window's order, not the map's.
    for (const std::string& name : OptionNames()) {
        const QString key = QString::fromStdString(name);
        // An option the program does not report is left out instead of being shown with an empty
        // value.
        if (!options.contains(key))
            continue;
        json.insert(key, options.value(key).toString());
        text += name + " " + options.value(key).toString().toStdString() + "\n";
    }
    return Print(json, text);
}

ClientOutput Client::Export() {
    const int active = properties_.value("ActiveProfile").toInt();
    // The service reports 0 when no profile is active, and a missing property reads as 0 too.
    if (active <= 0)
        return Failure(kExitFailure, "there is no active profile to export");
    // The running program has another working folder: it gets the full path.
    const std::string path = std::filesystem::absolute(line_.command.argument).lexically_normal().string();
    ClientOutput failure;
    (void)Call("ExportProfile", {active, QString::fromStdString(path)}, &failure);
    return failure;
}

ClientOutput Client::Import() {
    // Made absolute for the same reason as in Export(). The clean-up works on the text alone:
    // "a/../work.json" run in /tmp becomes "/tmp/work.json".
    const std::string path = std::filesystem::absolute(line_.command.argument).lexically_normal().string();
    ClientOutput failure;
    const QDBusMessage reply = Call("ImportProfile", {QString::fromStdString(path)}, &failure);
    if (failure.exitCode != kExitOk || reply.arguments().isEmpty())
        return failure;
    const int id = reply.arguments().first().toInt();
    // The snapshot was taken before the import and lacks the new profile, so it is read again to
    // learn its number and final name.
    QString error;
    (void)ReadProperties(&error);
    for (const QVariant& item : properties_.value("Profiles").toList()) {
        const QVariantMap profile = item.toMap();
        if (profile.value("id").toInt() == id)
            return Print(QJsonObject::fromVariantMap(profile),
                         "imported as profile " + std::to_string(profile.value("number").toInt()) + " (" +
                             profile.value("name").toString().toStdString() + ")\n");
    }
    // The import itself succeeded and only its list entry was not found, so the command ends with
    // kExitOk and prints nothing.
    return {};
}

ClientOutput Client::Run() {
    if (ClientOutput reached = Reach(); reached.exitCode != kExitOk || line_.command.verb == Verb::Quit) {
        // With no copy running there is nothing to end, and quit succeeds at once.
        if (reached.exitCode != kExitOk || !Owned())
            return reached;
        // Done once the process has ended, not only left the bus: a copy started right after
        // this command must not meet the old one still letting go of the display and the lock.
        const QDBusReply<uint> pid = bus_.interface()->servicePid(kBusName);
        // The pid had to be asked for before this call: once the program gives up its name, the
        // bus can no longer tell who held it.
        ClientOutput failure;
        (void)Call("Quit", {}, &failure);
        const auto giveUp = Clock::now() + std::chrono::milliseconds(setup_.startPatienceMs);
        // Signal 0 only tests whether the process exists, and EPERM means it does but may not be
        // signalled. Without a valid pid, holding the bus name stands in for running.
        const auto running = [&] {
            return pid.isValid() ? kill(static_cast<pid_t>(pid.value()), 0) == 0 || errno == EPERM : Owned();
        };
        while (failure.exitCode == kExitOk && running() && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return failure;
    }
    const Verb verb = line_.command.verb;
    // --model picks the keyboard the other commands act on; list and battery only filter.
    if (line_.Model() != 0 && verb != Verb::List && verb != Verb::Battery) {
        // The selection is made in the running program and is not undone when this command ends.
        ClientOutput failure;
        (void)Call("SelectKeyboard", {line_.Model()}, &failure);
        if (failure.exitCode != kExitOk)
            return failure;
        // The snapshot from Reach() is older than the selection, and the commands below print from
        // it.
        QString error;
        if (!ReadProperties(&error))
            return Failure(kExitUnreachable, error.toStdString());
    }
    switch (verb) {
    case Verb::List:
        return List(false);
    case Verb::Battery:
        return List(true);
    case Verb::Profile:
        return Profile();
    case Verb::Light:
        return Light();
    case Verb::Option:
        return Option();
    case Verb::Export:
        return Export();
    case Verb::Import:
        return Import();
    case Verb::Show: {
        // Also needed after a fresh start, since Reach() starts the program with --background.
        ClientOutput failure;
        (void)Call("ShowWindow", {}, &failure);
        return failure;
    }
    // Already handled at the top; the case only completes the switch, which has no default so that
    // the compiler can point out a new verb.
    case Verb::Quit:
        break;
    }
    return {};
}

} // namespace

ClientOutput RunClient(const ParsedCommandLine& line, const ClientSetup& setup) {
    RegisterHubTypes();
    Client client(line, setup);
    return client.Run();
}

} // namespace kivo::cli
