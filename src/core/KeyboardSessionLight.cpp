// The keyboard session's light operations: a zone's settings read and changed by any surface.
// Each change is stored in the zone's record of its active mode and the zone is marked for
// command 46, which writes every marked zone from its record when it runs (the latest values
// win; the page's own zone and mode are left as they are).
#include "core/CommandIds.h"
#include "core/KeyboardSession.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

#include <algorithm>

namespace kivo {

namespace {

// A profile the light page has not shown yet has no light rows: they are made as the page
// makes them, so a surface can set a light in any profile.
void SeedProfileLights(const Catalogue& catalogue, int model, int profile) {
    const KeyboardRecord* keyboard = catalogue.FindKeyboard(model);
    if (profile > 0)
        (void)SeedLightRows(KeyboardDB::Instance(), profile, !keyboard || keyboard->zone2Mode4Colour);
}

} // namespace

std::vector<int> KeyboardSession::LightZones() const {
    const DeviceDataSnapshot data = data_->Snapshot();
    std::vector<int> zones{kLightZoneKeys};
    if (data.infoRead && data.info.groupCPresent)
        zones.push_back(kLightZone1);
    if (data.infoRead && data.info.groupBPresent)
        zones.push_back(kLightZone2);
    return zones;
}

bool KeyboardSession::KnownZone(int zone) const {
    const std::vector<int> zones = LightZones();
    return std::find(zones.begin(), zones.end(), zone) != zones.end();
}

std::optional<LightZoneState> KeyboardSession::LightSettings(int zone) const {
    if (!KnownZone(zone))
        return std::nullopt;
    const int profile = context_.currentProfile.load();
    KeyboardDB& db = KeyboardDB::Instance();
    LightZoneState state;
    state.zone = zone;
    std::string enabled;
    (void)ConfigStore().GetConfigValue(profile, config_key::kEnableLight, enabled);
    state.enabled = enabled != "0";
    state.mode = db.GetActiveLightMode(profile, zone);
    if (state.mode <= 0 || !db.GetLight(profile, zone, state.mode, state.record))
        return std::nullopt;
    return state;
}

void KeyboardSession::QueueZone(int zone) {
    {
        std::lock_guard guard(stateLock_);
        pendingZones_.insert(zone);
    }
    (void)context_.queue.EnqueueUnique(cmd::kWriteLightZones);
    listeners_.Notify(SessionChange::Light);
}

bool KeyboardSession::SetLightMode(int zone, int mode) {
    if (!KnownZone(zone) || mode <= 0)
        return false;
    if (protocol::IsSlotMode(mode) && zone != kLightZoneKeys)
        return false;
    const int profile = context_.currentProfile.load();
    SeedProfileLights(catalogue_, context_.currentModel.load(), profile);
    KeyboardDB& db = KeyboardDB::Instance();
    LightRecord record;
    if (!db.GetLight(profile, zone, mode, record) || !db.SetActiveLightMode(profile, zone, mode))
        return false;
    (void)ConfigStore().SetConfigValue(profile, config_key::kEnableLight, "1");
    // The page shows this zone: its mode follows, so its next change starts from this one.
    // Its picture holds no slot until the worker has read the new one back onto it.
    if (light_->Zone() == zone) {
        light_->SetMode(mode);
        if (zone == kLightZoneKeys)
            light_->ForgetPictureSlot();
    }
    QueueZone(zone);
    return true;
}

bool KeyboardSession::UpdateLight(int zone, const std::function<void(LightRecord&)>& change) {
    if (!KnownZone(zone))
        return false;
    const int profile = context_.currentProfile.load();
    SeedProfileLights(catalogue_, context_.currentModel.load(), profile);
    KeyboardDB& db = KeyboardDB::Instance();
    const int mode = db.GetActiveLightMode(profile, zone);
    LightRecord record;
    if (mode <= 0 || !db.GetLight(profile, zone, mode, record))
        return false;
    change(record);
    if (!db.UpdateLight(zone, mode, record))
        return false;
    QueueZone(zone);
    return true;
}

bool KeyboardSession::SetLightBrightness(int zone, int brightness) {
    return UpdateLight(zone, [brightness](LightRecord& r) { r.brightness = std::clamp(brightness, 0, 255); });
}

bool KeyboardSession::SetLightSpeed(int zone, int speed) {
    return UpdateLight(zone, [speed](LightRecord& r) { r.speed = std::clamp(speed, 0, 255); });
}

bool KeyboardSession::SetLightDirection(int zone, int direction) {
    if (direction < 0 || direction > 3)
        return false;
    return UpdateLight(zone, [direction](LightRecord& r) { r.direction = direction; });
}

bool KeyboardSession::SetLightColour(int zone, Colour colour) {
    return UpdateLight(zone, [colour](LightRecord& r) {
        r.color_value = static_cast<int>(colour & 0xFFFFFFu);
        r.colorful = 0;
    });
}

bool KeyboardSession::SetLightColourful(int zone, bool colourful) {
    return UpdateLight(zone, [colourful](LightRecord& r) { r.colorful = colourful ? 1 : 0; });
}

bool KeyboardSession::PaintSlotColours(int slot, const std::vector<std::pair<int, Colour>>& colours) {
    if (!protocol::IsSlotMode(slot))
        return false;
    const int profile = context_.currentProfile.load();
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
    if (!KeyboardDB::Instance().ReplaceUserLightColors(profile, slot, rows))
        return false;
    // The keyboard keeps every slot's table; it only needs the one it shows now.
    if (KeyboardDB::Instance().GetActiveLightMode(profile, kLightZoneKeys) == slot)
        QueueZone(kLightZoneKeys);
    else
        listeners_.Notify(SessionChange::Light);
    return true;
}

void KeyboardSession::WriteLightZones() {
    std::set<int> zones;
    {
        std::lock_guard guard(stateLock_);
        zones.swap(pendingZones_);
    }
    const int profile = context_.currentProfile.load();
    std::string enabled;
    (void)ConfigStore().GetConfigValue(profile, config_key::kEnableLight, enabled);
    KeyboardDB& db = KeyboardDB::Instance();
    for (int zone : zones) {
        const int mode = enabled == "0" ? 0 : db.GetActiveLightMode(profile, zone);
        (void)light_->WriteZoneMode(zone, mode);
        // A slot chosen from outside the page: the picture shows that slot, as a pick on the
        // page does, so the next painted key is saved into it and not refused.
        if (zone == kLightZoneKeys && protocol::IsSlotMode(mode) && light_->Zone() == zone &&
            light_->Mode() == mode && light_->PictureSlot() != mode)
            (void)light_->ReadSlotColours();
    }
}

} // namespace kivo
