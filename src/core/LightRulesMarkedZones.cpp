// Writes of zones changed from outside the light page, each in its own active mode.
#include "core/LightRules.h"

#include "core/DeviceData.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

namespace kivo {

void LightRules::MarkZoneForWrite(int zone) {
    if (zone >= 0 && zone < 16)
        markedZones_.fetch_or(1u << zone);
}

bool LightRules::WriteMarkedZones() {
    const unsigned marked = markedZones_.exchange(0);
    if (marked == 0 || data_.Snapshot().info.layoutVersion == 0)
        return false;
    KeyboardDB& db = KeyboardDB::Instance();
    ConfigStore config;
    std::string enabled;
    // Lights switched off show mode 0 in every zone, as the enable switch does.
    const bool lightsOn = !config.GetConfigValue(Profile(), "enable_light", enabled) || enabled != "0";
    bool written = true;
    for (int zone = 0; zone < 16; ++zone) {
        if (!(marked & (1u << zone)))
            continue;
        const int mode = lightsOn ? db.GetActiveLightMode(Profile(), zone) : 0;
        written = WriteGroup(zone, mode, zone == kLightZoneKeys && protocol::IsSlotMode(mode)) && written;
    }
    return written;
}

} // namespace kivo
