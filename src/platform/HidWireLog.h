#pragma once

#include "platform/HidBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

// What the log writes of the live streams (music and matrix frames, many reports a second).
struct WireLogOptions {
    // Every stream report gets its line too; else one summary line per device and second of
    // stream ("S", the command and how many reports went each way), so the file stays small.
    bool fullTrace = false;
    std::vector<uint8_t> streamCommands{0x2E, 0x3C};
};

// A backend that writes every report to a log file for users' bug reports, one line each:
// milliseconds since the log began, direction ("W" written, "R" read), the device path and the
// bytes in hex. Opens and enumerations get a line too. Returns `inner` wrapped, or nullptr when
// the file cannot be created (then `error` says why). Any thread; lines never interleave.
std::shared_ptr<HidBackend> WithWireLog(std::shared_ptr<HidBackend> inner, const std::string& path,
                                        std::string* error, WireLogOptions options = {});

} // namespace kivo
