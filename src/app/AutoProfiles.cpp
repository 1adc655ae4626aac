#include "app/AutoProfiles.h"

#include "app/KeyboardDlg.h"
#include "core/AppProfileStore.h"
#include "pages/profiles/ProfilesPage.h"
#include "platform/DebugOutput.h"
#include "storage/KeyboardDB.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kivo {

// The session side: what the service reads and the selection it makes.
class AutoProfiles::Target : public ProfileSwitchTarget {
public:
    Target(AppContext& context, ProfilesPage* page, QObject& uiContext)
        : context_(context), page_(page), uiContext_(uiContext) {}

    AppProfileRules Rules() override {
        AppProfileRules rules;
        (void)ReadAppProfileRules(KeyboardDB::Instance(), rules); // unreadable: no rules
        return rules;
    }
    int CurrentProfile() const override { return context_.currentProfile.load(); }
    bool Busy() const override {
        return context_.livePreview.load() || context_.musicStream.load() || context_.matrixStream.load() ||
               context_.screenUpload.load();
    }
    void SelectProfile(int profile) override {
        // The profile list belongs to the UI thread; the service never waits for it.
        ProfilesPage* page = page_;
        QMetaObject::invokeMethod(
            &uiContext_,
            [page, profile] {
                if (page && !page->SelectProfileById(profile))
                    DebugTrace("Per-application profiles: profile %d cannot be selected\n", profile);
            },
            Qt::QueuedConnection);
    }

private:
    AppContext& context_;
    ProfilesPage* page_;
    QObject& uiContext_;
};

namespace {

std::string UnavailableOn(DesktopKind kind) {
    switch (kind) {
    case DesktopKind::GnomeWayland:
        return "gnome";
    case DesktopKind::KdeWayland:
        return "kde";
    case DesktopKind::OtherWayland:
        return "wayland";
    case DesktopKind::None:
        return "none";
    default:
        return {};
    }
}

} // namespace

AutoProfiles::AutoProfiles(KeyboardDlg& window) : uiContext_(std::make_unique<QObject>()) {
    target_ = std::make_unique<Target>(window.Context(), window.FindPage<ProfilesPage>(), *uiContext_);
    const std::map<std::string, std::string> env = ProcessEnvironment();
    const DesktopKind kind = DetectDesktop(env);
    unavailable_ = UnavailableOn(kind);
    service_ = std::make_unique<AutoProfileService>(*target_, MakeFocusSource(kind, env));
}

AutoProfiles::~AutoProfiles() { Stop(); }

bool AutoProfiles::Start() {
    if (!unavailable_.empty()) {
        DebugTrace("Per-application profiles: not available on this desktop (%s)\n", unavailable_.c_str());
        return false;
    }
    if (service_->Start())
        return true;
    unavailable_ = "source";
    return false;
}

void AutoProfiles::Stop() {
    if (service_)
        service_->Stop();
}

} // namespace kivo
