/*
 * Carries out control requests on the window's keyboard session and reports each outcome as a
 * ControlResult, which holds an error with its message or, for a new profile, its id. Requests
 * name profiles by id; IndexOf turns that into the position the session wants. Light and option
 * changes are checked before they are written, and the page concerned is refreshed afterwards. In
 * the other direction, changes seen by the session, the connection or the system page post
 * kStateChanged, whose handler calls listener_ on the UI thread.
 */
#include "app/SessionControl.h"

#include "app/KeyboardDlg.h"
#include "core/KeyboardSession.h"
#include "pages/lighting/LightPage.h"
#include "pages/system/SystemPage.h"
#include "platform/WindowMessages.h"
#include "services/cli/MachineNames.h"

#include <algorithm>
#include <memory>
#include <set>

namespace kivo {

using cli::ControlError;
using cli::ControlResult;

namespace {

ControlResult Fail(ControlError error, std::string message) {
    return ControlResult::Fail(error, std::move(message));
}

// Words the reason for an import that did not succeed; it is called only when the result is not
// Done.
std::string ImportProblem(ImportFailure failure) {
    switch (failure) {
    case ImportFailure::Unreadable:
        return "the file cannot be read";
    case ImportFailure::TooLarge:
        return "the file is too large for a profile file";
    case ImportFailure::NoKnownKeys:
        return "the file has keys only for another keyboard";
    // No failure in the file itself, yet the import was not done: the file was read well and
    // storing it went wrong.
    case ImportFailure::None:
        return "the database did not take the imported profile";
    default:
        return "the file is not a profile file";
    }
}

std::string Limit() {
    return "a keyboard keeps at most " + std::to_string(kMaxProfiles) + " profiles";
}

// Turns the session's answer into a control result; an empty result means success. The id serves
// only the text for an unknown profile, so AddProfile, which has none yet, passes 0.
ControlResult FromProfileResult(ProfileResult result, int id) {
    switch (result) {
    case ProfileResult::Done:
        return {};
    case ProfileResult::NoSuchProfile:
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    case ProfileResult::LimitReached:
        return Fail(ControlError::OutOfRange, Limit());
    case ProfileResult::Refused:
        return Fail(ControlError::Failed, "the last profile cannot be deleted");
    // Leaves the switch for the general message below, which a value not listed here would reach
    // too.
    case ProfileResult::Failed:
        break;
    }
    return Fail(ControlError::Failed, "the database did not take the profile change");
}

} // namespace

SessionControl::SessionControl(KeyboardDlg& window) : window_(window) {
    // Posts a message instead of calling the listener, so it can be used from any thread.
    const auto changed = [this] {
        (void)window_.PostToUI(msg::kStateChanged, 0, 0);
    };
    // Ready once the first look for keyboards is done and, with a keyboard online, its data
    // and profiles have been loaded (the loader added here runs after the session's own).
    auto waitForData = std::make_shared<std::atomic<bool>>(false);
    // With no keyboard online there is nothing to load, and ready_ is set at once. With one online
    // the shared flag is raised, and the model loader below finishes the job.
    window_.Connection().AddFirstStartStep([this, changed, waitForData] {
        if (window_.Context().keyboardOnline.load())
            waitForData->store(true);
        else
            ready_.store(true);
        changed();
    });
    window_.Connection().AddModelLoader([this, changed, waitForData] {
        // The exchange clears the flag as it reads it, so only the first load after the start step
        // sets ready_. Later loads, as after a switch of keyboards, just report a change.
        if (waitForData->exchange(false))
            ready_.store(true);
        changed();
    });
    // The session's callbacks run on whichever thread made the change: they only post.
    subscription_ = window_.Session().Subscribe(
        SessionChange::Devices | SessionChange::Battery | SessionChange::ProfileList |
            SessionChange::ActiveProfile | SessionChange::SystemOptions,
        [changed](SessionChange) { changed(); });
    // The system page stores its switches itself: look again after it did.
    for (const SystemOption& option : kSystemOptions)
        window_.RouteControl(option.controlId, [changed](int, int, WParam, LParam) { changed(); });
    // The one place that calls listener_, which may be empty. Each change posts its own message,
    // so several quick ones can call it several times.
    window_.RouteMessage(msg::kStateChanged, [this](WParam, LParam) {
        if (listener_)
            listener_();
        return true;
    });
}

// The session must not call back into this object once it is gone.
SessionControl::~SessionControl() {
    window_.Session().Unsubscribe(subscription_);
}

// --- state ---

std::vector<cli::KeyboardEntry> SessionControl::Keyboards() const {
    KeyboardSession& session = window_.Session();
    const CurrentKeyboard current = session.Current();
    std::vector<cli::KeyboardEntry> keyboards;
    for (const KeyboardStatus& status : session.Keyboards()) {
        const bool isCurrent = status.model == current.model;
        // An unknown battery level is negative in the session and becomes 0 here, and only a
        // charging value of 1 counts as charging. The firmware is known for the current keyboard
        // alone; the others get an empty text.
        keyboards.push_back({status.model, status.name, status.link, status.online,
                             std::max(status.battery, 0), status.charging == 1,
                             isCurrent ? current.firmware : std::string(), isCurrent});
    }
    return keyboards;
}

int SessionControl::CurrentModel() const {
    return window_.Session().Current().model;
}

std::vector<cli::ProfileEntry> SessionControl::Profiles() const {
    std::vector<cli::ProfileEntry> profiles;
    for (const ProfileEntry& profile : window_.Session().Profiles())
        profiles.push_back({profile.id, profile.name, profile.active});
    return profiles;
}

std::vector<cli::OptionEntry> SessionControl::Options() const {
    const KeyboardRecord* keyboard = window_.GetCatalogue().FindKeyboard(CurrentModel());
    std::vector<cli::OptionEntry> options;
    for (const SystemOption& option : kSystemOptions) {
        // A model missing from the catalogue counts as one without a knob. SetOption applies the
        // same rule, so a knob option that is not listed cannot be set either.
        if (option.place == OptionPlace::KnobProfile && !(keyboard && keyboard->knob))
            continue;
        // An option without a value at the moment is left out, not listed as 0. The entry points
        // into kSystemOptions and holds no copy of the option.
        if (const std::optional<int> value = window_.Session().SystemOption(option.controlId))
            options.push_back({&option, *value});
    }
    return options;
}

// Gives nothing both when the zone is switched off and when its settings cannot be read; the
// caller cannot tell the two apart.
std::optional<int> SessionControl::ActiveLightMode(int zone) const {
    const std::optional<LightZoneState> state = window_.Session().LightSettings(zone);
    if (!state || !state->enabled)
        return std::nullopt;
    return state->mode;
}

// Looks for the current model in the session's list; a model that is not there counts as offline.
bool SessionControl::KeyboardOnline() const {
    for (const KeyboardStatus& status : window_.Session().Keyboards())
        if (status.model == CurrentModel())
            return status.online;
    return false;
}

// Ids stay with a profile while its position can move when others are added or deleted, so the
// position is looked up anew for each request and not kept.
int SessionControl::IndexOf(int id) const {
    const std::vector<ProfileEntry> profiles = window_.Session().Profiles();
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// --- keyboards ---

ControlResult SessionControl::SelectKeyboard(int model) {
    // Checked before the switch because the answer of SelectModel is not used: choosing the
    // keyboard that is already current succeeds as well.
    bool present = false;
    for (const KeyboardStatus& status : window_.Session().Keyboards())
        present = present || status.model == model;
    if (!present)
        return Fail(ControlError::NoKeyboard,
                    "keyboard model " + std::to_string(model) + " is not connected");
    (void)window_.Session().SelectModel(model); // false: it is the current one already
    return {};
}

// --- profiles ---

ControlResult SessionControl::SelectProfile(int id) {
    const int index = IndexOf(id);
    if (index < 0)
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    return FromProfileResult(window_.Session().SelectProfile(index), id);
}

ControlResult SessionControl::AddProfile(const std::string& name) {
    KeyboardSession& session = window_.Session();
    if (ControlResult result = FromProfileResult(session.AddProfile(), 0); !result.Ok())
        return result;
    // A new profile becomes the active one, so its id and position are read from there.
    const int id = session.ActiveProfile();
    // The name is optional, and a failed rename does not undo the new profile: the caller still
    // gets its id, and the profile keeps the name it was made with.
    if (!name.empty())
        (void)session.RenameProfile(session.ActiveProfileIndex(), name);
    ControlResult result;
    result.id = id;
    return result;
}

ControlResult SessionControl::RenameProfile(int id, const std::string& name) {
    const int index = IndexOf(id);
    if (index < 0)
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    return FromProfileResult(window_.Session().RenameProfile(index, name), id);
}

ControlResult SessionControl::DeleteProfile(int id) {
    const int index = IndexOf(id);
    if (index < 0)
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    return FromProfileResult(window_.Session().DeleteProfile(index), id);
}

ControlResult SessionControl::ImportProfile(const std::string& path) {
    // Keys of this model's picture, beside the ones the keyboard's own table gave.
    std::set<int> codes;
    // A set, because a layout may hold the same code on more than one key.
    for (const LayoutKey& key : window_.View().Layout().keys)
        codes.insert(key.code);
    const ProfileImportResult imported = window_.Session().ImportProfile(path, codes);
    // Handled apart from the other failures, since it concerns the number of profiles and not the
    // file; it gives the same error as a full list does in AddProfile.
    if (imported.result == ProfileResult::LimitReached)
        return Fail(ControlError::OutOfRange, Limit());
    if (imported.result != ProfileResult::Done)
        return Fail(ControlError::Failed, "'" + path + "': " + ImportProblem(imported.failure));
    ControlResult result;
    result.id = imported.profile;
    return result;
}

ControlResult SessionControl::ExportProfile(int id, const std::string& path) {
    const int index = IndexOf(id);
    if (index < 0)
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    // Whatever stopped the export, the caller is told that the file cannot be written.
    if (window_.Session().ExportProfile(index, path) != ProfileResult::Done)
        return Fail(ControlError::Failed, "'" + path + "' cannot be written");
    return {};
}

// --- lights and options ---

void SessionControl::RefreshLightPage() {
    // Does nothing when the window has no light page.
    if (auto* light = window_.FindPage<LightPage>())
        light->FillLightPage();
}

// Keyboard, zone and ranges are checked before the first write, so a request refused by one of
// these checks changes nothing.
ControlResult SessionControl::SetLight(const cli::LightChange& change) {
    if (!KeyboardOnline())
        return Fail(ControlError::NoKeyboard, "no keyboard is connected");
    KeyboardSession& session = window_.Session();
    const std::string zoneName = cli::LightZoneName(change.zone);
    const std::vector<int> zones = session.LightZones();
    if (std::find(zones.begin(), zones.end(), change.zone) == zones.end())
        return Fail(ControlError::UnknownName, "this keyboard has no " + zoneName);
    const DeviceDataSnapshot data = session.Data().Snapshot();
    protocol::LightGroup group{};
    // Ranges are checked only when the keyboard's data has been read and the zone belongs to a
    // light group. Otherwise the values go on to the session without this check.
    if (data.infoRead && protocol::GroupOfZone(change.zone, group)) {
        const protocol::GroupLimits limits = protocol::LimitsOf(data.info, group);
        // A limit of 0 means that no range is known, and the check is skipped. With a limit of 4,
        // brightness 4 passes and 5 is refused.
        if (change.brightness && limits.brightnessMax > 0 && *change.brightness > limits.brightnessMax)
            return Fail(ControlError::OutOfRange, "brightness runs from 0 to " +
                                                      std::to_string(limits.brightnessMax) + " in " +
                                                      zoneName);
        if (change.speed && limits.speedMax > 0 && *change.speed > limits.speedMax)
            return Fail(ControlError::OutOfRange,
                        "speed runs from 0 to " + std::to_string(limits.speedMax) + " in " + zoneName);
    }
    // Returns before the other settings are looked at, so a brightness, speed or colour sent along
    // with "off" is not stored.
    if (change.mode == 0) {
        // "off" is the light switch: the zone shows its mode 0 until a mode is chosen again.
        if (!session.SetLightsOn(change.zone, false))
            return Fail(ControlError::Failed, "the database did not take the light switch");
        RefreshLightPage();
        return {};
    }
    // The mode goes first, and nothing else is written when the zone does not have it.
    if (!session.SetLightMode(change.zone, change.mode))
        return Fail(ControlError::UnknownName,
                    zoneName + " has no mode " + cli::LightModeName(change.zone, change.mode) + " here");
    // Each setter stands left of the &&, so it runs even after an earlier one failed; one failure
    // is enough to make the whole result false.
    bool stored = true;
    if (change.brightness)
        stored = session.SetLightBrightness(change.zone, *change.brightness) && stored;
    if (change.speed)
        stored = session.SetLightSpeed(change.zone, *change.speed) && stored;
    if (change.colour) {
        // Red and blue change places and green stays: 0xFF8000 gives 0xFF from red, 0x8000 from
        // green and 0 from blue, stored as 0x0080FF.
        const std::uint32_t rgb = *change.colour; // stored with red in the low byte
        stored = session.SetLightColour(change.zone,
                                        ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16)) &&
                 stored;
    }
    // Comes before the error is returned, because part of the change may have been stored and the
    // page has to show it.
    RefreshLightPage();
    if (!stored)
        return Fail(ControlError::Failed, "the database did not take the light settings");
    return {};
}

ControlResult SessionControl::SetOption(const SystemOption& option, int stored) {
    const KeyboardRecord* keyboard = window_.GetCatalogue().FindKeyboard(CurrentModel());
    if (option.place == OptionPlace::KnobProfile && !(keyboard && keyboard->knob))
        return Fail(ControlError::UnknownName, "this keyboard has no knob");
    // Only options kept in the keyboard itself need it online; the others can be set without one.
    if (option.place == OptionPlace::Keyboard && !KeyboardOnline())
        return Fail(ControlError::NoKeyboard, "no keyboard is connected");
    // Any answer but Failed counts as success.
    if (window_.Session().SetSystemOption(option.controlId, stored) == OptionStored::Failed)
        return Fail(ControlError::Failed, "the database did not take the option");
    // The page does not learn of a value stored from here by itself, so it is told to read its
    // switches again.
    if (auto* system = window_.FindPage<SystemPage>())
        system->RefreshSystemView();
    return {};
}

void SessionControl::ShowWindow() {
    window_.BringToFront();
}

void SessionControl::Quit() {
    // Without a quitter_ the request does nothing.
    if (quitter_)
        quitter_();
}

} // namespace kivo
