/*
 * Keeps a locked copy of what the main window shows about the keyboards and passes each change on
 * to the frame's controls. Setters change the stored fields under lock_, release it, and only then
 * call framectl or the tab control. Those that affect the selected keyboard's link or battery end
 * in RefreshIndicator, which picks one link from the rows and posts a message when the result
 * differs. The getters answer from the stored copy, so they do not depend on the controls, except
 * IsPageLayoutShown, which asks the home layout itself.
 */
#include "ui/MainWindowView.h"

#include "platform/DebugOutput.h"
#include "platform/WindowMessages.h"
#include "ui/FrameControls.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"

namespace kivo {

namespace {

const char* LinkName(int link) {
    switch (link) {
    case kLinkCable:
        return "USB cable";
    case kLinkReceiver:
        return "2.4 GHz receiver";
    default:
        return "Bluetooth LE";
    }
}

} // namespace

// Fills only the stored tab map; no control is touched here, so the tab control has to start with
// the same visibility.
MainWindowView::MainWindowView(MDialog& dialog, const Catalogue& catalogue)
    : dialog_(dialog), catalogue_(catalogue) {
    for (int tab : {0, 1, 3, 4, 5, 7, 8})
        tabs_[tab] = true;
    tabs_[2] = false; // custom lighting starts hidden
    tabs_[6] = false; // and so does the screen page
}

void MainWindowView::ClosePopups() {
    if (popupCloser_)
        popupCloser_();
}

void MainWindowView::ShowConnectedView() {
    {
        std::lock_guard guard(lock_);
        connected_ = true;
    }
    // HasCable takes lock_ itself, and std::mutex is not recursive, so this call must stay outside
    // the block above.
    framectl::ShowConnectionControls(dialog_, true, HasCable());
    RefreshIndicator();
}

void MainWindowView::ShowDisconnectedView() {
    {
        std::lock_guard guard(lock_);
        connected_ = false;
    }
    framectl::ShowConnectionControls(dialog_, false, false);
    RefreshIndicator();
}

void MainWindowView::ClearDeviceStates() {
    {
        std::lock_guard guard(lock_);
        // Rows are kept and only marked absent, so a link that returns still has its last battery
        // level and charging flag.
        for (auto& [key, row] : rows_) {
            row.online = 0;
            row.present = false;
        }
    }
    framectl::ClearDeviceStates(dialog_);
    RefreshIndicator();
}

void MainWindowView::SetDeviceState(int model, int link, int online) {
    {
        std::lock_guard guard(lock_);
        // operator[] creates a missing row, which starts at battery 100 and not charging until
        // SetDeviceBattery reports for the same model and link.
        Row& row = rows_[{model, link}];
        row.online = online;
        row.present = true;
    }
    framectl::SetDeviceState(dialog_, model, link, online != 0);
    RefreshIndicator();
}

void MainWindowView::SetDeviceBattery(int model, int link, int level, int charging) {
    {
        std::lock_guard guard(lock_);
        // A battery report does not set present: if it arrives before SetDeviceState, the values
        // are stored, but the row stays out of StatusText and the indicator.
        Row& row = rows_[{model, link}];
        row.battery = level;
        row.charging = charging;
    }
    framectl::SetDeviceBattery(dialog_, model, link, level, charging != 0);
    RefreshIndicator();
}

void MainWindowView::SetSelectDevice(int model) {
    {
        std::lock_guard guard(lock_);
        selected_ = model;
    }
    framectl::SelectDevice(dialog_, model);
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
    // A model the catalogue does not know is still selected; its name is shown as empty text.
    framectl::SetModelName(dialog_, keyboard ? keyboard->name : std::string());
    RefreshIndicator();
}

int MainWindowView::SelectedDevice() const {
    std::lock_guard guard(lock_);
    return selected_;
}

void MainWindowView::LoadLayout(int model, const std::string& layoutName) {
    KeyboardLayout layout;
    std::string error;
    // The kivo:: prefix is needed because the member of the same name hides the free function. The
    // file is read into a local, so a failed load leaves layout_ and layoutModel_ untouched.
    if (layoutName.empty() || !kivo::LoadLayout(LayoutFilePath(layoutName), layout, &error)) {
        // The previous pictures and maps stay.
        DebugTrace("Layout of model %d not loaded: %s\n", model, error.c_str());
        return;
    }
    framectl::ShowLayout(dialog_, layout);
    std::lock_guard guard(lock_);
    // Moved only after ShowLayout has used it; layout and model id change under one lock, so
    // Layout() returns a matching pair.
    layout_ = std::move(layout);
    layoutModel_ = model;
}

KeyboardLayout MainWindowView::Layout(int* model) const {
    std::lock_guard guard(lock_);
    if (model)
        *model = layoutModel_;
    return layout_;
}

void MainWindowView::SetTabVisible(int tab, bool visible) {
    {
        std::lock_guard guard(lock_);
        tabs_[tab] = visible;
    }
    if (auto* tabs = dialog_.GetControlAs<MTabCtrl>(frame::kIdTabs))
        tabs->SetTabVisible(tab, visible);
}

bool MainWindowView::IsTabVisible(int tab) const {
    std::lock_guard guard(lock_);
    const auto found = tabs_.find(tab);
    // A tab number that was never stored counts as hidden.
    return found != tabs_.end() && found->second;
}

void MainWindowView::SelectTab(int tab) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // tab_ starts at 0, so selecting tab 0 first posts nothing. NoteTabClicked also updates
        // tab_, so selecting a tab the user has just clicked posts nothing either.
        changed = tab_ != tab;
        tab_ = tab;
    }
    if (auto* tabs = dialog_.GetControlAs<MTabCtrl>(frame::kIdTabs))
        tabs->SelectTab(tab);
    if (changed)
        (void)dialog_.PostMessageW(msg::kTabShown, static_cast<WParam>(tab), 0);
}

int MainWindowView::ShownTab() const {
    std::lock_guard guard(lock_);
    return tab_;
}

void MainWindowView::NoteTabClicked(int tab) {
    std::lock_guard guard(lock_);
    tab_ = tab;
}

bool MainWindowView::IsPageLayoutShown() const {
    if (auto* home = dialog_.GetControl(frame::kLayoutHome))
        return home->IsVisible();
    return true; // the simple frame is all home view
}

KeyboardIndicator MainWindowView::Indicator() const {
    std::lock_guard guard(lock_);
    return indicator_;
}

bool MainWindowView::IsConnectedView() const {
    std::lock_guard guard(lock_);
    return connected_;
}

// Holds lock_ throughout and therefore reads the fields directly; calling IsConnectedView or
// SelectedDevice here would deadlock. An online, charging, selected row gives "> Name - USB cable
// - battery 80% (charging)".
std::string MainWindowView::StatusText() const {
    std::lock_guard guard(lock_);
    std::string text;
    for (const auto& [key, row] : rows_) {
        if (!row.present)
            continue;
        const auto [model, link] = key;
        const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
        std::string line = keyboard ? keyboard->name : std::string("Unknown keyboard");
        line += std::string(" - ") + LinkName(link);
        if (!row.online)
            line += link == kLinkReceiver ? " (asleep)" : " (offline)";
        else
            line += " - battery " + std::to_string(row.battery) + "%" + (row.charging ? " (charging)" : "");
        if (model == selected_)
            line = "> " + line;
        text += (text.empty() ? "" : "\n") + line;
    }
    if (text.empty())
        return "No keyboard connected";
    if (!connected_)
        text += "\n\nThe selected keyboard is not connected";
    return text;
}

bool MainWindowView::HasCable() const {
    std::lock_guard guard(lock_);
    const auto found = rows_.find({selected_, kLinkCable});
    return found != rows_.end() && found->second.present;
}

void MainWindowView::RefreshIndicator() {
    int link = -1, level = 0, charging = 0;
    bool online = false;
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // The link traffic goes over: cable, then Bluetooth, then an online receiver.
        for (int candidate : {kLinkCable, kLinkBluetooth, kLinkReceiver}) {
            const auto found = rows_.find({selected_, candidate});
            if (found == rows_.end() || !found->second.present)
                continue;
            // The first present link is taken even when offline; a later one replaces it only if
            // it is online and the current choice is not. With an offline cable row and an online
            // Bluetooth row, Bluetooth wins; with both offline, the cable stays.
            if (link < 0 || (found->second.online && !online)) {
                link = candidate;
                online = found->second.online != 0;
                level = found->second.battery;
                charging = found->second.charging;
            }
            if (online)
                break;
        }
        // While offline, level and charging are forced to 0 and false, so stale battery values
        // cannot count as a change. With no present row, link stays -1.
        const KeyboardIndicator now{selected_, link, online, online ? level : 0, online && charging != 0};
        changed = !(now == indicator_);
        indicator_ = now;
    }
    if (changed)
        (void)dialog_.PostMessageW(msg::kIndicatorChanged, 0, 0);
    framectl::SetConnectState(dialog_, link, online);
    framectl::SetBattery(dialog_, online ? level : 0, online && charging != 0);
}

} // namespace kivo
