#pragma once

#include "ui/PageHost.h"

#include <memory>
#include <vector>

namespace kivo {

class DeviceManager;

// Every page of the main window, in the order of their tabs. No page depends on another's
// place: what must come first (the profiles, the device-data read, the music frame before the
// matrix frame) is registered by the keyboard session before any page attaches. Adding a page
// is one line here.
std::vector<std::unique_ptr<KeyboardPage>> MakePages(DeviceManager& devices);

} // namespace kivo
