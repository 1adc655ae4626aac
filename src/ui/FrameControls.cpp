/*
 * Passes state from the window's controller on to the frame's controls. Each call looks its
 * control up by id and checks for null; no pointer or state is kept here, so calls made before the
 * frame is built change nothing. Most calls forward to one control, while the connection state
 * also switches pages and a new layout goes to two keyboard pictures.
 */
#include "ui/FrameControls.h"

#include "catalog/KeyboardLayout.h"
#include "core/FrameIds.h"
#include "ui/KeyboardView.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"

namespace kivo::framectl {

namespace {

CDeviceList* List(MDialog& dialog) {
    return dialog.GetControlAs<CDeviceList>(frame::kIdDeviceList);
}

} // namespace

// A model has at most one row through this call: when FindDevice already finds it, the existing
// row keeps its name and pictures.
void AddDeviceRow(MDialog& dialog, const std::string& name, int model, const std::string& disconnectedPicture,
                  const std::string& connectedPicture) {
    if (auto* list = List(dialog); list && list->FindDevice(model) < 0)
        list->AddDevice(name, model, disconnectedPicture, connectedPicture);
}

void ClearDeviceStates(MDialog& dialog) {
    if (auto* list = List(dialog))
        list->SetAllDeviceState(0);
}

// The list's result is dropped, so callers are not told whether a row took the state.
void SetDeviceState(MDialog& dialog, int model, int link, bool online) {
    if (auto* list = List(dialog))
        (void)list->SetDeviceState(model, link, online);
}

void SetDeviceBattery(MDialog& dialog, int model, int link, int level, bool charging) {
    if (auto* list = List(dialog))
        (void)list->SetDeviceBattery(model, link, level, charging);
}

void SelectDevice(MDialog& dialog, int model) {
    if (auto* list = List(dialog))
        (void)list->SetSelectDevice(model);
}

void SetBattery(MDialog& dialog, int level, bool charging) {
    if (auto* battery = dialog.GetControlAs<BatteryCtrl>(frame::kIdBattery))
        battery->SetBatteryInfo(level, charging);
}

void SetConnectState(MDialog& dialog, int link, bool online) {
    if (auto* battery = dialog.GetControlAs<BatteryCtrl>(frame::kIdBattery))
        battery->SetConnectState(link, online);
}

// The wired icon needs both flags: connected without a cable shows the tabs and battery but hides
// the icon.
void ShowConnectionControls(MDialog& dialog, bool connected, bool cable) {
    if (auto* tabs = dialog.GetControl(frame::kIdTabs))
        tabs->SetVisible(connected);
    if (auto* battery = dialog.GetControl(frame::kIdBattery))
        battery->SetVisible(connected);
    if (auto* usb = dialog.GetControl(frame::kIdUsbMode))
        usb->SetVisible(connected && cable);
    // On connecting, the visible page is left as it is. Only a disconnect switches pages, and it
    // skips the settings layout so that settings keep their current visibility.
    if (connected)
        return;
    // Disconnected: back to the home view.
    for (int layout : frame::kPageLayouts)
        if (auto* control = dialog.GetControl(layout); control && layout != frame::kLayoutSettings)
            control->SetVisible(layout == frame::kLayoutHome);
}

// An empty name brings back the placeholder that BuildMainFrame starts with.
void SetModelName(MDialog& dialog, const std::string& name) {
    if (auto* title = dialog.GetControlAs<MControlFont>(frame::kIdModelName))
        title->SetTitle(name.empty() ? frame::kNoModelName : name);
}

// Both pictures get the same bounds from the current client area, so they occupy the same place.
// The second is absent when its class was not registered at build time, and is then skipped.
void ShowLayout(MDialog& dialog, const KeyboardLayout& layout) {
    if (auto* keyboard = dialog.GetControlAs<KeyboardCtrl>(frame::kIdKeyboard))
        ShowKeyboardLayout(*keyboard, layout, KeyboardPictureBounds(dialog.GetClientRect()));
    // The music picture shows the light bars too: the effect drives them.
    if (auto* effect = dialog.GetControlAs<KeyboardCtrl>(frame::kIdNimbusEffect))
        ShowKeyboardLayout(*effect, layout, KeyboardPictureBounds(dialog.GetClientRect()),
                           LightBars::Include);
}

} // namespace kivo::framectl
