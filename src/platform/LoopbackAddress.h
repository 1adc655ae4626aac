#pragma once

#include <string>

namespace kivo {

// True when `address` (a listening address as the user wrote it) reaches only this computer:
// 127.0.0.0/8, ::1 or "localhost". Any thread.
[[nodiscard]] bool IsLoopbackAddress(const std::string& address);

} // namespace kivo
