#pragma once

#include "ui/toolkit/MControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// Makes a new, not yet created control of one class.
using ControlFactory = std::function<std::unique_ptr<MControl>()>;

// Registers (or replaces) the control class `className` for MDialog::CreateControl. The
// simple controls of Controls.h are registered by the toolkit itself. Register further
// classes at start-up, before dialogs create them (static initialisers in a static library
// may be dropped by the linker, so call it from code that runs). Any thread.
// Returns false for an empty name or an empty factory.
bool RegisterControlClass(const std::string& className, ControlFactory factory);

// Any thread. True when `className` can be created.
bool IsControlClassRegistered(const std::string& className);

// Any thread. A new control of `className`, or nullptr for an unknown class. Used by MDialog.
std::unique_ptr<MControl> MakeControl(const std::string& className);

// Any thread. Every registered class name, sorted.
std::vector<std::string> RegisteredControlClasses();

} // namespace kivo
