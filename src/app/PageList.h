#pragma once

#include "ui/PageHost.h"

#include <memory>
#include <vector>

namespace kivo {

class DeviceManager;

// Every page of the main window, in the order they attach (a page's model loaders run in that
// order: the profiles before the device data). Adding a page is one line here.
std::vector<std::unique_ptr<KeyboardPage>> MakePages(DeviceManager& devices);

} // namespace kivo
