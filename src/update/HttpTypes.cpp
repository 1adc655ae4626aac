/*
 * Maps each HttpError to a fixed text; the results point to string literals, so they stay valid
 * and are not freed.
 */
#include "update/HttpTypes.h"

namespace kivo::update {

const char* HttpErrorName(HttpError error) {
    switch (error) {
    case HttpError::None:
        return "none";
    case HttpError::NoHandle:
        return "no handle";
    case HttpError::UnsafeUrl:
        return "refused address";
    case HttpError::Connect:
        return "cannot connect";
    case HttpError::TimedOut:
        return "timed out";
    case HttpError::Status:
        return "HTTP status";
    case HttpError::TooLarge:
        return "too large";
    case HttpError::Incomplete:
        return "cut short";
    case HttpError::Write:
        return "write failed";
    case HttpError::Cancelled:
        return "cancelled";
    case HttpError::Network:
        return "network error";
    case HttpError::Helper:
        return "download helper failed";
    }
    // Reached only by a value that is no enumerator, such as a stray number cast to HttpError.
    return "?";
}

} // namespace kivo::update
