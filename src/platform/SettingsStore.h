#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace kivo {

// The program's own settings, shared by all models and profiles: a small "name=value" text
// file at $XDG_CONFIG_HOME/<product>/settings.ini. The file plays the part of an application
// key: it can be missing (never written), present, or present but unreadable.
//
// Values are text of any length; line breaks and backslashes are escaped in the file.
// Every function may be called from any thread; one process-wide lock serialises file access.

std::filesystem::path SettingsFilePath();

// Called the first time (after each SetSettingsProblemListener) a present settings file
// cannot be read or written, or cannot be created: the user must hear of it, since every
// value then reads as its default and no change is kept. Runs on the thread that met the
// problem, under the store's lock: it must only hand the news on. Empty: nobody listens.
void SetSettingsProblemListener(std::function<void()> listener);

// Integer value of `name`. A missing file is created (empty) and 0 returned; an absent or
// non-numeric value reads as 0.
int ReadSettingInt(const std::string& name);

// Text value of `name`. A missing file is created (empty) and "" returned; an absent value
// reads as "".
std::string ReadSettingText(const std::string& name);

// Stores `text` under `name` when the file exists and can be written; does nothing otherwise
// (it never creates the file). Returns whether the value was stored.
bool WriteSettingText(const std::string& name, const std::string& text);

// "LCID" as ReadSettingInt does, except that the result is 2052 when the file exists but
// cannot be read, or when creating the missing file fails.
int ReadLanguageId();
bool WriteLanguageId(int id);

// "DeviceType". The value last given to WriteDeviceType in this process (for the same settings
// file) wins over the file, whether or not the file could keep it: a read-only, unreadable or
// missing file never undoes the user's choice during a session. Otherwise the file's value;
// 0 when the file or the value is absent. Never creates the file. WriteDeviceType returns
// whether the file kept the value (a failure is told through the problem listener).
int ReadDeviceType();
bool WriteDeviceType(int typeCode);

// Removes `name` when the file exists (used by "reset all settings").
bool DeleteSetting(const std::string& name);

// Parsing and formatting of the file, exposed for tests.
std::map<std::string, std::string> ParseSettings(const std::string& text);
std::string FormatSettings(const std::map<std::string, std::string>& values);
// Leading decimal integer of `text` (optional sign), 0 when there is none.
int ParseLeadingInt(const std::string& text);

} // namespace kivo
