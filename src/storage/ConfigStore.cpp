/*
 * Converts settings between int and decimal text and forwards reads and writes to one KeyboardDB,
 * which does the locking and the SQL. The integer calls are the text calls with a conversion on
 * the way in or out, so both forms work on the same rows.
 */
#include "storage/ConfigStore.h"

#include "storage/KeyboardDB.h"

#include <cctype>
#include <climits>

namespace kivo {

int ConfigValueToInt(std::string_view text) {
    size_t i = 0;
    // std::isspace is undefined for negative char values, so bytes above 127 are cast first.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // The bound is one past INT_MAX because INT_MIN has the magnitude 2147483648. Stopping
        // here also keeps a long run of digits from overflowing long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            break; // clamps below; no need to read further
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string ConfigValueFromInt(int value) {
    return std::to_string(value);
}

ConfigStore::ConfigStore(KeyboardDB& db) : db_(db) {}

ConfigStore::ConfigStore() : db_(KeyboardDB::Instance()) {}

bool ConfigStore::SetConfigValue(int profile, const std::string& key, const std::string& value) {
    return db_.SetConfigValue(profile, key, value);
}

bool ConfigStore::GetConfigValue(int profile, const std::string& key, std::string& value) {
    return db_.GetConfigValue(profile, key, value);
}

bool ConfigStore::InsertDefaultConfig(int profile) {
    return db_.InsertDefaultConfig(profile);
}

bool ConfigStore::SetInt(int profile, const std::string& key, int value) {
    return db_.SetConfigValue(profile, key, ConfigValueFromInt(value));
}

bool ConfigStore::GetInt(int profile, const std::string& key, int& value) {
    std::string text;
    const bool found = db_.GetConfigValue(profile, key, text);
    value = found ? ConfigValueToInt(text) : 0;
    return found;
}

} // namespace kivo
