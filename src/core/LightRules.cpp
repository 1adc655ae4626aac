/*
 * Keeps the keyboard's lights in step with the database and paints the light page's keyboard
 * picture. Commands arrive through operations registered on the worker, a profile switch through a
 * step of the device data, and the live preview through an idle step. Light settings are written
 * by reading the settings block, changing the groups concerned and writing it back; custom slots
 * also have a colour table of their own. The current mode and the slot the picture shows are
 * shared state: saving colours is refused unless the picture shows that very slot.
 */
#include "core/LightRules.h"

#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "core/MatrixRules.h"
#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/LightProtocol.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

#include <string>

namespace kivo {

namespace {

// Each seeded row starts with these values, whatever its zone or mode.
constexpr int kSeedBrightness = 200;
constexpr int kSeedSpeed = 3;
constexpr int kSeedColour = 0x0000FF; // red
constexpr int kSeedOnlyZone = 10;

// `type` is the zone, `name` a number that is stored as text, and `configFunc` the set of
// lightfunc flags for the mode.
struct SeedRow {
    int type;
    int mode;
    int name;
    int configFunc;
};

// Zone 0: off, the effects 1-20, then the five custom slots (all named 141).
constexpr SeedRow kKeyRows[] = {
    {0, 0, 120, 0},     {0, 1, 121, 51},    {0, 2, 122, 3},     {0, 3, 123, 51},    {0, 4, 124, 49},
    {0, 5, 125, 51},    {0, 6, 126, 3},     {0, 7, 127, 51},    {0, 8, 128, 51},    {0, 9, 129, 51},
    {0, 10, 130, 51},   {0, 11, 131, 51},   {0, 12, 132, 3},    {0, 13, 133, 51},   {0, 14, 134, 51},
    {0, 15, 135, 51},   {0, 16, 136, 51},   {0, 17, 137, 51},   {0, 18, 138, 51},   {0, 19, 139, 51},
    {0, 20, 140, 51},   {0, 128, 141, 273}, {0, 129, 141, 273}, {0, 130, 141, 273}, {0, 131, 141, 273},
    {0, 132, 141, 273}, {1, 0, 150, 51},    {1, 1, 151, 51},    {1, 2, 152, 3},     {1, 3, 153, 51},
    {1, 4, 154, 49},    {2, 0, 160, 51},    {2, 1, 161, 51},    {2, 2, 162, 3},     {2, 3, 163, 51},
    {2, 4, 164, 49},    {10, 0, 160, 51},   {10, 1, 161, 51},   {10, 2, 162, 3},    {10, 3, 163, 51},
    {10, 4, 164, 49},
};

// The mode is passed apart from the record so the caller decides what is sent. The colour is cut
// to its low 24 bits, since the stored int may carry more.
protocol::LightParams ParamsOf(const LightRecord& record, int mode) {
    protocol::LightParams params;
    params.mode = mode;
    params.brightness = record.brightness;
    params.speed = record.speed;
    params.colorful = record.colorful;
    params.colorindex = record.colorindex;
    params.colour = static_cast<Colour>(record.color_value) & 0xFFFFFFu;
    return params;
}

} // namespace

// Builds the rows in memory and writes nothing; SeedLightRows stores them. They keep the table's
// order, zone by zone with rising modes.
std::vector<LightRecord> DefaultLightRows(int profile, bool zone2Mode4Colour) {
    std::vector<LightRecord> rows;
    for (const SeedRow& seed : kKeyRows) {
        LightRecord record;
        record.profile = profile;
        record.name = std::to_string(seed.name);
        record.type = seed.type;
        record.mode = seed.mode;
        record.brightness = kSeedBrightness;
        record.speed = kSeedSpeed;
        record.colorful = 1;
        record.color_value = kSeedColour;
        record.config_func = seed.configFunc;
        // The table gives this row one fixed set of functions; a keyboard without a colour for
        // mode 4 in zone 2 gets brightness and colour picking instead.
        if (seed.type == kLightZone2 && seed.mode == 4 && !zone2Mode4Colour)
            record.config_func = lightfunc::kBrightness | lightfunc::kColourPicking;
        rows.push_back(record);
    }
    return rows;
}

// Returns true only when it has gone through the seeding, and false when rows were already there,
// so ApplyProfileLights can call it at each profile switch without touching the user's settings.
bool SeedLightRows(KeyboardDB& db, int profile, bool zone2Mode4Colour) {
    // Only this page's zones count: the matrix screen seeds its own zone (16) on its own, and a
    // profile that has only those rows still needs these. A failed read seeds nothing.
    // Never rows for a profile that does not exist (yet): they would belong to the next one made.
    std::string name;
    if (profile <= 0 || db.CountLights(profile) < 0 || !db.GetProfileName(profile, name))
        return false;
    std::vector<LightRecord> rows;
    // One row in any of the three zones is enough to stop: adding the defaults then could
    // duplicate a mode or reset the active one.
    for (int zone : {kLightZoneKeys, kLightZone1, kLightZone2})
        if (db.ListLights(profile, zone, rows) != 0)
            return false;
    for (const LightRecord& record : DefaultLightRows(profile, zone2Mode4Colour))
        (void)db.AddLight(record);
    // Mode 1 and not 0, because 0 in the keys zone is off and a new profile should light up.
    for (int zone : {kLightZoneKeys, kLightZone1, kLightZone2})
        (void)db.SetActiveLightMode(profile, zone, 1);
    return true;
}

LightRules::LightRules(AppContext& context, DeviceManager& devices, DeviceData& data, LightView& view)
    : context_(context), devices_(devices), data_(data), view_(view) {}

// The gate keeps these operations for a keyboard that is online. Both zone commands share one
// operation, which looks up the zone and mode when it runs, not when it was queued.
void LightRules::Register(DeviceWorker& worker) {
    using Gate = DeviceWorker::Gate;
    worker.SetOperation(cmd::kWriteLightMode, Gate::Online, [this] { (void)WriteSlotMode(); });
    worker.SetOperation(cmd::kWriteLightZone, Gate::Online, [this] { (void)WriteZoneLight(); });
    worker.SetOperation(cmd::kWriteLightZone2, Gate::Online, [this] { (void)WriteZoneLight(); });
    worker.SetOperation(cmd::kReadCustomColours, Gate::Online, [this] { (void)ReadSlotColours(); });
    worker.SetOperation(cmd::kWriteCustomColours, Gate::Online, [this] { (void)WriteSlotColours(); });
    data_.AddProfileStep([this] { return ApplyProfileLights(); });
    worker.AddIdleStep([this] { return LivePreviewWanted(); }, [this] { (void)ReadLiveColours(); });
}

// The mode is stored before the wake, so the worker finds the new value when it asks
// LivePreviewWanted().
void LightRules::SetMode(int mode) {
    mode_.store(mode);
    // Every key-click preview change must be seen by a sleeping worker.
    context_.queue.Wake();
}

// Prefers the table read from the keyboard and falls back on the picture's layout when that table
// is empty. Both directions come from the same source, so a key and its LED agree.
LightRules::Maps LightRules::LedMaps() const {
    const DeviceDataSnapshot snapshot = data_.Snapshot();
    Maps maps;
    if (!snapshot.codeOfLed.empty()) {
        maps.ledOfCode = snapshot.ledOfCode;
        maps.codeOfLed = snapshot.codeOfLed;
        return maps;
    }
    // LED 0 is valid and key code 0 is not, hence the two different limits.
    for (const auto& [code, led] : view_.LayoutLeds()) {
        if (led < 0 || code <= 0)
            continue;
        maps.ledOfCode.emplace(code, led);
        maps.codeOfLed.emplace(led, code);
    }
    return maps;
}

// Turns colours by LED into colours by key and paints them in one call. LEDs outside the table or
// without a key are skipped. Slot colours are painted as stored, live ones are scaled first.
void LightRules::PaintTable(const std::array<Colour, protocol::kLeds>& byLed, bool scaled) {
    std::vector<std::pair<int, Colour>> colours;
    for (const auto& [led, code] : LedMaps().codeOfLed) {
        if (led < 0 || led >= protocol::kLeds || code <= 0)
            continue;
        Colour colour = byLed[static_cast<size_t>(led)];
        // Red is the low byte: 0x203040 is split into red 0x40, green 0x30 and blue 0x20.
        if (scaled)
            colour = protocol::ScaleLiveColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        colours.emplace_back(code, colour);
    }
    view_.PaintKeys(colours);
}

// Changes one zone's group in the settings block. The block is read first so that the other groups
// go back as they were; if the read fails nothing is written. A mode without a database row ends
// before the transaction is opened.
bool LightRules::WriteGroup(int zone, int mode, bool slotSelection) {
    const DeviceDataSnapshot snapshot = data_.Snapshot();
    LightRecord record;
    if (!KeyboardDB::Instance().GetLight(Profile(), zone, mode, record))
        return false;
    (void)protocol::BeginTransaction(devices_);
    bool written = false;
    protocol::SettingsBlock block{};
    if (protocol::ReadSettings(devices_, block)) {
        protocol::LightParams params = ParamsOf(record, mode);
        // A slot selection must name a slot: any other mode is sent as the first slot, while
        // brightness, speed and colour still come from the row of the mode asked for.
        if (slotSelection && !protocol::IsSlotMode(params.mode))
            params.mode = protocol::kFirstSlotMode;
        // The block is written only when the group could be put into it.
        written = protocol::PutLightGroup(block, zone, params, snapshot.info) &&
                  protocol::WriteSettings(devices_, block);
    }
    (void)protocol::EndTransaction(devices_);
    return written;
}

bool LightRules::WriteSlotMode() {
    return WriteGroup(kLightZoneKeys, Mode(), true);
}

// Writes the page's current zone and mode. Without a layout version zone modes cannot be written,
// so it stops before any device traffic.
bool LightRules::WriteZoneLight() {
    if (data_.Snapshot().info.layoutVersion == 0)
        return false;
    const int mode = Mode();
    const bool written = WriteGroup(Zone(), mode, false);
    // With no live preview to colour it and no slot chosen, the picture goes back to its idle
    // look, whether or not the write worked.
    if (!context_.livePreview.load() && mode < protocol::kFirstSlotMode)
        view_.PaintAllKeys(kPictureIdle);
    return written;
}

// Shows a slot's colours on the picture, from the keyboard if it answers and otherwise from the
// database. The return value tells only whether the keyboard was read, so false can still mean a
// painted picture.
bool LightRules::ReadSlotColours() {
    const int mode = Mode();
    // Keys without a colour in the table or the rows are not painted below, so the old slot's
    // colours have to be wiped first.
    view_.PaintAllKeys(0);
    (void)protocol::BeginTransaction(devices_);
    protocol::ColourTable table{};
    const bool read = protocol::IsSlotMode(mode) && protocol::ReadSlotTable(devices_, mode, table);
    (void)protocol::EndTransaction(devices_);
    // Leaves before pictureSlot_ is set: a mode that is not a slot must not open the way for
    // SaveSlotColours.
    if (!protocol::IsSlotMode(mode))
        return false;
    if (read) {
        PaintTable(protocol::DecodeColourTable(table), false);
    } else {
        std::vector<UserLightColor> rows;
        (void)KeyboardDB::Instance().ListUserLightColors(Profile(), mode, rows);
        std::vector<std::pair<int, Colour>> colours;
        for (const UserLightColor& row : rows)
            colours.emplace_back(row.key_code, static_cast<Colour>(row.key_rgb) & 0xFFFFFFu);
        view_.PaintKeys(colours);
    }
    // Set after painting, for both sources. From here on SaveSlotColours accepts colours for this
    // slot.
    pictureSlot_.store(mode);
    return read;
}

bool LightRules::WriteSlotColours() {
    return WriteSlotColoursOf(Mode());
}

// Takes the zone and mode from the caller and leaves the page's own mode and picture alone. For a
// slot the selection is written first, and the colours follow only if that worked.
bool LightRules::WriteZoneMode(int zone, int mode) {
    if (data_.Snapshot().info.layoutVersion == 0)
        return false;
    if (zone == kLightZoneKeys && protocol::IsSlotMode(mode))
        return WriteGroup(kLightZoneKeys, mode, true) && WriteSlotColoursOf(mode);
    return WriteGroup(zone, mode, false);
}

// Sends the profile's stored colours for one slot as a whole table. A stored key with no LED on
// this keyboard is left out, and with no rows an empty table is encoded. A mode that is not a slot
// writes nothing and returns false.
bool LightRules::WriteSlotColoursOf(int mode) {
    (void)protocol::BeginTransaction(devices_);
    bool written = false;
    if (protocol::IsSlotMode(mode)) {
        std::vector<UserLightColor> rows;
        (void)KeyboardDB::Instance().ListUserLightColors(Profile(), mode, rows);
        const Maps maps = LedMaps();
        std::vector<std::pair<int, Colour>> byLed;
        for (const UserLightColor& row : rows) {
            const auto led = maps.ledOfCode.find(row.key_code);
            if (led != maps.ledOfCode.end())
                byLed.emplace_back(led->second, static_cast<Colour>(row.key_rgb));
        }
        written = protocol::WriteSlotTable(devices_, mode, protocol::EncodeColourTable(byLed));
    }
    (void)protocol::EndTransaction(devices_);
    return written;
}

// Runs as a step of applying a profile: makes sure rows exist, works out the modes, writes the
// groups, then a slot's colours, and brings the picture up to date last. The picture's read does
// not count towards the result.
bool LightRules::ApplyProfileLights() {
    const int profile = Profile();
    KeyboardDB& db = KeyboardDB::Instance();
    // A profile made while no keyboard was connected has no light rows yet: without them its
    // active mode would read as 0 and switching to it would turn the backlight off.
    (void)SeedLightRows(db, profile, devices_.KeyboardOf(devices_.CurrentModel()).zone2Mode4Colour);
    // The picture shows the old profile until the new one's slot is read back: a click before
    // that must not save it.
    ForgetPictureSlot();
    std::string enabled;
    (void)ConfigStore().GetConfigValue(profile, "enable_light", enabled);
    // Anything but "1" is off, a missing value included. Off means mode 0 for the keys and for the
    // page's zone.
    const bool on = enabled == "1";
    const int keysMode = on ? db.GetActiveLightMode(profile, kLightZoneKeys) : 0;
    // The page may show another zone than the keys. With a slot active for the keys and the page
    // on zone 1, `mode` is zone 1's, yet the keys' slot colours are still written below.
    const int mode = Zone() == kLightZoneKeys ? keysMode : (on ? db.GetActiveLightMode(profile, Zone()) : 0);
    SetMode(mode);
    context_.livePreview = false;
    bool written = WriteProfileGroups(keysMode, on);
    // The colours are written even when the groups failed: the call stands left of the &&, so it
    // is not skipped.
    if (protocol::IsSlotMode(keysMode))
        written = WriteSlotColoursOf(keysMode) && written;
    if (Zone() == kLightZoneKeys && protocol::IsSlotMode(mode))
        (void)ReadSlotColours();
    else if (mode < protocol::kFirstSlotMode)
        view_.PaintAllKeys(kPictureIdle);
    return written;
}

// Writes the same groups and slot colours as a profile switch but seeds no rows and leaves the
// page's mode, live preview and picture untouched.
bool LightRules::RestoreStoredLights() {
    const int profile = Profile();
    std::string enabled;
    (void)ConfigStore().GetConfigValue(profile, "enable_light", enabled);
    const bool on = enabled == "1";
    const int keysMode = on ? KeyboardDB::Instance().GetActiveLightMode(profile, kLightZoneKeys) : 0;
    const bool written = WriteProfileGroups(keysMode, on);
    if (protocol::IsSlotMode(keysMode))
        return WriteSlotColoursOf(keysMode) && written;
    return written;
}

// Collects the mode of each zone this keyboard has and writes them all in one settings block, so
// the zones change together. `lightOn` false turns the other light zones to mode 0; the caller has
// already done so for `keysMode`.
bool LightRules::WriteProfileGroups(int keysMode, bool lightOn) {
    const DeviceDataSnapshot snapshot = data_.Snapshot();
    const protocol::DeviceInfo& info = snapshot.info;
    const bool keysSlot = protocol::IsSlotMode(keysMode);
    // Without a layout version only a slot selection means anything to the keyboard.
    if (info.layoutVersion == 0 && !keysSlot)
        return false;
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = Profile();
    struct Group {
        int zone;
        int mode;
    };
    std::vector<Group> groups{{kLightZoneKeys, keysMode}};
    if (info.layoutVersion != 0) {
        const auto active = [&](int zone) {
            return lightOn ? db.GetActiveLightMode(profile, zone) : 0;
        };
        if (info.groupCPresent)
            groups.push_back({kLightZone1, active(kLightZone1)});
        if (info.groupBPresent)
            groups.push_back({kLightZone2, active(kLightZone2)});
        std::string screenOn = "1";
        (void)ConfigStore().GetConfigValue(profile, config_key::kEnableMatrixScreen, screenOn);
        // The matrix follows its own switch and not `lightOn`, so it can stay on while the lights
        // are off. Only "0" turns it off.
        const int matrixMode = screenOn != "0" ? db.GetActiveLightMode(profile, kLightZoneMatrix) : 0;
        // The streamed presets are the matrix page's own stream, not a keyboard mode.
        if (info.matrixPresent && info.layoutVersion >= 2 && matrixMode != kMatrixStreamedMode)
            groups.push_back({kLightZoneMatrix, matrixMode});
    }
    (void)protocol::BeginTransaction(devices_);
    bool written = false;
    protocol::SettingsBlock block{};
    if (protocol::ReadSettings(devices_, block)) {
        for (const Group& group : groups) {
            LightRecord record;
            // A zone without a row for its mode is skipped and keeps what was read from the
            // keyboard; the other zones are still written.
            if (!db.GetLight(profile, group.zone, group.mode, record))
                continue;
            protocol::LightParams params = ParamsOf(record, group.mode);
            (void)protocol::PutLightGroup(block, group.zone, params, info);
        }
        written = protocol::WriteSettings(devices_, block);
    }
    (void)protocol::EndTransaction(devices_);
    return written;
}

// Four conditions must hold together: the preview is on, the light page is open, the mode is an
// effect and not a slot, and the window can be seen. The worker asks this before its idle step.
bool LightRules::LivePreviewWanted() const {
    return context_.livePreview.load() && context_.currentPage.load() == frame::kTabLight &&
           Mode() < protocol::kFirstSlotMode && view_.WindowVisible();
}

// One round of the preview: reads the LED colours the keyboard shows now and paints them scaled.
// The mode is checked again because it may have changed since LivePreviewWanted() was asked.
bool LightRules::ReadLiveColours() {
    if (Mode() >= protocol::kFirstSlotMode)
        return false;
    // exchange reads and clears the flag in one go, so one request opens one transaction and later
    // rounds go on without another.
    if (context_.streamBeginNeeded.exchange(false))
        (void)protocol::BeginTransaction(devices_);
    protocol::ColourTable table{};
    if (!protocol::ReadLiveColours(devices_, data_.Snapshot().info.layoutVersion, table))
        return false;
    PaintTable(protocol::DecodeColourTable(table), true);
    return true;
}

// Stores the picture's colours as the slot's full set. It is refused while the picture shows
// another slot or none, as after ForgetPictureSlot(), since the colours would then belong to
// something else.
bool LightRules::SaveSlotColours(int profile, int slot, const std::vector<std::pair<int, Colour>>& colours) {
    if (!protocol::IsSlotMode(slot) || pictureSlot_.load() != slot)
        return false;
    std::vector<UserLightColor> rows;
    rows.reserve(colours.size());
    for (const auto& [code, colour] : colours) {
        UserLightColor row;
        row.profile = profile;
        row.userlight_id = slot;
        row.key_code = code;
        row.key_rgb = static_cast<int>(colour & 0xFFFFFFu);
        rows.push_back(row);
    }
    // The slot's rows are replaced as a whole, so a key missing from `colours` loses its stored
    // colour.
    return KeyboardDB::Instance().ReplaceUserLightColors(profile, slot, rows);
}

} // namespace kivo
