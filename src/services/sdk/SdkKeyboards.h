#pragma once

// What the SDK server needs of the program: the controllers to describe and the operations a
// client may ask for. The program implements it over its keyboard state (app/); tests over a
// fake. Every call comes from the server's thread and must not wait for the UI thread.

#include "services/sdk/SdkWire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::sdk {

enum class ModeSave { No, Yes };

class SdkKeyboards {
public:
    virtual ~SdkKeyboards() = default;

    // One controller per connected keyboard, in a stable order; a client addresses them by
    // their place in this list. Cheap enough to call for every request.
    virtual std::vector<Controller> Controllers() = 0;

    // Colours for the controller's LEDs `firstLed`, `firstLed` + 1, ... (LEDs past the last are
    // ignored). The keyboard streams them (the "Direct" mode). False when there is no such
    // controller.
    virtual bool SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<Rgb>& colours) = 0;
    // Selects mode `index` of the controller with the client's speed, brightness, direction and
    // colours, stored as the light page stores a choice; `version` is the one the mode was
    // parsed in (below 3 it carries no brightness). False for an unknown controller or mode.
    virtual bool SetMode(uint32_t controller, int32_t index, const Mode& mode, uint32_t version,
                         ModeSave save) = 0;
    // Selects the "Direct" mode.
    virtual bool SetCustomMode(uint32_t controller) = 0;

    // The profiles of the current keyboard model, by name.
    virtual std::vector<std::string> ProfileNames() = 0;
    virtual bool LoadProfile(const std::string& name) = 0;
    // Stores the current settings as profile `name` (a new profile when none has that name).
    virtual bool SaveProfile(const std::string& name) = 0;
    virtual bool DeleteProfile(const std::string& name) = 0;
};

} // namespace kivo::sdk
