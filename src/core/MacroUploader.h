#pragma once

#include "device/protocol/MacroImageCodec.h"

#include <cstddef>

namespace kivo {

struct AppContext;
class DeviceData;
class DeviceManager;
class DeviceWorker;
class KeyboardDB;

// The image of the stored macros (in the order of the macro list) for a macro area of
// `areaBytes`. Any thread (reads the database under its lock).
protocol::MacroImage StoredMacroImage(KeyboardDB& db, size_t areaBytes);

// Command 11: the stored macros sent to the keyboard's macro area.
//
// Threads: Register on the UI thread before the worker starts; UploadMacros on the worker;
// AreaBytes any thread.
class MacroUploader {
public:
    MacroUploader(DeviceManager& devices, DeviceData& data);

    // Registers command 11 (dropped while the keyboard is offline; the wait dialog closes
    // after it).
    void Register(DeviceWorker& worker);
    // Builds the image for the keyboard's area and sends it. False when nothing was sent (no
    // information read yet, an area too small for the table, or a failed page).
    bool UploadMacros();
    // The keyboard's macro area in bytes (256 per unit of the information block); 0 before the
    // information was read.
    size_t AreaBytes() const;

private:
    DeviceManager& devices_;
    DeviceData& data_;
};

} // namespace kivo
