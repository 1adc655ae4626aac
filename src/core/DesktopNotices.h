#pragma once

#include "catalog/Catalogue.h"
#include "platform/DesktopNotifier.h"

#include <map>
#include <string>

namespace kivo {

// The current keyboard as the window's battery indicator shows it: the selected model, the
// link its traffic goes over (-1 none), whether it answers, and its battery.
struct KeyboardIndicator {
    int model = 0;
    int link = -1;
    bool online = false;
    int level = 0; // percent; 0 when not known
    bool charging = false;
    bool operator==(const KeyboardIndicator&) const = default;
};

// Battery notices with hysteresis: "low" once below 15 %, "critical" once below 5 %, each told
// once per discharge. A reading that wobbles around a threshold tells nothing new: "low" is
// only told again after the level has come back to 20 % (or the keyboard charged), "critical"
// after 10 %. Readings outside 1-100 are no readings.
class BatteryAlarm {
public:
    enum class Alarm { None, Low, Critical };
    static constexpr int kLowBelow = 15;
    static constexpr int kCriticalBelow = 5;
    static constexpr int kLowRearmAt = 20;
    static constexpr int kCriticalRearmAt = 10;

    Alarm Update(int level, bool charging);

private:
    bool lowTold_ = false;
    bool criticalTold_ = false;
};

// Turns changes of the current keyboard into desktop notices: battery low and critical (per
// model, see BatteryAlarm), connected and disconnected (only while the window is out of
// sight: hidden to the tray or minimised). Switched off, nothing is shown, though the battery
// rules keep counting so that switching on does not repeat an old warning.
//
// Threads: UI thread (the notifier's).
class DesktopNotices {
public:
    DesktopNotices(DesktopNotifier& notifier, const Catalogue& catalogue);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    // The indicator changed; `windowInSight`: the main window is shown and not minimised.
    // The first state seen is the starting point and tells nothing.
    void OnIndicator(const KeyboardIndicator& state, bool windowInSight);
    // A newer version was found. In sight, the window's own question offers it.
    void OnUpdateAvailable(bool windowInSight);
    // The window was closed into the notification area: the first time ever, the user hears
    // that the program goes on running there and how to end it.
    void OnHiddenToTray();

private:
    void Show(DesktopNotice notice);
    std::string ModelName(int model) const;

    DesktopNotifier& notifier_;
    const Catalogue& catalogue_;
    bool enabled_ = true;
    bool seen_ = false;
    bool trayNoticeShown_ = false;
    static constexpr const char* kTrayNoticeSetting = "tray_notice_shown";
    static constexpr int kTextStillRunningTitle = 1407;
    static constexpr int kTextStillRunning = 1408;
    KeyboardIndicator last_;
    std::map<int, BatteryAlarm> alarms_; // by model
};

// "K101 - USB cable - 80 %" (with " - charging"), or "K101 - not connected"; the tray's
// tooltip and the window title's fallback. Texts in the current language.
std::string IndicatorText(const KeyboardIndicator& state, const Catalogue& catalogue);
// The link's name in the current language.
std::string LinkText(int link);

} // namespace kivo
