/*
 * Lets lighting apps drive the connected keyboards through a server that can be switched on and
 * off while the program runs. Attach hooks up the window's messages and the device-list
 * subscription; Start creates the server, which calls back with controller numbers that are
 * positions in entries_. Rebuild fills that list from the session and the catalogue, while
 * colours_ keeps the last picture of each model across rebuilds. Streamed colours go out through
 * direct_, a chosen light mode goes through the session, and page updates return to the UI thread
 * through Post.
 */
#include "app/SdkService.h"

#include "app/KeyboardDlg.h"
#include "catalog/Catalogue.h"
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "core/LightRules.h"
#include "core/Profiles.h"
#include "device/DeviceManager.h"
#include "pages/lighting/LightPage.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"
#include "ui/AppControlNotice.h"
#include "ui/toolkit/Controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kivo {

namespace {

constexpr const char* kEnabledSetting = "sdk_server";
constexpr const char* kAddressSetting = "sdk_address";
constexpr const char* kPortSetting = "sdk_port";

// A stored mode name can begin with a number, which is then the id of a text in the "KB.DIALOG"
// section. Without a positive id, or when the language has no text for it, the stored name is
// shown as it is.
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
    // Only a stored 1 switches the server on; any other value leaves it off.
    settings.enabled = ReadSettingInt(kEnabledSetting) == 1;
    if (std::string address = ReadSettingText(kAddressSetting); !address.empty())
        settings.options.address = address;
    // A stored port outside 1 to 65535 leaves the default of ServerOptions in place, as an empty
    // address does above.
    if (const int port = ReadSettingInt(kPortSetting); port > 0 && port <= 65535)
        settings.options.port = static_cast<uint16_t>(port);
    // Read last, so that it wins over the stored port. Here 0 passes as well, while an empty
    // variable or a value such as 70000 changes nothing.
    if (const char* port = std::getenv("KIVO_SDK_PORT"); port && *port) {
        const int value = std::atoi(port);
        if (value >= 0 && value <= 65535)
            settings.options.port = static_cast<uint16_t>(value);
    }
    return settings;
}

SdkService::SdkService(KeyboardDlg& window, const Catalogue& catalogue, DeviceManager& devices)
    : window_(window), catalogue_(catalogue), devices_(devices), direct_(window.Context(), devices) {}

// The listener captures this object, so the subscription ends before the server and the members
// go. A subscription_ of 0 means that Attach never subscribed.
SdkService::~SdkService() {
    if (subscription_ != 0)
        window_.Session().Unsubscribe(subscription_);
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
        // Off stops the server. On reads the settings afresh, so an address or port stored since
        // the last start takes effect; a server that already runs is left alone.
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
    // The set of connected keyboards may have changed (any thread: only stores and wakes).
    subscription_ = window_.Session().Subscribe(SessionChange::Devices, [this](SessionChange) {
        // The event can come without a change in who is online, so the new key is compared with
        // the last one and the server hears only of a real difference. The two locks are taken one
        // after the other, never nested.
        std::string key = ConnectedKey();
        bool changed = false;
        {
            std::lock_guard guard(lock_);
            changed = key != connectedKey_;
            connectedKey_ = std::move(key);
        }
        // Holding serverLock_ during the call keeps Stop from taking the server away in the middle
        // of it.
        std::lock_guard guard(serverLock_);
        if (changed && server_)
            server_->DeviceListChanged();
    });
}

// The old server is gone before the new one asks for its port, so a restart on the same port does
// not collide with itself. After a failed start server_ stays empty and Running is false.
bool SdkService::Start(const sdk::ServerOptions& options, std::string* error) {
    Stop();
    auto server = std::make_unique<sdk::SdkServer>(static_cast<sdk::SdkKeyboards&>(*this), options);
    // Runs with the number of streaming apps: when the last one leaves, the direct stream ends and
    // the notice is hidden.
    server->SetStreamingListener([this](int clients) {
        streaming_.store(clients);
        if (clients == 0)
            direct_.Stop();
        ShowAppControlNotice(window_, clients > 0);
        DebugTrace("SDK clients streaming: %d\n", clients);
    });
    if (!server->Start(error))
        return false;
    // The port is asked of the server, not taken from the options, because an option of 0 lets the
    // system pick one.
    std::fprintf(stderr, "kivo: lighting apps can reach the keyboards at %s:%u (OpenRGB protocol)\n",
                 options.address.c_str(), static_cast<unsigned>(server->Port()));
    {
        // The server is published only after it has started, so the device-list listener never
        // meets one that is not running yet.
        std::lock_guard guard(serverLock_);
        server_ = std::move(server);
    }
    if (!IsLoopbackAddress(options.address))
        std::fprintf(stderr,
                     "kivo: warning: %s is reachable from other machines, and the protocol asks for no "
                     "password: anyone on the network can change the keyboard's lights.\n",
                     options.address.c_str());
    return true;
}

void SdkService::Stop() {
    std::unique_ptr<sdk::SdkServer> server;
    {
        // Moving the pointer out under the lock makes other threads see no server at once, and the
        // lock is not held while the join waits.
        std::lock_guard guard(serverLock_);
        server = std::move(server_);
    }
    if (server)
        server->Stop(); // joins the server's thread, outside the lock
    // Comes after the join: with the server's thread ended, no late colour call can start the
    // stream again. This part also runs when there was no server, so a second Stop does no harm.
    direct_.Stop();
    streaming_.store(0);
    ShowAppControlNotice(window_, false);
}

void SdkService::TakeBackLights() {
    // The server is told first, so that frames from the apps are already ignored when the stream
    // stops; in the other order a frame in between could bring the picture back.
    if (server_)
        server_->TakeBackLights();
    direct_.Stop();
    ShowAppControlNotice(window_, false);
    // The stored light mode goes to the keyboard again, which ends the streamed picture.
    window_.Context().queue.Enqueue(cmd::kWriteLightZone);
}

// The window message carries no data and only wakes the UI thread; the work itself waits in
// posted_.
void SdkService::Post(std::function<void()> work) {
    {
        std::lock_guard guard(postLock_);
        posted_.push_back(std::move(work));
    }
    (void)window_.PostToUI(msg::kSdkWork, 0, 0);
}

// Takes the whole queue in one swap and runs it without the lock, so an item may call Post itself;
// that work waits for its own message. One run can serve several messages, and the later ones then
// find the queue empty.
void SdkService::RunPosted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(postLock_);
        work.swap(posted_);
    }
    for (auto& item : work)
        item();
}

// A text that changes when a keyboard comes, goes or changes its link: model 3 on link 1 and model
// 7 on link 2 give "3:1 7:2 ". Offline keyboards are left out, and a battery change leaves it the
// same.
std::string SdkService::ConnectedKey() const {
    std::string key;
    for (const KeyboardStatus& keyboard : window_.Session().Keyboards())
        if (keyboard.online)
            key += std::to_string(keyboard.model) + ":" + std::to_string(keyboard.link) + " ";
    return key;
}

// Collects what the catalogue and layout file tell of any model, then adds what the session knows
// of the current one. Uses layouts_, so lock_ must be held.
sdk::KeyboardFacts SdkService::FactsOf(int model, int link) {
    const KeyboardRecord keyboard = devices_.KeyboardOf(model);
    sdk::KeyboardFacts facts;
    facts.model = model;
    facts.name = keyboard.name;
    for (const KeyboardRecord& mode : catalogue_.modes)
        if (mode.modelId == model && mode.link == link)
            facts.location = mode.description;
    // Each layout file is read once per model. A failed load is kept too, as an empty layout, so
    // the file is not tried again at every rebuild.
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
    KeyboardSession& session = window_.Session();
    // For any other keyboard the facts end here, without firmware, ranges or light modes.
    const CurrentKeyboard current = session.Current();
    if (model != current.model)
        return facts;
    facts.firmware = current.firmware;
    const DeviceDataSnapshot data = session.Data().Snapshot();
    // During a switch of keyboards the snapshot can still belong to another model or be unread;
    // the ranges then keep their defaults.
    if (data.model == model && data.infoRead) {
        const protocol::GroupLimits limits = protocol::LimitsOf(data.info, protocol::LightGroup::A);
        facts.brightnessMax = limits.brightnessMax;
        facts.speedMax = limits.speedMax;
    }
    // Slot modes are skipped, so a position in facts.modes is not a row number. SetMode looks the
    // client's index up in this same filtered list.
    for (const LightRecord& row : session.LightModes(kLightZoneKeys)) {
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
        // Keeps the low 24 bits, the three colour bytes: 0x1FF8000 becomes 0xFF8000.
        mode.colour = static_cast<uint32_t>(row.color_value) & 0xFFFFFFu;
        facts.modes.push_back(mode);
    }
    const std::optional<LightZoneState> light = session.LightSettings(kLightZoneKeys);
    // Three cases: the mode's number when the zone is lit, 0 when it is switched off, and -1 when
    // its settings could not be read.
    facts.activeMode = light && light->enabled ? light->mode : light ? 0 : -1;
    return facts;
}

// Fills a new list and swaps it in at the end. The positions in it are the controller numbers that
// the server's calls use.
void SdkService::Rebuild() {
    // One controller per connected model, in catalogue order, over its best link.
    std::vector<Entry> entries;
    for (const KeyboardStatus& keyboard : window_.Session().Keyboards()) {
        if (!keyboard.online)
            continue;
        sdk::KeyboardFacts facts = FactsOf(keyboard.model, keyboard.link);
        Entry entry;
        entry.model = keyboard.model;
        entry.built = sdk::BuildController(facts);
        entry.modes = facts.modes;
        entry.brightnessMax = facts.brightnessMax;
        entry.speedMax = facts.speedMax;
        // Kept by model and not in the entry, so a keyboard that goes offline and returns still
        // has its last colours. The list is fitted to the LED count, which SetLeds relies on too.
        std::vector<sdk::Rgb>& colours = colours_[entry.model];
        colours.resize(entry.built.controller.leds.size());
        entry.built.controller.colours = colours;
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
}

std::vector<sdk::Controller> SdkService::Controllers() {
    // Rebuilt at every request, since modes and ranges depend on which keyboard and profile are
    // current. The server gets copies that it can use after the lock is released.
    std::lock_guard guard(lock_);
    Rebuild();
    std::vector<sdk::Controller> controllers;
    controllers.reserve(entries_.size());
    for (const Entry& entry : entries_)
        controllers.push_back(entry.built.controller);
    return controllers;
}

void SdkService::ShowColours(const Entry& entry, const std::vector<sdk::Rgb>& colours) {
    // Not an error for the app: SetLeds has stored the colours already and still returns true, and
    // SetCustomMode can show them once this keyboard is the current one.
    if (entry.model != window_.Session().Current().model) {
        DebugTrace("SDK colours for model %d ignored: only the current keyboard streams\n", entry.model);
        return;
    }
    direct_.Show(sdk::PictureOf(entry.model, entry.built, colours));
}

bool SdkService::SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<sdk::Rgb>& colours) {
    std::lock_guard guard(lock_);
    // Colours can arrive many times a second, so the list is built only when there is none, not at
    // each call.
    if (entries_.empty())
        Rebuild();
    if (controller >= entries_.size())
        return false;
    const Entry& entry = entries_[controller];
    std::vector<sdk::Rgb>& stored = colours_[entry.model];
    stored.resize(entry.built.controller.leds.size());
    // Colours past the last LED are dropped: with 100 LEDs, five colours from LED 98 on set 98 and
    // 99 and lose the other three.
    for (size_t i = 0; i < colours.size() && firstLed + i < stored.size(); ++i)
        stored[firstLed + i] = colours[i];
    // The whole stored picture is sent, so LEDs that this call did not name keep their colours.
    ShowColours(entry, stored);
    return true;
}

// Shows the last colours of this keyboard again and leaves the stored light mode untouched.
bool SdkService::SetCustomMode(uint32_t controller) {
    std::lock_guard guard(lock_);
    if (entries_.empty())
        Rebuild();
    if (controller >= entries_.size())
        return false;
    ShowColours(entries_[controller], colours_[entries_[controller].model]);
    return true;
}

// The save argument is ignored: a light mode chosen by an app is stored in any case. The choice is
// copied out under lock_, so that the database writes below run without it.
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
        // With five light modes, 0 to 4 pick one of them, 5 is direct colours and 6 is refused.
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
    // The stream has to end first, or its picture would stay over the chosen mode.
    direct_.Stop();
    // Stored and written as any choice of the user's; the light page shows it.
    KeyboardSession& session = window_.Session();
    // The session's light calls concern the current keyboard, so a choice for another model is
    // refused. The result tells only whether the mode was taken; the settings written after it are
    // not checked.
    if (model != session.Current().model || !session.SetLightMode(kLightZoneKeys, chosen.mode))
        return false;
    (void)session.SetLightBrightness(kLightZoneKeys, chosen.brightness);
    (void)session.SetLightSpeed(kLightZoneKeys, chosen.speed);
    (void)session.SetLightDirection(kLightZoneKeys, chosen.direction);
    if (chosen.colourful)
        (void)session.SetLightColourful(kLightZoneKeys, true);
    else
        (void)session.SetLightColour(kLightZoneKeys, chosen.colour);
    // This runs on the server's thread, and the page may be touched only on the UI thread.
    Post([this] {
        if (auto* page = window_.FindPage<LightPage>())
            page->FillLightPage();
    });
    return true;
}

std::vector<std::string> SdkService::ProfileNames() {
    std::vector<std::string> names;
    for (const ProfileEntry& profile : window_.Session().Profiles())
        names.push_back(profile.name);
    return names;
}

// The session takes positions, while apps send names. The match is exact, the first of two equal
// names wins, and -1 means none.
int SdkService::ProfileIndexOf(const std::string& name) const {
    const std::vector<ProfileEntry> profiles = window_.Session().Profiles();
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool SdkService::LoadProfile(const std::string& name) {
    const int index = ProfileIndexOf(name);
    return index >= 0 && window_.Session().SelectProfile(index) == ProfileResult::Done;
}

bool SdkService::SaveProfile(const std::string& name) {
    // Every change is stored in the current profile at once: saving under its own or another
    // existing name has nothing left to do. A new name becomes a new profile with the current
    // key assignments (through the profile file, as an export and import would make it).
    if (ProfileIndexOf(name) >= 0)
        return true;
    // The limit counts the bytes of the string, so accented letters in UTF-8 use up more than one.
    if (name.empty() || name.size() > kMaxProfileTextChars)
        return false;
    KeyboardSession& session = window_.Session();
    std::error_code ignored;
    const std::filesystem::path folder = DataFolder() / "temp";
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / "sdk-profile.xml";
    // Stays 0 until a profile exists, which also covers an export or import that failed.
    int made = 0;
    if (session.ExportProfile(session.ActiveProfileIndex(), file) == ProfileResult::Done) {
        const ProfileImportResult imported = session.ImportProfile(file);
        if (imported.result == ProfileResult::Done)
            made = imported.profile;
    }
    // The temporary file goes whatever the outcome; a failure to remove it does not stop the save.
    std::filesystem::remove(file, ignored);
    // When copying did not work, a newly added profile takes its place. It is the active one after
    // AddProfile, which is how its id is found.
    if (made == 0) {
        if (session.AddProfile() != ProfileResult::Done)
            return false;
        made = session.ActiveProfile();
    }
    // RenameProfile wants a position, so the new id is looked up in a list read after the profile
    // was made.
    const std::vector<ProfileEntry> profiles = session.Profiles();
    for (size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i].id == made)
            return session.RenameProfile(static_cast<int>(i), name) == ProfileResult::Done;
    return false;
}

bool SdkService::DeleteProfile(const std::string& name) {
    const int index = ProfileIndexOf(name);
    // Any result but Done is false, including the refusal to delete the last profile.
    return index >= 0 && window_.Session().DeleteProfile(index) == ProfileResult::Done;
}

} // namespace kivo
