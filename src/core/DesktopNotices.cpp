/*
 * Turns successive states of the current keyboard into desktop notices and one-line descriptions.
 * OnIndicator compares each state with the one kept from the previous call to find connection
 * changes, then feeds the battery reading to an alarm held per model. Notices leave through Show,
 * which drops them while notices are disabled. Message texts come from the language table by
 * number, and model names from the catalogue.
 */
#include "core/DesktopNotices.h"

#include "catalog/LinkKind.h"
#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"

namespace kivo {

namespace {

// The language files write the variable parts as %s and %d, in order.
std::string Fill(std::string text, const std::string& name, int number) {
    // A text without a placeholder passes through unchanged; only the first of each kind is
    // replaced.
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return text;
}

bool IsConnected(const KeyboardIndicator& state) {
    return state.online && state.model != 0;
}

} // namespace

BatteryAlarm::Alarm BatteryAlarm::Update(int level, bool charging) {
    if (level < 1 || level > 100)
        return Alarm::None;
    // Between the two limits the flag keeps its value. Readings of 14, 16, 13, 20, 14 give Low,
    // None, None, None, Low: only 20 clears the flag.
    if (charging || level >= kLowRearmAt)
        lowTold_ = false;
    if (charging || level >= kCriticalRearmAt)
        criticalTold_ = false;
    if (charging)
        return Alarm::None;
    // Tested before the low threshold, since a level of 4 satisfies both.
    if (level < kCriticalBelow && !criticalTold_) {
        // A drop straight past both thresholds tells only the graver one.
        criticalTold_ = lowTold_ = true;
        return Alarm::Critical;
    }
    if (level < kLowBelow && !lowTold_) {
        lowTold_ = true;
        return Alarm::Low;
    }
    return Alarm::None;
}

DesktopNotices::DesktopNotices(DesktopNotifier& notifier, const Catalogue& catalogue)
    : notifier_(notifier), catalogue_(catalogue) {}

void DesktopNotices::OnIndicator(const KeyboardIndicator& state, bool windowInSight) {
    const bool first = !seen_;
    const KeyboardIndicator before = last_;
    seen_ = true;
    // Stored even when no notice follows, so a change made while the window is in sight is not
    // announced later.
    last_ = state;

    if (!first && IsConnected(before) != IsConnected(state) && !windowInSight) {
        const bool connected = IsConnected(state);
        // On a disconnect the new state may already name another model or 0, so the name comes
        // from the earlier one.
        const int model = connected ? state.model : before.model;
        std::string body = ModelName(model);
        if (connected)
            body += " - " + LinkText(state.link);
        Show({Text(connected ? 1105 : 1106), body, NoticeUrgency::Low, "connection"});
    }

    if (!IsConnected(state))
        return;
    // A model seen for the first time gets a fresh alarm here, so an initial reading of 12 gives
    // Low at once.
    switch (alarms_[state.model].Update(state.level, state.charging)) {
    case BatteryAlarm::Alarm::Low:
        Show({Text(1101), Fill(Text(1102), ModelName(state.model), state.level), NoticeUrgency::Normal,
              "battery"});
        break;
    case BatteryAlarm::Alarm::Critical:
        Show({Text(1103), Fill(Text(1104), ModelName(state.model), state.level), NoticeUrgency::Critical,
              "battery"});
        break;
    case BatteryAlarm::Alarm::None:
        break;
    }
}

void DesktopNotices::OnUpdateAvailable(bool windowInSight) {
    if (!windowInSight)
        Show({Text(1122), Text(1123), NoticeUrgency::Normal, "update"});
}

void DesktopNotices::OnHiddenToTray() {
    // Returning before the mark is written while disabled leaves the notice available for later.
    if (!enabled_ || ReadSettingInt(kTrayNoticeSetting) == 1)
        return;
    // Told once, also when the file cannot keep the mark (then at most once per run).
    (void)WriteSettingText(kTrayNoticeSetting, "1");
    if (trayNoticeShown_)
        return;
    trayNoticeShown_ = true;
    Show({Text(kTextStillRunningTitle), Text(kTextStillRunning), NoticeUrgency::Low, "tray"});
}

void DesktopNotices::Show(DesktopNotice notice) {
    if (enabled_)
        (void)notifier_.Show(notice);
}

std::string DesktopNotices::ModelName(int model) const {
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
    return keyboard ? keyboard->name : std::string();
}

std::string LinkText(int link) {
    switch (link) {
    case kLinkCable:
        return Text(1108);
    case kLinkReceiver:
        return Text(1109);
    case kLinkBluetooth:
        return Text(1110);
    default:
        return {};
    }
}

std::string IndicatorText(const KeyboardIndicator& state, const Catalogue& catalogue) {
    const KeyboardRecord* keyboard = catalogue.FindKeyboard(state.model);
    std::string text = keyboard ? keyboard->name : Text(1111);
    // Ends before the battery part, so an offline keyboard shows no level or charging text.
    if (!IsConnected(state))
        return text + " - " + Text(1112);
    text += " - " + LinkText(state.link);
    if (state.level >= 1 && state.level <= 100)
        text += " - " + std::to_string(state.level) + " %";
    if (state.charging)
        text += " - " + Text(1113);
    return text;
}

} // namespace kivo
