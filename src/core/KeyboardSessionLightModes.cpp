// The light modes a surface can offer for a zone (the SDK server lists them as its modes).
#include "core/KeyboardSession.h"
#include "storage/KeyboardDB.h"

#include <algorithm>

namespace kivo {

std::vector<LightRecord> KeyboardSession::LightModes(int zone) const {
    std::vector<LightRecord> rows;
    const int profile = context_.currentProfile.load();
    if (!KnownZone(zone) || profile <= 0 || KeyboardDB::Instance().ListLights(profile, zone, rows) < 0)
        return {};
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LightRecord& a, const LightRecord& b) { return a.mode < b.mode; });
    return rows;
}

} // namespace kivo
