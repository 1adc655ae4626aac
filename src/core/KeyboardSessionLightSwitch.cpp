// The light switch of the keyboard session: one per profile for every zone, like the light
// page's enable switch. Command 46 writes mode 0 for a zone while it is off.
#include "core/KeyboardSession.h"
#include "storage/ConfigStore.h"

namespace kivo {

bool KeyboardSession::SetLightsOn(int zone, bool on) {
    if (!KnownZone(zone))
        return false;
    if (!ConfigStore().SetConfigValue(context_.currentProfile.load(), config_key::kEnableLight,
                                      on ? "1" : "0"))
        return false;
    QueueZone(zone);
    return true;
}

} // namespace kivo
