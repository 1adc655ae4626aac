#pragma once

#include "platform/HidBackend.h"

#include <memory>
#include <string>

namespace kivo {

// A backend that writes every report to a log file for users' bug reports, one line each:
// milliseconds since the log began, direction ("W" written, "R" read), the device path and the
// bytes in hex. Opens and enumerations get a line too. Returns `inner` wrapped, or nullptr when
// the file cannot be created (then `error` says why). Any thread; lines never interleave.
std::shared_ptr<HidBackend> WithWireLog(std::shared_ptr<HidBackend> inner, const std::string& path,
                                        std::string* error);

} // namespace kivo
