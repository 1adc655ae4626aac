#include "app/AutoProfiles.h"

#include "app/KeyboardDlg.h"
#include "core/AppProfileStore.h"
#include "pages/profiles/ProfilesPage.h"
#include "platform/DebugOutput.h"
#include "platform/KWinFocusSource.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <filesystem>
#include <unistd.h>

namespace kivo {

// The session side: what the service reads and the selection it makes, from the service's
// thread (the session's operations take it).
class AutoProfiles::Target : public ProfileSwitchTarget {
public:
    explicit Target(KeyboardSession& session) : session_(session) {}

    AppProfileRules Rules() override {
        AppProfileRules rules;
        (void)ReadAppProfileRules(KeyboardDB::Instance(), rules); // unreadable: no rules
        return rules;
    }
    int CurrentProfile() const override { return session_.ActiveProfile(); }
    bool Busy() const override { return session_.StreamOrUploadRunning(); }
    void SelectProfile(int profile) override {
        if (session_.SelectProfileById(profile) != ProfileResult::Done)
            DebugTrace("Per-application profiles: profile %d cannot be selected\n", profile);
    }

private:
    KeyboardSession& session_;
};

namespace {

// Texts of the rule editor's notice (language file, section KB.DIALOG).
constexpr int kTextFollows = 1468;      // "%s": the desktop's name
constexpr int kTextGnome = 1469;        // GNOME on Wayland, with the shortcut to use instead
constexpr int kTextKde = 1470;          // KDE Plasma on Wayland
constexpr int kTextOtherWayland = 1471; // any other Wayland compositor
constexpr int kTextCannotWatch = 1472;  // "%s": why the desktop could not be watched
constexpr int kTextNoDesktop = 1473;
constexpr int kTextXWaylandOnly = 1475; // a Wayland desktop where only XWayland windows are told

std::string Format(int textId, const std::string& value) {
    std::string text = LanguageText("KB.DIALOG", textId);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Where KWin reads our script: the user's runtime folder, private to the user (else the data
// folder's temp, never /tmp, where anyone could put a script of theirs under the name).
std::string ScriptFolder(const std::map<std::string, std::string>& env) {
    const auto runtime = env.find("XDG_RUNTIME_DIR");
    if (runtime != env.end() && !runtime->second.empty() && access(runtime->second.c_str(), W_OK | X_OK) == 0)
        return runtime->second;
    std::error_code ec;
    std::filesystem::create_directories(DataFolder() / "temp", ec);
    return (DataFolder() / "temp").string();
}

} // namespace

AutoProfiles::AutoProfiles(KeyboardDlg& window) {
    target_ = std::make_unique<Target>(window.Session());
    const std::map<std::string, std::string> env = ProcessEnvironment();
    kind_ = DetectDesktop(env);
    std::unique_ptr<FocusSource> source;
    switch (ChooseFocusWatch(kind_, env)) {
    case FocusWatch::KWin:
        source = MakeKWinFocusSource(ScriptFolder(env));
        break;
    case FocusWatch::XWaylandOnly:
        // Programs run through XWayland (most games) still switch the profile.
        source = MakeFocusSource(DesktopKind::X11, env);
        xwaylandOnly_ = true;
        break;
    default:
        source = MakeFocusSource(kind_, env);
        break;
    }
    service_ = std::make_unique<AutoProfileService>(*target_, std::move(source));
    if (auto* page = window.FindPage<ProfilesPage>())
        page->SetAppRulesDesktop(Desktop());
}

AutoProfiles::~AutoProfiles() {
    Stop();
}

bool AutoProfiles::Start() {
    started_ = service_->Start(); // the service traces why it could not
    return started_;
}

std::string AutoProfiles::Notice() const {
    if (started_ && xwaylandOnly_)
        return LanguageText("KB.DIALOG", kTextXWaylandOnly);
    if (started_)
        return Format(kTextFollows, service_->SourceName());
    switch (kind_) {
    case DesktopKind::GnomeWayland:
        return LanguageText("KB.DIALOG", kTextGnome);
    case DesktopKind::KdeWayland:
        return LanguageText("KB.DIALOG", kTextKde);
    case DesktopKind::OtherWayland:
        return LanguageText("KB.DIALOG", kTextOtherWayland);
    case DesktopKind::None:
        return LanguageText("KB.DIALOG", kTextNoDesktop);
    default:
        return Format(kTextCannotWatch, service_->Why());
    }
}

AppRulesDesktop AutoProfiles::Desktop() {
    AppRulesDesktop desktop;
    desktop.notice = [this] {
        return Notice();
    };
    desktop.openPrograms = [this] {
        return service_->OpenPrograms();
    };
    return desktop;
}

void AutoProfiles::Stop() {
    if (service_)
        service_->Stop();
}

} // namespace kivo
