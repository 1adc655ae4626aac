#pragma once

// Reading the compositors' JSON without exceptions: a missing key or one of another type
// reads as empty. Inside the platform folder only.

#include <nlohmann/json.hpp>

#include <string>

namespace kivo::focus {

inline std::string TextOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

inline bool FlagOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A process id (1 .. 2^31-2), or 0.
inline int PidOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return 0;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return 0;
    const long long pid = found->get<long long>();
    return pid > 0 && pid < 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

} // namespace kivo::focus
