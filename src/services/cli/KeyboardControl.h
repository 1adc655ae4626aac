#pragma once

// What the command line and the D-Bus interface ask of the running program: the state they
// show and the operations they drive, each one a user could do in the window. The program
// implements it over its keyboard session; tests use a fake. No Qt.
//
// Threads: every call on the UI thread (the D-Bus connection is served there). Operations
// store first and queue the keyboard's work; none waits for the keyboard.

#include "core/SystemOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::cli {

struct KeyboardEntry {
    int model = 0;
    std::string name;
    int link = -1; // 0 cable, 1 receiver, 2 Bluetooth LE
    bool online = false;
    int battery = 0; // percent; 0 when not known
    bool charging = false;
    std::string firmware; // "" until the keyboard has been read
    bool current = false; // the keyboard the window and the operations act on
    bool operator==(const KeyboardEntry&) const = default;
};

struct ProfileEntry {
    int id = 0;
    std::string name;
    bool active = false;
    bool operator==(const ProfileEntry&) const = default;
};

struct OptionEntry {
    const SystemOption* option = nullptr;
    int stored = 0;
    bool operator==(const OptionEntry&) const = default;
};

struct LightChange {
    int zone = 0;
    int mode = 0;
    std::optional<int> brightness;
    std::optional<int> speed;
    std::optional<std::uint32_t> colour; // 0xRRGGBB; the mode then uses it instead of its own colours
};

enum class ControlError { None, NoKeyboard, UnknownName, OutOfRange, InvalidArgument, Failed };

struct ControlResult {
    ControlError error = ControlError::None;
    std::string message; // one line for the caller when error is set
    int id = 0;          // the profile an add or an import made
    bool Ok() const { return error == ControlError::None; }
    static ControlResult Fail(ControlError error, std::string message) {
        return {error, std::move(message), 0};
    }
};

class KeyboardControl {
public:
    virtual ~KeyboardControl() = default;

    // The first look for keyboards has finished (before it, "no keyboard" means "not yet").
    virtual bool Ready() const = 0;
    virtual std::vector<KeyboardEntry> Keyboards() const = 0;
    virtual int CurrentModel() const = 0;
    // The profiles of the current model, in list order.
    virtual std::vector<ProfileEntry> Profiles() const = 0;
    // The active profile's system options (the knob's only on a model with a knob).
    virtual std::vector<OptionEntry> Options() const = 0;
    // The active mode of a zone of the active profile; empty when it cannot be read.
    virtual std::optional<int> ActiveLightMode(int zone) const = 0;

    // Makes a connected keyboard the current one, as a click in the device list does.
    virtual ControlResult SelectKeyboard(int model) = 0;
    // Profile operations on the current model; the active one is sent to the keyboard.
    virtual ControlResult SelectProfile(int id) = 0;
    virtual ControlResult AddProfile(const std::string& name) = 0;
    virtual ControlResult RenameProfile(int id, const std::string& name) = 0;
    virtual ControlResult DeleteProfile(int id) = 0;
    // `path` is absolute and checked by the caller (CheckImportPath / CheckExportPath).
    virtual ControlResult ImportProfile(const std::string& path) = 0;
    virtual ControlResult ExportProfile(int id, const std::string& path) = 0;
    // The mode of a zone of the active profile, with the given parameters; refused without an
    // online keyboard, for a zone the keyboard does not have and for values past its maxima.
    virtual ControlResult SetLight(const LightChange& change) = 0;
    // `stored` as ParseOptionValue gives it.
    virtual ControlResult SetOption(const SystemOption& option, int stored) = 0;
    virtual void ShowWindow() = 0;
    virtual void Quit() = 0;

    // Called (on the UI thread) after anything the getters return may have changed.
    virtual void SetChangeListener(std::function<void()> listener) = 0;
};

} // namespace kivo::cli
