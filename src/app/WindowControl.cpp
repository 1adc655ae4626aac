/*
 * Carries out requests from outside the window by driving the same pages, database and worker
 * queue that the window's own controls use. State is read afresh for each question from the
 * window's context, the database or the device data. An operation checks its preconditions first,
 * then changes the database, then brings the page up to date, and queues a worker command where
 * this code has to send something itself. Changes are announced by posting kStateChanged, whose
 * handler calls the listener. The constructor installs these hooks and works out when the program
 * is ready.
 */
#include "app/WindowControl.h"

#include "app/KeyboardDlg.h"
#include "core/CommandIds.h"
#include "core/LightRules.h"
#include "core/ProfileExchange.h"
#include "core/Profiles.h"
#include "pages/lighting/LightPage.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/system/SystemPage.h"
#include "platform/WindowMessages.h"
#include "services/cli/MachineNames.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "ui/toolkit/Controls.h"

#include <set>

namespace kivo {

using cli::ControlError;
using cli::ControlResult;

namespace {

// A profile list without a control: the profile rules run on it for the operations that
// have no list row to click.
class PlainProfileList : public ProfileListView {
public:
    void Clear() override { items_.clear(); }
    void AddItem(const std::string& text, int id) override { items_.push_back({text, id}); }
    // `current_` is not moved along with the rows; a new selection takes a call to Select.
    void RemoveItem(int index) override {
        if (index >= 0 && index < Count())
            items_.erase(items_.begin() + index);
    }
    int Count() const override { return static_cast<int>(items_.size()); }
    // A row that does not exist reads as empty text and id 0, so callers need no range check of
    // their own.
    std::string ItemText(int index) const override { return Valid(index) ? items_[index].first : ""; }
    int ItemData(int index) const override { return Valid(index) ? items_[index].second : 0; }
    void SetItemText(int index, const std::string& text) override {
        if (Valid(index))
            items_[index].first = text;
    }
    int CurrentIndex() const override { return current_; }
    // An invalid index clears the selection instead of keeping the old one.
    void Select(int index) override { current_ = Valid(index) ? index : -1; }

private:
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    std::vector<std::pair<std::string, int>> items_;
    int current_ = -1;
};

ControlResult Fail(ControlError error, std::string message) {
    return ControlResult::Fail(error, std::move(message));
}

std::string ImportProblem(ImportFailure failure) {
    switch (failure) {
    case ImportFailure::Unreadable:
        return "the file cannot be read";
    case ImportFailure::TooLarge:
        return "the file is too large for a profile file";
    case ImportFailure::NoKnownKeys:
        return "the file has keys only for another keyboard";
    case ImportFailure::None:
        return {};
    // Failures without a wording of their own share this one.
    default:
        return "the file is not a profile file";
    }
}

} // namespace

WindowControl::WindowControl(KeyboardDlg& window) : window_(window) {
    // Only posts, so it can run on whichever thread reports the change; the listener itself is
    // called from the message handler below.
    const auto changed = [this] {
        (void)window_.PostToUI(msg::kStateChanged, 0, 0);
    };
    // Ready once the first look for keyboards is done and, with a keyboard online, its data
    // and profiles have been loaded (the loader added here runs after the pages' own).
    auto waitForData = std::make_shared<std::atomic<bool>>(false);
    // Two cases: with no keyboard online there is no data to wait for and the program is ready at
    // once. Otherwise the flag is raised and the next run of the model loader sets `ready_`. The
    // flag is shared because both callbacks outlive the constructor.
    window_.Connection().AddFirstStartStep([this, changed, waitForData] {
        if (window_.Context().keyboardOnline.load())
            waitForData->store(true);
        else
            ready_.store(true);
        changed();
    });
    window_.Connection().AddModelLoader([this, changed, waitForData] {
        // The exchange makes this happen once: later loader runs, as after a change of model, find
        // the flag lowered and only announce the change.
        if (waitForData->exchange(false))
            ready_.store(true);
        changed();
    });
    if (auto* profiles = window_.FindPage<ProfilesPage>())
        profiles->AddAfterChange(changed);
    // The system page's switches and lists: after the page has stored the change.
    for (const SystemOption& option : kSystemOptions)
        window_.RouteControl(option.controlId, [changed](int, int, WParam, LParam) { changed(); });
    // `listener_` is looked up on delivery, so one set after construction still gets the message.
    // The callbacks here hold a plain `this`, so the object has to live as long as the window can
    // call them.
    window_.RouteMessage(msg::kStateChanged, [this](WParam, LParam) {
        if (listener_)
            listener_();
        return true;
    });
}

// --- state ---

std::vector<cli::KeyboardEntry> WindowControl::Keyboards() const {
    const int current = CurrentModel();
    std::string firmware;
    if (auto* system = window_.FindPage<SystemPage>()) {
        const DeviceDataSnapshot data = system->Data().Snapshot();
        // Just after a switch the snapshot may still describe the previous keyboard, so its
        // firmware text is used only if its model is the current one. Otherwise the text stays
        // empty.
        if (data.infoRead && data.model == current)
            firmware = data.firmwareText;
    }
    std::vector<cli::KeyboardEntry> keyboards;
    for (const KeyboardIndicator& state : window_.View().PresentKeyboards()) {
        const KeyboardRecord* record = window_.GetCatalogue().FindKeyboard(state.model);
        // A model the catalogue does not know is listed under its number. Firmware is filled in
        // only for the current keyboard, the one the snapshot was matched with.
        keyboards.push_back({state.model, record ? record->name : std::to_string(state.model), state.link,
                             state.online, state.level, state.charging,
                             state.model == current ? firmware : std::string(), state.model == current});
    }
    return keyboards;
}

int WindowControl::CurrentModel() const {
    return window_.Context().currentModel.load();
}

std::vector<cli::ProfileEntry> WindowControl::Profiles() const {
    std::vector<ProfileRecord> records;
    std::vector<cli::ProfileEntry> profiles;
    // A failed read gives an empty list, the same as having no profiles, so HasProfile then
    // answers false for every id.
    if (!KeyboardDB::Instance().ReadProfiles(records))
        return profiles;
    for (const ProfileRecord& record : records)
        profiles.push_back(
            {record.profile, ProfileDisplayName(record.name, ProfileNames::MainWindow), record.status == 1});
    return profiles;
}

std::vector<cli::OptionEntry> WindowControl::Options() const {
    const int profile = window_.Context().currentProfile.load();
    const KeyboardRecord* keyboard = window_.GetCatalogue().FindKeyboard(CurrentModel());
    std::vector<cli::OptionEntry> options;
    // Options are stored per profile; without an active one there is nothing to list.
    if (profile <= 0)
        return options;
    ConfigStore config;
    for (const SystemOption& option : kSystemOptions) {
        // Knob options need a catalogue record that has a knob; an unknown model counts as having
        // none. SetOption refuses by the same test.
        if (option.place == OptionPlace::KnobProfile && !(keyboard && keyboard->knob))
            continue;
        int value = 0;
        // An option with no stored value is left out, not shown with a made-up 0. The entry points
        // into kSystemOptions and holds no copy.
        if (config.GetInt(profile, option.key, value))
            options.push_back({&option, value});
    }
    return options;
}

std::optional<int> WindowControl::ActiveLightMode(int zone) const {
    const int profile = window_.Context().currentProfile.load();
    if (profile <= 0)
        return std::nullopt;
    return KeyboardDB::Instance().GetActiveLightMode(profile, zone);
}

bool WindowControl::KeyboardOnline() const {
    for (const KeyboardIndicator& state : window_.View().PresentKeyboards())
        if (state.model == CurrentModel())
            return state.online;
    // A current model that is not among the present keyboards counts as offline.
    return false;
}

bool WindowControl::HasProfile(int id) const {
    for (const cli::ProfileEntry& profile : Profiles())
        if (profile.id == id)
            return true;
    return false;
}

// --- keyboards ---

ControlResult WindowControl::SelectKeyboard(int model) {
    // A model has to be present, not online, to be selected.
    bool present = false;
    for (const KeyboardIndicator& state : window_.View().PresentKeyboards())
        present = present || state.model == model;
    if (!present)
        return Fail(ControlError::NoKeyboard,
                    "keyboard model " + std::to_string(model) + " is not connected");
    // The view's selection follows only when the connection reports true, so the two do not drift
    // apart.
    if (window_.Connection().OnDeviceSelectionChanged(model))
        window_.View().SetSelectDevice(model);
    return {};
}

// --- profiles ---

ControlResult WindowControl::SelectProfile(int id) {
    if (!HasProfile(id))
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    auto* profiles = window_.FindPage<ProfilesPage>();
    if (!profiles)
        return Fail(ControlError::Failed, "the profile list is not there");
    // As a click in the list: stored as the active one, shown, sent to the keyboard.
    profiles->AdoptProfile(id);
    // AdoptProfile's outcome is checked by reading the active profile back: if the database still
    // names another one, the change did not take.
    if (KeyboardDB::Instance().GetActiveProfile() != id)
        return Fail(ControlError::Failed, "the database did not take the profile change");
    return {};
}

ControlResult WindowControl::AddProfile(const std::string& name) {
    auto* profiles = window_.FindPage<ProfilesPage>();
    if (!profiles)
        return Fail(ControlError::Failed, "the profile list is not there");
    // The book works on a throwaway list, so the visible page stays untouched until the profile
    // exists. LoadProfiles has to come before AddProfile, because the book starts out with an
    // empty list.
    PlainProfileList list;
    ProfileBook book(KeyboardDB::Instance(), list, {ProfileNames::MainWindow, 65, profiles->DefaultKeys()});
    (void)book.LoadProfiles();
    switch (book.AddProfile()) {
    case ProfileBook::AddResult::LimitReached:
        return Fail(ControlError::OutOfRange,
                    "a keyboard keeps at most " + std::to_string(kMaxProfiles) + " profiles");
    case ProfileBook::AddResult::Failed:
        return Fail(ControlError::Failed, "the database did not take the new profile");
    case ProfileBook::AddResult::Added:
        break;
    }
    // After a successful add the book's current profile is the new one. The name is written before
    // AdoptProfile, so the page takes over a profile that already has it; an empty name keeps the
    // one the book gave.
    const int id = book.Current();
    if (!name.empty())
        (void)KeyboardDB::Instance().RenameProfile(id, name);
    profiles->AdoptProfile(id);
    ControlResult result;
    result.id = id;
    return result;
}

ControlResult WindowControl::RenameProfile(int id, const std::string& name) {
    if (!HasProfile(id))
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    if (!KeyboardDB::Instance().RenameProfile(id, name))
        return Fail(ControlError::Failed, "the database did not take the new name");
    // The database is changed first because the page rebuilds its list from it.
    if (auto* profiles = window_.FindPage<ProfilesPage>())
        profiles->LoadProfiles();
    return {};
}

ControlResult WindowControl::DeleteProfile(int id) {
    if (!HasProfile(id))
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    auto* profiles = window_.FindPage<ProfilesPage>();
    if (!profiles)
        return Fail(ControlError::Failed, "the profile list is not there");
    // HasProfile has already shown that `id` is in the list, so a count below 2 means it is the
    // only one.
    if (Profiles().size() < 2)
        return Fail(ControlError::Failed, "the last profile cannot be deleted");
    KeyboardDB& db = KeyboardDB::Instance();
    // Deleting a profile that is not active leaves the keyboard's state alone: the row goes and
    // the list is reloaded, with no profile to adopt.
    if (db.GetActiveProfile() != id) {
        if (!db.DeleteProfile(id))
            return Fail(ControlError::Failed, "the database did not delete the profile");
        profiles->LoadProfiles();
        return {};
    }
    // The active one: its neighbour takes over, as in the list.
    PlainProfileList list;
    ProfileBook book(db, list, {ProfileNames::MainWindow, 65, profiles->DefaultKeys()});
    (void)book.LoadProfiles();
    // DeleteSelected takes no id, so this relies on LoadProfiles having selected the active
    // profile, which is `id` on this path. Current() then names the one to adopt.
    if (!book.DeleteSelected())
        return Fail(ControlError::Failed, "the database did not delete the profile");
    profiles->AdoptProfile(book.Current());
    return {};
}

ControlResult WindowControl::ImportProfile(const std::string& path) {
    auto* profiles = window_.FindPage<ProfilesPage>();
    auto* system = window_.FindPage<SystemPage>();
    if (!profiles || !system)
        return Fail(ControlError::Failed, "the profile list is not there");
    // Checked before the file is opened, so a full list is refused whatever the path holds.
    if (Profiles().size() >= static_cast<size_t>(kMaxProfiles))
        return Fail(ControlError::OutOfRange,
                    "a keyboard keeps at most " + std::to_string(kMaxProfiles) + " profiles");
    // Keys of this model: the keyboard's own table when it was read, and the layout's.
    std::set<int> codes;
    for (const auto& [code, position] : system->Data().Snapshot().positionOfCode)
        codes.insert(code);
    for (const LayoutKey& key : window_.View().Layout().keys)
        codes.insert(key.code);
    const ProfileImport file = ReadProfileFile(path, codes);
    if (file.failure != ImportFailure::None)
        return Fail(ControlError::Failed, "'" + path + "': " + ImportProblem(file.failure));
    // An id of 0 or less means that nothing was stored; only a real id is adopted and returned.
    const int id = StoreImportedProfile(KeyboardDB::Instance(), file, kProfileIcon);
    if (id <= 0)
        return Fail(ControlError::Failed, "the database did not take the imported profile");
    profiles->AdoptProfile(id);
    ControlResult result;
    result.id = id;
    return result;
}

ControlResult WindowControl::ExportProfile(int id, const std::string& path) {
    std::string name;
    // The name found here does two jobs: it goes into the file, and if it stays empty the id is
    // reported as unknown.
    for (const cli::ProfileEntry& profile : Profiles())
        if (profile.id == id)
            name = profile.name;
    if (name.empty())
        return Fail(ControlError::UnknownName, "no profile " + std::to_string(id));
    std::vector<KeyAssignmentRecord> rows;
    (void)KeyboardDB::Instance().ListProfileKeyAssignments(id, rows);
    if (!WriteTextFileAtomically(path, ProfileXml(name, rows)))
        return Fail(ControlError::Failed, "'" + path + "' cannot be written");
    return {};
}

// --- lights and options ---

ControlResult WindowControl::SetLight(const cli::LightChange& change) {
    if (!KeyboardOnline())
        return Fail(ControlError::NoKeyboard, "no keyboard is connected");
    auto* light = window_.FindPage<LightPage>();
    auto* system = window_.FindPage<SystemPage>();
    if (!light || !system)
        return Fail(ControlError::Failed, "the light page is not there");
    // One snapshot serves the presence tests and the limits, so they cannot come from two
    // different reads of the device.
    const DeviceDataSnapshot data = system->Data().Snapshot();
    const std::string zoneName = cli::LightZoneName(change.zone);
    protocol::LightGroup group{};
    if (!protocol::GroupOfZone(change.zone, group))
        return Fail(ControlError::UnknownName, "no light zone " + zoneName);
    // Until the keyboard's info has been read, neither its groups nor its limits are known, and
    // the request is held only to what the database has.
    if (data.infoRead) {
        if ((change.zone == kLightZone1 && !data.info.groupCPresent) ||
            (change.zone == kLightZone2 && !data.info.groupBPresent))
            return Fail(ControlError::UnknownName, "this keyboard has no " + zoneName);
        const protocol::GroupLimits limits = protocol::LimitsOf(data.info, group);
        // A maximum of 0 means no limit to check against. With a maximum of 4, a brightness of 5
        // is refused; with 0 it passes. The speed is treated the same way.
        if (change.brightness && limits.brightnessMax > 0 && *change.brightness > limits.brightnessMax)
            return Fail(ControlError::OutOfRange, "brightness runs from 0 to " +
                                                      std::to_string(limits.brightnessMax) + " in " +
                                                      zoneName);
        if (change.speed && limits.speedMax > 0 && *change.speed > limits.speedMax)
            return Fail(ControlError::OutOfRange,
                        "speed runs from 0 to " + std::to_string(limits.speedMax) + " in " + zoneName);
    }
    // The page's zone is the one the worker writes.
    if (light->Zone() != change.zone) {
        // The page changes zone first, then the tab control is moved to match; without the tab
        // control the zone still changes.
        light->OnZoneTab(change.zone);
        if (auto* tabs = window_.FindControlAs<TabCtrlEx>(LightPage::kIdZoneTabs))
            (void)tabs->SelectByData(change.zone);
    }
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = window_.Context().currentProfile.load();
    // A profile the light page has not shown yet has no light rows: they are made as it makes them.
    const KeyboardRecord* keyboard = window_.GetCatalogue().FindKeyboard(CurrentModel());
    // Has to come before GetLight, which would otherwise find no row in such a profile and report
    // the mode as unknown.
    if (profile > 0)
        (void)SeedLightRows(db, profile, keyboard && keyboard->zone2Mode4Colour);
    LightRecord record;
    if (profile <= 0 || !db.GetLight(profile, change.zone, change.mode, record))
        return Fail(ControlError::UnknownName, zoneName + " has no mode " +
                                                   cli::LightModeName(change.zone, change.mode) +
                                                   " in this profile");
    // The record starts as the stored row, so whatever the caller left out keeps its value.
    if (change.brightness)
        record.brightness = *change.brightness;
    if (change.speed)
        record.speed = *change.speed;
    if (change.colour) {
        const std::uint32_t rgb = *change.colour;
        // Stored red in the low byte.
        record.color_value = static_cast<int>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        record.colorful = 0;
    }
    // With none of the three given the row is not written, and the call only selects the mode.
    if ((change.brightness || change.speed || change.colour) &&
        !db.UpdateLight(change.zone, change.mode, record))
        return Fail(ControlError::Failed, "the database did not take the light settings");
    // As a pick in the mode list: active, lights on, one write with every parameter.
    light->OnModeSelected(change.mode);
    light->FillLightPage();
    // The page's own write follows the page's zone when the worker runs; this one keeps the zone.
    light->Rules().MarkZoneForWrite(change.zone);
    (void)window_.Context().queue.EnqueueUnique(cmd::kWriteMarkedZones);
    return {};
}

ControlResult WindowControl::SetOption(const SystemOption& option, int stored) {
    const KeyboardRecord* keyboard = window_.GetCatalogue().FindKeyboard(CurrentModel());
    if (option.place == OptionPlace::KnobProfile && !(keyboard && keyboard->knob))
        return Fail(ControlError::UnknownName, "this keyboard has no knob");
    // Only options kept in the keyboard itself need it online; the others can be stored without
    // one.
    if (option.place == OptionPlace::Keyboard && !KeyboardOnline())
        return Fail(ControlError::NoKeyboard, "no keyboard is connected");
    const int profile = window_.Context().currentProfile.load();
    if (profile <= 0)
        return Fail(ControlError::Failed, "no profile is active");
    ConfigStore config;
    switch (StoreSystemOption(config, profile, option, stored)) {
    case OptionStored::Failed:
        return Fail(ControlError::Failed, "the database did not take the option");
    // The value is already stored at this point; the queued command has the worker write the
    // settings to the keyboard. ProfileOnly options end with the database.
    case OptionStored::SendToKeyboard:
        window_.Context().queue.Enqueue(cmd::kWriteSystemSettings);
        break;
    case OptionStored::ProfileOnly:
        break;
    }
    // Brings the switches and lists in line with the stored value. The change is then posted, so
    // the listener is called from the message handler and not from within this call.
    if (auto* system = window_.FindPage<SystemPage>())
        system->RefreshSystemView();
    (void)window_.PostToUI(msg::kStateChanged, 0, 0);
    return {};
}

void WindowControl::ShowWindow() {
    window_.BringToFront();
}

void WindowControl::Quit() {
    // Until start-up has set a quitter, a request to quit does nothing.
    if (quitter_)
        quitter_();
}

} // namespace kivo
