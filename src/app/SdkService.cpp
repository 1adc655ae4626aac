#include "app/SdkService.h"

#include "app/KeyboardDlg.h"
#include "catalog/Catalogue.h"
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/LightRules.h"
#include "core/Profiles.h"
#include "device/DeviceManager.h"
#include "pages/lighting/LightPage.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/system/SystemPage.h"
#include "platform/DebugOutput.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/AppControlNotice.h"
#include "ui/toolkit/Controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

constexpr const char* kEnabledSetting = "sdk_server";
constexpr const char* kAddressSetting = "sdk_address";
constexpr const char* kPortSetting = "sdk_port";

// Link priority of the connected view: the cable, then the receiver, then Bluetooth.
int LinkRank(int link) {
    switch (link) {
    case kLinkCable:
        return 0;
    case kLinkReceiver:
        return 1;
    default:
        return 2;
    }
}

std::string ModeName(const std::string& stored) {
    const int id = ParseLeadingInt(stored);
    if (id > 0) {
        std::string text = LanguageText("KB.DIALOG", id);
        if (!text.empty())
            return text;
    }
    return stored;
}

} // namespace

SdkSettings ReadSdkSettings() {
    SdkSettings settings;
    settings.enabled = ReadSettingInt(kEnabledSetting) == 1;
    if (std::string address = ReadSettingText(kAddressSetting); !address.empty())
        settings.options.address = address;
    if (const int port = ReadSettingInt(kPortSetting); port > 0 && port <= 65535)
        settings.options.port = static_cast<uint16_t>(port);
    if (const char* port = std::getenv("KIVO_SDK_PORT"); port && *port) {
        const int value = std::atoi(port);
        if (value >= 0 && value <= 65535)
            settings.options.port = static_cast<uint16_t>(value);
    }
    return settings;
}

bool WantsSdkServer(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sdk-server") == 0)
            return true;
    return false;
}

SdkService::SdkService(KeyboardDlg& window, const Catalogue& catalogue, DeviceManager& devices)
    : window_(window), catalogue_(catalogue), devices_(devices), direct_(window.Context(), devices) {}

SdkService::~SdkService() {
    Stop();
}

void SdkService::Attach() {
    direct_.Register(window_.Worker());
    window_.RouteMessage(msg::kSdkWork, [this](WParam, LParam) {
        RunPosted();
        return true;
    });
    // The settings page's switch.
    window_.RouteMessage(msg::kSdkSettingChanged, [this](WParam on, LParam) {
        if (on == 0) {
            Stop();
            return true;
        }
        std::string error;
        if (!Running() && !Start(ReadSdkSettings().options, &error))
            std::fprintf(stderr, "kivo: lighting apps cannot reach the keyboards: %s\n", error.c_str());
        return true;
    });
    window_.RouteControl(frame::kIdAppControlButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            TakeBackLights();
    });
    // Worker thread: the set of connected keyboards may have changed.
    window_.Connection().AddSelectionListener([this] {
        std::string key = ConnectedKey();
        bool changed = false;
        {
            std::lock_guard guard(lock_);
            changed = key != connectedKey_;
            connectedKey_ = std::move(key);
        }
        if (changed && server_)
            server_->DeviceListChanged();
    });
}

bool SdkService::Start(const sdk::ServerOptions& options, std::string* error) {
    Stop();
    server_ = std::make_unique<sdk::SdkServer>(static_cast<sdk::SdkKeyboards&>(*this), options);
    server_->SetStreamingListener([this](int clients) {
        streaming_.store(clients);
        if (clients == 0)
            direct_.Stop();
        ShowAppControlNotice(window_, clients > 0);
        DebugTrace("SDK clients streaming: %d\n", clients);
    });
    if (!server_->Start(error)) {
        server_.reset();
        return false;
    }
    std::fprintf(stderr, "kivo: lighting apps can reach the keyboards at %s:%u (OpenRGB protocol)\n",
                 options.address.c_str(), static_cast<unsigned>(server_->Port()));
    if (!IsLoopbackAddress(options.address))
        std::fprintf(stderr,
                     "kivo: warning: %s is reachable from other machines, and the protocol asks for no "
                     "password: anyone on the network can change the keyboard's lights.\n",
                     options.address.c_str());
    return true;
}

void SdkService::Stop() {
    if (server_)
        server_->Stop();
    server_.reset();
    direct_.Stop();
    streaming_.store(0);
    ShowAppControlNotice(window_, false);
}

void SdkService::TakeBackLights() {
    if (server_)
        server_->TakeBackLights();
    direct_.Stop();
    ShowAppControlNotice(window_, false);
    // The stored light mode goes to the keyboard again, which ends the streamed picture.
    window_.Context().queue.Enqueue(cmd::kWriteLightZone);
}

void SdkService::Post(std::function<void()> work) {
    {
        std::lock_guard guard(postLock_);
        posted_.push_back(std::move(work));
    }
    (void)window_.PostToUI(msg::kSdkWork, 0, 0);
}

void SdkService::RunPosted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(postLock_);
        work.swap(posted_);
    }
    for (auto& item : work)
        item();
}

std::string SdkService::ConnectedKey() const {
    std::string key;
    for (const DeviceRecord& record : devices_.Records())
        if (record.modelId != 0 && record.online != 0)
            key += std::to_string(record.modelId) + ":" + std::to_string(record.link) + " ";
    return key;
}

sdk::KeyboardFacts SdkService::FactsOf(int model, int link) {
    const KeyboardRecord keyboard = devices_.KeyboardOf(model);
    sdk::KeyboardFacts facts;
    facts.model = model;
    facts.name = keyboard.name;
    for (const KeyboardRecord& mode : catalogue_.modes)
        if (mode.modelId == model && mode.link == link)
            facts.location = mode.description;
    auto layout = layouts_.find(model);
    if (layout == layouts_.end()) {
        KeyboardLayout loaded;
        if (!LoadLayout(LayoutFilePath(keyboard.layoutName), loaded, nullptr))
            loaded = KeyboardLayout{};
        layout = layouts_.emplace(model, std::move(loaded)).first;
    }
    facts.layout = layout->second;
    facts.lightBars = keyboard.lightBars;
    facts.matrixScreen = keyboard.screen == ScreenKind::Matrix;
    facts.frameEntries = keyboard.musicStreamEntries;
    facts.direct = direct_.Active() && streaming_.load() > 0;

    // What the program knows of the current keyboard only: its firmware, ranges and modes (the
    // database open now is that model's).
    AppContext& context = window_.Context();
    if (model != context.currentModel.load())
        return facts;
    if (auto* system = window_.FindPage<SystemPage>()) {
        const DeviceDataSnapshot data = system->Data().Snapshot();
        if (data.model == model && data.infoRead) {
            facts.firmware = data.firmwareText;
            const protocol::GroupLimits limits = protocol::LimitsOf(data.info, protocol::LightGroup::A);
            facts.brightnessMax = limits.brightnessMax;
            facts.speedMax = limits.speedMax;
        }
    }
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = context.currentProfile.load();
    std::vector<LightRecord> rows;
    if (profile > 0)
        (void)db.ListLights(profile, kLightZoneKeys, rows);
    for (const LightRecord& row : rows) {
        if (protocol::IsSlotMode(row.mode))
            continue;
        sdk::LightModeFacts mode;
        mode.mode = row.mode;
        mode.name = ModeName(row.name);
        mode.configFunc = row.config_func;
        mode.brightness = row.brightness;
        mode.speed = row.speed;
        mode.direction = row.direction;
        mode.colourful = row.colorful != 0;
        mode.colour = static_cast<uint32_t>(row.color_value) & 0xFFFFFFu;
        facts.modes.push_back(mode);
    }
    facts.activeMode = profile > 0 ? db.GetActiveLightMode(profile, kLightZoneKeys) : -1;
    return facts;
}

void SdkService::Rebuild() {
    // One controller per connected model, in catalogue order, over its best online link.
    std::map<int, int> linkOf;
    for (const DeviceRecord& record : devices_.Records()) {
        if (record.modelId == 0 || record.online == 0)
            continue;
        auto [it, added] = linkOf.emplace(record.modelId, record.link);
        if (!added && LinkRank(record.link) < LinkRank(it->second))
            it->second = record.link;
    }
    std::vector<Entry> entries;
    for (const KeyboardRecord& keyboard : catalogue_.keyboards) {
        const auto link = linkOf.find(keyboard.modelId);
        if (link == linkOf.end())
            continue;
        sdk::KeyboardFacts facts = FactsOf(keyboard.modelId, link->second);
        Entry entry;
        entry.model = keyboard.modelId;
        entry.built = sdk::BuildController(facts);
        entry.modes = facts.modes;
        entry.brightnessMax = facts.brightnessMax;
        entry.speedMax = facts.speedMax;
        std::vector<sdk::Rgb>& colours = colours_[entry.model];
        colours.resize(entry.built.controller.leds.size());
        entry.built.controller.colours = colours;
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
}

std::vector<sdk::Controller> SdkService::Controllers() {
    std::lock_guard guard(lock_);
    Rebuild();
    std::vector<sdk::Controller> controllers;
    controllers.reserve(entries_.size());
    for (const Entry& entry : entries_)
        controllers.push_back(entry.built.controller);
    return controllers;
}

void SdkService::ShowColours(const Entry& entry, const std::vector<sdk::Rgb>& colours) {
    if (entry.model != window_.Context().currentModel.load()) {
        DebugTrace("SDK colours for model %d ignored: only the current keyboard streams\n", entry.model);
        return;
    }
    direct_.Show(sdk::PictureOf(entry.model, entry.built, colours));
}

bool SdkService::SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<sdk::Rgb>& colours) {
    std::lock_guard guard(lock_);
    if (entries_.empty())
        Rebuild();
    if (controller >= entries_.size())
        return false;
    const Entry& entry = entries_[controller];
    std::vector<sdk::Rgb>& stored = colours_[entry.model];
    stored.resize(entry.built.controller.leds.size());
    for (size_t i = 0; i < colours.size() && firstLed + i < stored.size(); ++i)
        stored[firstLed + i] = colours[i];
    ShowColours(entry, stored);
    return true;
}

bool SdkService::SetCustomMode(uint32_t controller) {
    std::lock_guard guard(lock_);
    if (entries_.empty())
        Rebuild();
    if (controller >= entries_.size())
        return false;
    ShowColours(entries_[controller], colours_[entries_[controller].model]);
    return true;
}

bool SdkService::SetMode(uint32_t controller, int32_t index, const sdk::Mode& mode, uint32_t version,
                         sdk::ModeSave) {
    sdk::LightModeFacts chosen;
    int model = 0;
    {
        std::lock_guard guard(lock_);
        Rebuild();
        if (controller >= entries_.size() || index < 0)
            return false;
        const Entry& entry = entries_[controller];
        if (static_cast<size_t>(index) >= entry.modes.size()) {
            // The last mode is "Direct".
            if (static_cast<size_t>(index) != entry.modes.size())
                return false;
            ShowColours(entry, colours_[entry.model]);
            return true;
        }
        chosen = sdk::ApplyClientMode(entry.modes[static_cast<size_t>(index)], mode, version,
                                      entry.brightnessMax, entry.speedMax);
        model = entry.model;
    }
    direct_.Stop();
    // Stored and written as the light page does it, so the page shows the choice.
    Post([this, chosen, model] {
        AppContext& context = window_.Context();
        if (model != context.currentModel.load())
            return;
        KeyboardDB& db = KeyboardDB::Instance();
        const int profile = context.currentProfile.load();
        LightRecord record;
        if (!db.GetLight(profile, kLightZoneKeys, chosen.mode, record))
            return;
        record.brightness = chosen.brightness;
        record.speed = chosen.speed;
        record.direction = chosen.direction;
        record.colorful = chosen.colourful ? 1 : 0;
        record.color_value = static_cast<int>(chosen.colour);
        (void)db.UpdateLight(kLightZoneKeys, chosen.mode, record);
        if (auto* page = window_.FindPage<LightPage>()) {
            if (page->Zone() != kLightZoneKeys)
                page->OnZoneTab(kLightZoneKeys);
            page->OnModeSelected(chosen.mode);
        }
    });
    return true;
}

std::vector<std::string> SdkService::ProfileNames() {
    std::vector<ProfileRecord> profiles;
    std::vector<std::string> names;
    if (!KeyboardDB::Instance().ReadProfiles(profiles))
        return names;
    for (const ProfileRecord& profile : profiles)
        names.push_back(ProfileDisplayName(profile.name, ProfileNames::MainWindow));
    return names;
}

int SdkService::ProfileIdOf(const std::string& name) {
    std::vector<ProfileRecord> profiles;
    if (!KeyboardDB::Instance().ReadProfiles(profiles))
        return 0;
    for (const ProfileRecord& profile : profiles)
        if (profile.name == name || ProfileDisplayName(profile.name, ProfileNames::MainWindow) == name)
            return profile.profile;
    return 0;
}

bool SdkService::LoadProfile(const std::string& name) {
    const int id = ProfileIdOf(name);
    if (id <= 0)
        return false;
    Post([this, id] {
        if (auto* profiles = window_.FindPage<ProfilesPage>())
            profiles->AdoptProfile(id);
    });
    return true;
}

bool SdkService::SaveProfile(const std::string& name) {
    // Every change is stored in the current profile at once: saving under an existing name has
    // nothing left to do. A new name becomes a new profile with the current key assignments.
    if (name.empty() || name.size() > 64 || ProfileIdOf(name) > 0)
        return ProfileIdOf(name) > 0;
    KeyboardDB& db = KeyboardDB::Instance();
    if (db.CountProfiles() >= kMaxProfiles)
        return false;
    std::vector<KeyAssignmentRecord> keys;
    (void)db.ListProfileKeyAssignments(window_.Context().currentProfile.load(), keys);
    ProfileRecord record;
    record.name = name;
    record.icon_image = kProfileIcon;
    if (db.AddProfileWithKeys(record, std::move(keys)) <= 0)
        return false;
    Post([this] {
        if (auto* profiles = window_.FindPage<ProfilesPage>())
            profiles->LoadProfiles();
    });
    return true;
}

bool SdkService::DeleteProfile(const std::string& name) {
    // The current profile and the last one stay: the window always has a profile to show.
    const int id = ProfileIdOf(name);
    KeyboardDB& db = KeyboardDB::Instance();
    if (id <= 0 || id == window_.Context().currentProfile.load() || db.CountProfiles() < 2)
        return false;
    if (!db.DeleteProfile(id))
        return false;
    Post([this] {
        if (auto* profiles = window_.FindPage<ProfilesPage>())
            profiles->LoadProfiles();
    });
    return true;
}

} // namespace kivo
