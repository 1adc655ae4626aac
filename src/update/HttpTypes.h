#pragma once

#include <cstdint>

namespace kivo::update {

// How an update transfer ended, and what it may take. Shared by the download helper (which
// does the HTTP work) and the program that starts it, so neither needs the other's code.

enum class HttpError {
    None,
    NoHandle,   // libcurl could not make a handle
    UnsafeUrl,  // not https, and not http to a loopback address
    Connect,    // the name did not resolve or nobody accepted the connection
    TimedOut,   // connect time-out, or the server went (nearly) silent for too long
    Status,     // not a 2xx answer (404, 500, a redirect to a refused place ...)
    TooLarge,   // the body is (or says it is) above the cap
    Incomplete, // the connection ended before the announced length
    Write,      // the file could not be written or put in place
    Cancelled,  // the owner gave up on it
    Network,    // any other transfer failure
    Helper,     // the download helper is missing, died, or answered something unreadable
};
// The last value, for code that reads an HttpError back from a number.
inline constexpr HttpError kLastHttpError = HttpError::Helper;

const char* HttpErrorName(HttpError error);

struct HttpLimits {
    std::int64_t maxBytes = 1024;
    long connectTimeoutMs = 10'000;
    // Abandoned when fewer than lowSpeedBytes arrive per second for lowSpeedSeconds in a row (a
    // server that accepts and never answers ends here).
    long lowSpeedBytes = 1;
    long lowSpeedSeconds = 15;
    long totalTimeoutMs = 0; // 0: none (large files on slow lines)
};

} // namespace kivo::update
