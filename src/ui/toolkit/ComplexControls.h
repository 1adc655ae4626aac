#pragma once

// The complex controls of the main window (device list, battery, keyboard picture, Fn-layer
// choice, profile list).

#include "ui/toolkit/DeviceListCtrl.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/ProfileList.h"

namespace kivo {

// Registers CDeviceList, BatteryCtrl, KeyboardCtrl, KeyLayerCtrl, ProfileList and KeyFuncValue with the
// control factory. Call once at start-up, before the main window is created; calling it
// again is harmless. Any thread.
void RegisterComplexControls();

} // namespace kivo
