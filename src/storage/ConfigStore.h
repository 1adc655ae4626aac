#pragma once

// Per-profile settings of the keyboard model in use: decimal text under fixed keys in the
// model's database (t_config_data). A profile's 34 rows are inserted when the profile is
// created; only keys that have a row can be stored.

#include <array>
#include <string>
#include <string_view>

namespace kivo {

class KeyboardDB;

namespace config_key {
inline constexpr char kVersion[] = "version";
inline constexpr char kKeyboardLayout[] = "keyboard_layout";
inline constexpr char kFnLayer[] = "fn_layer";
inline constexpr char kFnSwitch[] = "fn_switch";
inline constexpr char kLightMode[] = "lightmode";
inline constexpr char kNimbusMode[] = "nimbus_mode";
inline constexpr char kMatrixLightMode[] = "matrixlight_mode";
inline constexpr char kMatrixLightPresetMode[] = "matrixlight_preset_mode";
inline constexpr char kMatrixLightAmplitude[] = "matrixlight_amplitude";
inline constexpr char kEnableLight[] = "enable_light";
inline constexpr char kEnableCustomLight[] = "enable_customlight";
inline constexpr char kUserLight[] = "userlight";
inline constexpr char kCustomLight[] = "customlight";
inline constexpr char kCustomLightRun[] = "customlight_run";
inline constexpr char kCustomLightOpen[] = "customlight_open";
inline constexpr char kMacMode[] = "mac_mode";
inline constexpr char kEncoderMode[] = "encoder_mode";
inline constexpr char kWasdMode[] = "wasd_mode";
inline constexpr char kGameMode[] = "game_mode";
inline constexpr char kLockAltTab[] = "lock_alttab";
inline constexpr char kLockAltF4[] = "lock_altf4";
inline constexpr char kLockWin[] = "lock_win";
inline constexpr char kSleepTime[] = "sleep_time";
inline constexpr char kKeyResponse[] = "key_keyresponse";
inline constexpr char kDefaultColor1[] = "default_color1";
inline constexpr char kDefaultColor2[] = "default_color2";
inline constexpr char kDefaultColor3[] = "default_color3";
inline constexpr char kDefaultColor4[] = "default_color4";
inline constexpr char kDefaultColor5[] = "default_color5";
inline constexpr char kDefaultColor6[] = "default_color6";
inline constexpr char kDefaultColor7[] = "default_color7";
inline constexpr char kDefaultColor8[] = "default_color8";
inline constexpr char kReportRate[] = "reporte_rate"; // spelled as stored in existing files
inline constexpr char kEnableMatrixScreen[] = "enable_matrixscreen";
// "1" while the keyboard may not hold this profile yet: it became the active one and has not
// been written to the keyboard whole since (an unplug, a sleeping receiver or a crash cut the
// write short, or no keyboard was there).
inline constexpr char kApplyPending[] = "apply_pending";
} // namespace config_key

struct ConfigDefault {
    std::string_view key;
    std::string_view value;
};

// The rows every new profile gets, in insertion order. The colours are 0x00BBGGRR values as
// decimal text.
inline constexpr std::array<ConfigDefault, 35> kDefaultConfig = {{
    {config_key::kVersion, "1.0.1"},
    {config_key::kKeyboardLayout, "1"},
    {config_key::kFnLayer, "0"},
    {config_key::kFnSwitch, "0"},
    {config_key::kLightMode, "1"},
    {config_key::kNimbusMode, "1"},
    {config_key::kMatrixLightMode, "1"},
    {config_key::kMatrixLightPresetMode, "1"},
    {config_key::kMatrixLightAmplitude, "50"},
    {config_key::kEnableLight, "1"},
    {config_key::kEnableCustomLight, "1"},
    {config_key::kUserLight, "0"},
    {config_key::kCustomLight, "0"},
    {config_key::kCustomLightRun, "0"},
    {config_key::kCustomLightOpen, "1"},
    {config_key::kMacMode, "0"},
    {config_key::kEncoderMode, "0"},
    {config_key::kWasdMode, "0"},
    {config_key::kGameMode, "0"},
    {config_key::kLockAltTab, "0"},
    {config_key::kLockAltF4, "0"},
    {config_key::kLockWin, "0"},
    {config_key::kSleepTime, "2"},
    {config_key::kKeyResponse, "2"},
    {config_key::kDefaultColor1, "8331093"},
    {config_key::kDefaultColor2, "4114939"},
    {config_key::kDefaultColor3, "65280"},
    {config_key::kDefaultColor4, "16776960"},
    {config_key::kDefaultColor5, "255"},
    {config_key::kDefaultColor6, "14237951"},
    {config_key::kDefaultColor7, "14237951"},
    {config_key::kDefaultColor8, "16777215"},
    {config_key::kReportRate, "4"},
    // Written by the matrix page's switch; without its row every write would be dropped.
    {config_key::kEnableMatrixScreen, "1"},
    {config_key::kApplyPending, "0"},
}};

// Plain decimal conversion of a stored value: leading blanks, an optional sign and the digits
// that follow ("12ab" is 12); text that is not a number reads as 0. Out-of-range numbers clamp
// to the int range.
int ConfigValueToInt(std::string_view text);
// The stored form of an integer ("%d").
std::string ConfigValueFromInt(int value);

// The per-profile settings of the model whose database KeyboardDB has open. Holds no state of
// its own; every call is one KeyboardDB operation, so any thread may call it.
class ConfigStore {
public:
    explicit ConfigStore(KeyboardDB& db);
    ConfigStore(); // over KeyboardDB::Instance()

    // Stores `value` for an existing (profile, key) row. False when the key has no row
    // (nothing is stored) or the database fails.
    bool SetConfigValue(int profile, const std::string& key, const std::string& value);
    // Empties `value`, then reads it; true when the row exists.
    [[nodiscard]] bool GetConfigValue(int profile, const std::string& key, std::string& value);
    // Inserts the profile's default rows (kDefaultConfig), all or nothing.
    bool InsertDefaultConfig(int profile);

    // SetConfigValue with the decimal text of `value`.
    bool SetInt(int profile, const std::string& key, int value);
    // GetConfigValue converted with ConfigValueToInt; `value` is 0 when the row is missing
    // (false) or the text is not a number (true).
    [[nodiscard]] bool GetInt(int profile, const std::string& key, int& value);

private:
    KeyboardDB& db_;
};

} // namespace kivo
