#pragma once

// A keyboard as an SDK controller: its zones (the key backlight as a matrix from the layout's
// key grid, the light bars, the matrix screen), LEDs named by their captions, and its light
// modes with their ranges, plus "Direct". Built from plain facts the program gathers; no I/O.
// Any thread.

#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "core/DirectLights.h"
#include "services/sdk/SdkWire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::sdk {

// The value the "Direct" mode carries (no light mode of the keyboard has it).
inline constexpr int32_t kDirectModeValue = 0x100;

// One light mode of the key backlight as the profile stores it.
struct LightModeFacts {
    int mode = 0; // the keyboard's mode number
    std::string name;
    int configFunc = 0; // which controls the mode uses (lightfunc bits)
    int brightness = 0, speed = 0;
    int direction = 0; // as stored: 0 right, 1 left, 2 up, 3 down
    bool colourful = false;
    uint32_t colour = 0; // 0x00BBGGRR
};

struct KeyboardFacts {
    int model = 0;
    std::string name;     // the catalogue's name, "KIVO K87"
    std::string firmware; // empty when not read
    std::string serial;
    std::string location; // the link, "USB cable"
    KeyboardLayout layout;
    std::vector<LightBar> lightBars; // the catalogue's, used when the layout names no light items
    bool matrixScreen = false;
    std::vector<LightModeFacts> modes;   // key backlight modes, custom slots left out
    int activeMode = -1;                 // the keyboard's mode number, -1 none
    bool direct = false;                 // an app streams colours now
    int brightnessMax = 0, speedMax = 0; // 0: the keyboard did not say
    int frameEntries = 0;                // entries of the per-LED frame; 0: one past the last LED
};

// Where one controller LED goes on the keyboard.
struct LedTarget {
    enum class Kind { Led, MatrixScreen } kind = Kind::Led;
    int index = 0; // LED index, or the matrix screen's cell (row * 7 + column)
};

struct BuiltController {
    Controller controller;
    std::vector<LedTarget> targets; // one per controller LED
    int frameEntries = 0;           // entries of the per-LED frame for this keyboard
};

BuiltController BuildController(const KeyboardFacts& facts);

// The picture the keyboard of `model` shows for the controller's `colours` (one per LED; a
// shorter list leaves the rest out): the LEDs' colours and, when it has one, the matrix screen.
DirectPicture PictureOf(int model, const BuiltController& built, const std::vector<Rgb>& colours);

// The keyboard's light-mode values for a client's choice of `mode` (speed, brightness,
// direction, colour mode and colour), starting from what is stored. Values beyond the ranges
// are clamped.
LightModeFacts ApplyClientMode(const LightModeFacts& stored, const Mode& mode, uint32_t version,
                               int brightnessMax, int speedMax);

// The ranges the controller shows when the keyboard gives none: the light page's sliders.
inline constexpr int kDefaultBrightnessMax = 100;
inline constexpr int kDefaultSpeedMin = 1;
inline constexpr int kDefaultSpeedMax = 6;

} // namespace kivo::sdk
