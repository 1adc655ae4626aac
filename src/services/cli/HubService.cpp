/*
 * Offers the running program on the session bus and translates between D-Bus values and
 * KeyboardControl, which does the actual work. A method call first passes CallerAllowed(), then
 * has its arguments checked, and then goes to control_; where that gives a result, Answer() turns
 * it into a refresh or an error reply. Changes are found by comparison: Refresh() takes a new
 * snapshot, holds it against seen_ and sends signals for the differences. It runs after each
 * successful change made here and whenever control_ reports one. Register() must have succeeded
 * before PropertiesChanged goes out.
 */
#include "services/cli/HubService.h"

#include "core/ProfileExchange.h"
#include "services/cli/BusNames.h"
#include "services/cli/MachineNames.h"
#include "services/cli/PathChecks.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QStringList>
#include <algorithm>
#include <unistd.h>

namespace kivo::cli {

namespace {

// The highest model SelectKeyboard() passes on; 65536 is refused before control_ is asked.
constexpr int kMaxModel = 65535;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A profile name from outside: one line of printable text of a sensible length.
std::string CheckProfileName(const QString& name) {
    // Trimmed only for this test: "   " is refused, while " Work " passes and keeps its spaces.
    if (name.trimmed().isEmpty())
        return "a profile name cannot be empty";
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (static_cast<size_t>(name.size()) > kMaxProfileTextChars)
        return "a profile name has at most " + std::to_string(kMaxProfileTextChars) + " characters";
    // Line breaks and tabs are in the control category; invisible marks such as U+200F, which
    // turns the text direction, are in the format one.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return "a profile name cannot hold control characters";
    return {};
}

// An integer argument of a{sv}: any D-Bus integer type, never a string or a double.
bool IntegerOf(const QVariant& value, qlonglong& out) {
    // Returns false for any other type, booleans included. `out` may be written even then, so
    // callers must look at the result first.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out = value.toLongLong();
        // A large unsigned 64-bit value would turn negative in `out` and could slip past a
        // caller's upper limit, so this type is capped at 2147483647.
        return value.metaType().id() != QMetaType::ULongLong || value.toULongLong() <= 0x7fffffffULL;
    default:
        return false;
    }
}

// "FF8000" and "#FF8000" both give 0xFF8000. When the digits cannot be read, `out` is 0 and the
// result false.
bool ColourOf(const QString& text, std::uint32_t& out) {
    QString digits = text;
    if (digits.startsWith('#'))
        digits.remove(0, 1);
    // toUInt() would also accept a shorter text and read "F80" as 0x000F80, so the length is
    // checked first.
    if (digits.size() != 6)
        return false;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    out = value;
    return ok;
}

// The names are what clients see; ExitCodeOf() in HubClient.cpp maps them to exit codes.
const char* ErrorName(ControlError error) {
    switch (error) {
    case ControlError::NoKeyboard:
        return kErrorNoKeyboard;
    case ControlError::UnknownName:
        return kErrorUnknownName;
    case ControlError::OutOfRange:
        return kErrorOutOfRange;
    case ControlError::InvalidArgument:
        return kErrorInvalidArgument;
    // Answer() asks only about results that are not Ok, so None shares the general name just to
    // complete the switch.
    case ControlError::None:
    case ControlError::Failed:
        break;
    }
    return kErrorFailed;
}

// The keys are part of the bus interface: List() in HubClient.cpp looks them up by these strings
// and prints the whole map as JSON. A key renamed on one side only would read as empty there.
QVariantMap KeyboardMap(const KeyboardEntry& keyboard) {
    return {{"model", keyboard.model},
            {"name", Q(keyboard.name)},
            {"link", QString(LinkName(keyboard.link))},
            {"online", keyboard.online},
            {"battery", keyboard.battery},
            {"charging", keyboard.charging},
            {"firmware", Q(keyboard.firmware)},
            {"current", keyboard.current}};
}

// The model number is what identifies a keyboard here. The pointer leads into the vector passed
// in, and is valid only as long as that vector is unchanged.
const KeyboardEntry* FindModel(const std::vector<KeyboardEntry>& keyboards, int model) {
    for (const KeyboardEntry& keyboard : keyboards)
        if (keyboard.model == model)
            return &keyboard;
    return nullptr;
}

} // namespace

// Qt can marshal these property types only after they are registered, so this has to run before
// the object is exported. The static makes later calls do nothing, which lets client and service
// both call it.
void RegisterHubTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<DictList>();
        qDBusRegisterMetaType<BatteryMap>();
        qDBusRegisterMetaType<TextMap>();
        return true;
    }();
    (void)once;
}

HubService::HubService(KeyboardControl& control, QObject* parent)
    : QObject(parent), control_(control), bus_(QString()) {
    RegisterHubTypes();
    // Taken before the listener is set, so the first Refresh() has something to compare with, and
    // keyboards already present are not announced as added.
    seen_ = Look();
    control_.SetChangeListener([this] { Refresh(); });
}

HubService::~HubService() {
    // The listener holds `this`, so it is removed before anything else is torn down. control_ is
    // used here, so it must outlive the service.
    control_.SetChangeListener({});
    Unregister();
}

// `error` and `nameTaken` may both be null. `nameTaken` lets the caller tell a failure to get the
// name from the other failures.
bool HubService::Register(const QDBusConnection& bus, std::string* error, bool* nameTaken) {
    if (nameTaken)
        *nameTaken = false;
    if (!bus.isConnected()) {
        if (error)
            *error = "the session bus cannot be reached: " + bus.lastError().message().toStdString();
        return false;
    }
    bus_ = bus;
    // Exported before the name is taken: clients wait for the name and call as soon as it appears,
    // so the object must already be there.
    if (!bus_.registerObject(kObjectPath, kInterface, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties)) {
        if (error)
            *error = "the D-Bus object cannot be exported";
        return false;
    }
    if (!bus_.registerService(kBusName)) {
        // Takes back the export, so that a failed Register() leaves nothing behind on the
        // connection.
        bus_.unregisterObject(kObjectPath);
        if (error)
            *error = std::string("another program holds the bus name ") + kBusName;
        if (nameTaken)
            *nameTaken = true;
        return false;
    }
    // Set only when both steps are done; Unregister() and the PropertiesChanged signal depend on
    // it.
    registered_ = true;
    return true;
}

// Undoes Register() in reverse order, so the name does not lead to a missing object. A second
// call, such as the destructor's, returns at once.
void HubService::Unregister() {
    if (!registered_)
        return;
    registered_ = false;
    bus_.unregisterService(kBusName);
    bus_.unregisterObject(kObjectPath);
}

// --- properties ---

bool HubService::Ready() const {
    return control_.Ready();
}

DictList HubService::Keyboards() const {
    DictList list;
    for (const KeyboardEntry& keyboard : control_.Keyboards())
        list.append(KeyboardMap(keyboard));
    return list;
}

int HubService::CurrentModel() const {
    return control_.CurrentModel();
}

BatteryMap HubService::Batteries() const {
    BatteryMap batteries;
    for (const KeyboardEntry& keyboard : control_.Keyboards())
        batteries.insert(keyboard.model, keyboard.battery);
    return batteries;
}

// `id` is what the methods take, while `number` is the place in the list, counted anew on each
// read: ids 3 and 7 get the numbers 1 and 2.
DictList HubService::Profiles() const {
    DictList list;
    int number = 0;
    for (const ProfileEntry& profile : control_.Profiles())
        list.append(QVariantMap{
            {"id", profile.id}, {"number", ++number}, {"name", Q(profile.name)}, {"active", profile.active}});
    return list;
}

// 0 means that no profile is active. The methods refuse ids below 1, so it cannot be mistaken for
// a profile.
int HubService::ActiveProfile() const {
    for (const ProfileEntry& profile : control_.Profiles())
        if (profile.active)
            return profile.id;
    return 0;
}

// Values go out as the same kind of text SetOption() takes, not as the stored integers.
TextMap HubService::Options() const {
    TextMap options;
    for (const OptionEntry& entry : control_.Options())
        options.insert(Q(OptionName(*entry.option)), Q(OptionValueText(*entry.option, entry.stored)));
    return options;
}

// --- changes ---

HubService::Seen HubService::Look() const {
    // The order must match the members of Seen, which are filled by position.
    return {control_.Ready(), control_.Keyboards(), control_.CurrentModel(), control_.Profiles(),
            control_.Options()};
}

void HubService::Refresh() {
    const Seen now = Look();
    // seen_ is replaced before any signal goes out. A second Refresh() for the same change, from
    // the listener and then from Answer(), therefore finds no difference and sends nothing twice.
    const Seen before = std::exchange(seen_, now);
    for (const KeyboardEntry& keyboard : now.keyboards)
        if (!FindModel(before.keyboards, keyboard.model))
            emit KeyboardAdded(keyboard.model);
    for (const KeyboardEntry& keyboard : before.keyboards)
        if (!FindModel(now.keyboards, keyboard.model))
            emit KeyboardRemoved(keyboard.model);
    for (const KeyboardEntry& keyboard : now.keyboards) {
        const KeyboardEntry* old = FindModel(before.keyboards, keyboard.model);
        // A known keyboard is reported when its level or charging state changes, for example from
        // 80 to 79. A new one is reported only if its level is above 0.
        if (old ? old->battery != keyboard.battery || old->charging != keyboard.charging
                : keyboard.battery > 0)
            emit BatteryChanged(keyboard.model, keyboard.battery, keyboard.charging);
    }
    // Without an active profile this gives a default entry, so "none" before and "none" now
    // compare as equal.
    const auto active = [](const std::vector<ProfileEntry>& profiles) {
        const auto found =
            std::find_if(profiles.begin(), profiles.end(), [](const auto& p) { return p.active; });
        return found == profiles.end() ? ProfileEntry{} : *found;
    };
    const ProfileEntry activeNow = active(now.profiles);
    // Also sent when only the current keyboard changed, so a listener may get the same profile
    // again.
    if (!(activeNow == active(before.profiles)) || now.currentModel != before.currentModel)
        emit ProfileChanged(activeNow.id, Q(activeNow.name));

    // Qt does not announce changed properties of an exported object by itself, so the signal is
    // put together by hand, with the new values of the changed properties only.
    QVariantMap changed;
    if (now.ready != before.ready)
        changed.insert("Ready", now.ready);
    if (now.keyboards != before.keyboards) {
        changed.insert("Keyboards", QVariant::fromValue(Keyboards()));
        changed.insert("Batteries", QVariant::fromValue(Batteries()));
    }
    if (now.currentModel != before.currentModel)
        changed.insert("CurrentModel", now.currentModel);
    if (now.profiles != before.profiles) {
        changed.insert("Profiles", QVariant::fromValue(Profiles()));
        changed.insert("ActiveProfile", activeNow.id);
    }
    if (now.options != before.options)
        changed.insert("Options", QVariant::fromValue(Options()));
    // Before Register() the snapshot is still brought up to date, but there is no bus to send this
    // on.
    if (changed.isEmpty() || !registered_)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The three arguments the standard signal requires: the interface, the changed values, and the
    // names of properties changed without a value, of which there are none here.
    signal << QString(kInterface) << changed << QStringList();
    (void)bus_.send(signal);
}

// --- methods ---

bool HubService::CallerAllowed() {
    // A direct call from inside the program has no bus message and so no sender to check.
    if (!calledFromDBus())
        return true;
    // The bus itself is asked which user owns the sender's connection, so the answer does not rest
    // on anything the caller claims. A failed lookup is treated as a refusal.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == static_cast<uint>(getuid()))
        return true;
    Refuse(kErrorAccessDenied, "only the user who runs the program may drive it");
    return false;
}

// Sending an error takes the place of the normal reply, so a slot must return right after it;
// being void, it allows `return Refuse(...)`. Direct calls get no message.
void HubService::Refuse(const char* errorName, const std::string& message) {
    if (calledFromDBus())
        sendErrorReply(errorName, Q(message));
}

bool HubService::Answer(const ControlResult& result) {
    if (result.Ok()) {
        // Runs inside the call, so the changes are compared and announced before the method
        // returns and its reply goes out.
        Refresh();
        return true;
    }
    Refuse(ErrorName(result.error), result.message);
    return false;
}

void HubService::SelectKeyboard(int model) {
    if (!CallerAllowed())
        return;
    // An impossible number gets the out-of-range error here; whether that keyboard is connected is
    // left to control_.
    if (model < 1 || model > kMaxModel)
        return Refuse(kErrorOutOfRange, "no keyboard model " + std::to_string(model));
    (void)Answer(control_.SelectKeyboard(model));
}

void HubService::SelectProfile(int id) {
    if (!CallerAllowed())
        return;
    if (id < 1)
        return Refuse(kErrorUnknownName, "no profile " + std::to_string(id));
    (void)Answer(control_.SelectProfile(id));
}

void HubService::AddProfile(const QString& name, int& id) {
    // `id` is the value sent back in the reply. It is set first so that a refused or failed call
    // leaves 0 in it.
    id = 0;
    if (!CallerAllowed())
        return;
    // An empty name asks for the next default one ("Profile 4").
    if (!name.isEmpty())
        if (const std::string problem = CheckProfileName(name); !problem.empty())
            return Refuse(kErrorInvalidArgument, problem);
    const ControlResult result = control_.AddProfile(name.toStdString());
    if (Answer(result))
        id = result.id;
}

void HubService::RenameProfile(int id, const QString& name) {
    if (!CallerAllowed())
        return;
    // Unlike in AddProfile(), an empty name is refused here, as there is no default to fall back
    // on.
    if (const std::string problem = CheckProfileName(name); !problem.empty())
        return Refuse(kErrorInvalidArgument, problem);
    if (id < 1)
        return Refuse(kErrorUnknownName, "no profile " + std::to_string(id));
    (void)Answer(control_.RenameProfile(id, name.toStdString()));
}

void HubService::DeleteProfile(int id) {
    if (!CallerAllowed())
        return;
    if (id < 1)
        return Refuse(kErrorUnknownName, "no profile " + std::to_string(id));
    (void)Answer(control_.DeleteProfile(id));
}

// The whole change is put together and checked before control_ sees it, so one bad parameter
// leaves the lights as they were.
void HubService::SetLight(const QString& zoneName, const QString& modeName, const QVariantMap& parameters) {
    if (!CallerAllowed())
        return;
    LightChange change;
    // An empty zone name stands for the backlight.
    const std::optional<int> zone = FindLightZone(zoneName.isEmpty() ? "backlight" : zoneName.toStdString());
    if (!zone)
        return Refuse(kErrorUnknownName, "no light zone '" + zoneName.toStdString() + "'");
    // Mode names are looked up within the zone, so the zone has to be known first.
    const std::optional<int> mode = FindLightMode(*zone, modeName.toStdString());
    if (!mode)
        return Refuse(kErrorUnknownName,
                      "no light mode '" + modeName.toStdString() + "' in " + LightZoneName(*zone));
    change.zone = *zone;
    change.mode = *mode;
    for (auto item = parameters.begin(); item != parameters.end(); ++item) {
        const std::string key = item.key().toStdString();
        if (key == "brightness" || key == "speed") {
            qlonglong value = 0;
            // Type and range give different errors: the text "300" is an invalid argument, the
            // integer 300 is out of range. The client turns these into exit codes 2 and 5.
            if (!IntegerOf(item.value(), value))
                return Refuse(kErrorInvalidArgument, key + " must be an integer");
            if (value < 0 || value > 255)
                return Refuse(kErrorOutOfRange,
                              key + " " + std::to_string(value) + " is out of range (0-255)");
            (key == "brightness" ? change.brightness : change.speed) = static_cast<int>(value);
        } else if (key == "colour" || key == "color") {
            // Text and integer lead to the same value: "FF8000" and 16744448 both give 0xFF8000.
            // If both spellings of the key are sent, "colour" wins, as the map is sorted and it
            // comes after "color".
            std::uint32_t colour = 0;
            qlonglong number = 0;
            if (item.value().metaType().id() == QMetaType::QString) {
                if (!ColourOf(item.value().toString(), colour))
                    return Refuse(kErrorInvalidArgument, "a colour is six hex digits RRGGBB");
            } else if (IntegerOf(item.value(), number) && number >= 0 && number <= 0xFFFFFF) {
                colour = static_cast<std::uint32_t>(number);
            } else {
                return Refuse(kErrorInvalidArgument, "a colour is \"RRGGBB\" or an integer 0xRRGGBB");
            }
            change.colour = colour;
        } else {
            // Unknown keys are refused, not skipped, so a misspelt one does not pass as success.
            return Refuse(kErrorInvalidArgument, "unknown light parameter '" + key + "'");
        }
    }
    (void)Answer(control_.SetLight(change));
}

void HubService::SetColour(const QString& zoneName, const QString& colourText) {
    if (!CallerAllowed())
        return;
    const std::optional<int> zone = FindLightZone(zoneName.isEmpty() ? "backlight" : zoneName.toStdString());
    if (!zone)
        return Refuse(kErrorUnknownName, "no light zone '" + zoneName.toStdString() + "'");
    std::uint32_t colour = 0;
    if (!ColourOf(colourText, colour))
        return Refuse(kErrorInvalidArgument, "a colour is six hex digits RRGGBB");
    // The zone's active mode with the colour; a zone that is off is lit in its static mode.
    const std::optional<int> mode = control_.ActiveLightMode(*zone);
    LightChange change;
    change.zone = *zone;
    // Mode 0 counts as off, and so does a zone without a known mode. The lookup result is used
    // directly, so every zone that gets here must have a mode named "static".
    change.mode = mode && *mode != 0 ? *mode : *FindLightMode(*zone, "static");
    change.colour = colour;
    (void)Answer(control_.SetLight(change));
}

void HubService::SetOption(const QString& name, const QString& value) {
    if (!CallerAllowed())
        return;
    const SystemOption* option = FindOptionByName(name.toStdString());
    if (!option)
        return Refuse(kErrorUnknownName, "no option '" + name.toStdString() + "'");
    // Turns the text into the stored integer. A text that is not among the option's values is
    // answered with the list of those it takes.
    const std::optional<int> stored = ParseOptionValue(*option, value.toStdString());
    if (!stored)
        return Refuse(kErrorOutOfRange, name.toStdString() + " takes " + OptionValueChoices(*option));
    (void)Answer(control_.SetOption(*option, *stored));
}

void HubService::ImportProfile(const QString& path, int& id) {
    id = 0;
    if (!CallerAllowed())
        return;
    // This process opens the file, so a relative path would be taken from its own working folder,
    // not the caller's. Path problems carry the general error, which the client reports as exit
    // code 1.
    if (const std::string problem = CheckImportPath(path.toStdString()); !problem.empty())
        return Refuse(kErrorFailed, problem);
    const ControlResult result = control_.ImportProfile(path.toStdString());
    if (Answer(result))
        id = result.id;
}

void HubService::ExportProfile(int id, const QString& path) {
    if (!CallerAllowed())
        return;
    if (id < 1)
        return Refuse(kErrorUnknownName, "no profile " + std::to_string(id));
    // Checked after the id and before control_ is asked, so a refused path does not start an
    // export.
    if (const std::string problem = CheckExportPath(path.toStdString()); !problem.empty())
        return Refuse(kErrorFailed, problem);
    (void)Answer(control_.ExportProfile(id, path.toStdString()));
}

void HubService::ShowWindow() {
    // control_ gives no result here, so Answer() is not used, and an allowed caller gets an empty
    // reply.
    if (CallerAllowed())
        control_.ShowWindow();
}

void HubService::Quit() {
    // The reply says only that the request was taken; the client watches the process to learn when
    // it has ended.
    if (CallerAllowed())
        control_.Quit();
}

} // namespace kivo::cli
