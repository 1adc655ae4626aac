#pragma once

#include "services/cli/KeyboardControl.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <string>
#include <vector>

namespace kivo::cli {

using DictList = QList<QVariantMap>;
using BatteryMap = QMap<int, int>;
using TextMap = QMap<QString, QString>;

// The program's D-Bus object (com.example.KivoHub at /com/example/KivoHub on the session bus):
// properties that show the keyboards, batteries, profiles and options, methods that run the
// KeyboardControl operations, and signals for keyboards that come and go, battery and profile
// changes, with org.freedesktop.DBus.Properties.PropertiesChanged for every property.
//
// Every argument is checked as user input before it reaches the program: names against the
// machine names, numbers against their ranges, paths with CheckImportPath/CheckExportPath,
// and the caller must be this user (a bus that lets others in gets AccessDenied).
//
// Threads: UI thread (Qt serves the connection there).
class HubService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.example.KivoHub")
    Q_PROPERTY(bool Ready READ Ready)
    Q_PROPERTY(kivo::cli::DictList Keyboards READ Keyboards)
    Q_PROPERTY(int CurrentModel READ CurrentModel)
    Q_PROPERTY(kivo::cli::BatteryMap Batteries READ Batteries)
    Q_PROPERTY(kivo::cli::DictList Profiles READ Profiles)
    Q_PROPERTY(int ActiveProfile READ ActiveProfile)
    Q_PROPERTY(kivo::cli::TextMap Options READ Options)

public:
    explicit HubService(KeyboardControl& control, QObject* parent = nullptr);
    ~HubService() override;

    // Exports the object on `bus` and takes the well-known name. False, with the reason in
    // `error`, when the bus cannot be reached or another program holds the name (`nameTaken`).
    bool Register(const QDBusConnection& bus, std::string* error, bool* nameTaken = nullptr);
    // Gives the name back and removes the object (also done by the destructor).
    void Unregister();

    bool Ready() const;
    DictList Keyboards() const;
    int CurrentModel() const;
    BatteryMap Batteries() const;
    DictList Profiles() const;
    int ActiveProfile() const;
    TextMap Options() const;

    // Looks at the state again: signals and PropertiesChanged for what changed since the last
    // look. The control's change listener calls it.
    void Refresh();

public slots:
    void SelectKeyboard(int model);
    void SelectProfile(int id);
    void AddProfile(const QString& name, int& id);
    void RenameProfile(int id, const QString& name);
    void DeleteProfile(int id);
    void SetLight(const QString& zone, const QString& mode, const QVariantMap& parameters);
    void SetColour(const QString& zone, const QString& colour);
    void SetOption(const QString& name, const QString& value);
    void ImportProfile(const QString& path, int& id);
    void ExportProfile(int id, const QString& path);
    void ShowWindow();
    void Quit();

signals:
    void KeyboardAdded(int model);
    void KeyboardRemoved(int model);
    void BatteryChanged(int model, int level, bool charging);
    void ProfileChanged(int id, const QString& name);

private:
    struct Seen {
        bool ready = false;
        std::vector<KeyboardEntry> keyboards;
        int currentModel = 0;
        std::vector<ProfileEntry> profiles;
        std::vector<OptionEntry> options;
    };
    Seen Look() const;
    // False (an error reply sent) when the caller is not this user.
    bool CallerAllowed();
    // Sends the error reply for a failed result; true when it succeeded.
    bool Answer(const ControlResult& result);
    void Refuse(const char* errorName, const std::string& message);

    KeyboardControl& control_;
    QDBusConnection bus_;
    bool registered_ = false;
    Seen seen_;
};

// Registers the interface's D-Bus types with Qt (once per process; any thread before use).
void RegisterHubTypes();

} // namespace kivo::cli
