#pragma once

// What the per-application profiles need of the keyboard session: the current model's rules,
// the profile in use, whether a stream or an upload runs, and the profile selection a click on
// a profile tab makes.

#include "core/AppProfileRules.h"

namespace kivo {

class ProfileSwitchTarget {
public:
    virtual ~ProfileSwitchTarget() = default;
    // The rules of the model in use, as stored now. Service thread.
    virtual AppProfileRules Rules() = 0;
    // The profile in use. Any thread.
    virtual int CurrentProfile() const = 0;
    // A stream to the keyboard or a screen upload runs: a switch waits for its end. Any thread.
    virtual bool Busy() const = 0;
    // Selects `profile` exactly as a click on its profile tab does (the same writes, the same
    // notifications). Service thread; must not wait for the UI thread.
    virtual void SelectProfile(int profile) = 0;
};

} // namespace kivo
