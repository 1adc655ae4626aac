#pragma once

// One plain value per row of the settings database tables. Field names are the column names;
// text is UTF-8. A new record has every integer 0 and every text empty unless noted.

#include <string>

namespace kivo {

// t_profile_data: one profile of the model. `status` is 1 for the active profile.
struct ProfileRecord {
    int profile = 0;
    std::string name{};
    std::string app{};
    std::string icon_image{};
    std::string bkg_image{};
    int type = 0;
    int status = 0;
    friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;
};

// t_musiclayer_data: the music-lighting settings of a profile. The table's `sel` column is
// written as 0 and not read.
struct MusicLayerRecord {
    int layer_id = 0;
    int profile = 0;
    std::string name{};
    int deviceindex = 0;
    int foremode = 0;
    int fore_amplitude = 0;
    int backmode = 0;
    int backb_right = 0;
    int light_right = 100;
    friend bool operator==(const MusicLayerRecord&, const MusicLayerRecord&) = default;
};

// t_light_data: one light mode of one zone (`type`) of a profile; `status` 1 marks the active
// mode of that (profile, type).
struct LightRecord {
    int light_id = 0;
    int profile = 0;
    std::string name{};
    int type = 0;
    int mode = 0;
    int brightness = 0;
    int speed = 0;
    int direction = 0;
    int colorful = 0;
    int colorindex = 0;
    int color_value = 0;
    int config_func = 0;
    int reserved = 0;
    int status = 0;
    friend bool operator==(const LightRecord&, const LightRecord&) = default;
};

// t_userlightrgb_data: the colour (0x00BBGGRR) of one key in one custom colour slot.
struct UserLightColor {
    int userlightrgb_id = 0;
    int profile = 0;
    int userlight_id = 0;
    int key_code = 0;
    int key_rgb = 0;
    friend bool operator==(const UserLightColor&, const UserLightColor&) = default;
};

// t_key_macro_data: what one key of one Fn layer of a profile does.
struct KeyAssignmentRecord {
    int key_id = 0;
    int profile = 0;
    int fn_layer = 0;
    int key_code = 0;
    int layout_value = 0;
    std::string layout_desc{};
    int macro_type = 0;
    int macro_value = 0;
    int macro_value2 = 0;
    int macro_value3 = 0;
    std::string macro_desc{};
    friend bool operator==(const KeyAssignmentRecord&, const KeyAssignmentRecord&) = default;
};

// t_macro_data: a macro, shared by all profiles.
struct MacroRecord {
    int macro_id = 0;
    std::string name{};
    int play_type = 0;
    int play_times = 0;
    int delay_type = 0;
    int delay_time = 0;
    friend bool operator==(const MacroRecord&, const MacroRecord&) = default;
};

// t_macrorecord: one step of a macro. In the table `desc` sits between `record_index` and
// `value`.
struct MacroStepRecord {
    int record_id = 0;
    int macro_id = 0;
    int type = 0;
    int record_index = 0;
    int value = 0;
    int delay_time = 0;
    std::string desc{};
    friend bool operator==(const MacroStepRecord&, const MacroStepRecord&) = default;
};

// t_ledlayer_data: one animation of the LED screen (always stored with profile 1).
struct LedLayerRecord {
    int led_id = 0;
    int profile = 0;
    int type = 0;
    std::string name{};
    int frame_size = 0;
    std::string file_dir{};
    std::string first_file{};
    friend bool operator==(const LedLayerRecord&, const LedLayerRecord&) = default;
};

// t_ledframe_data: one frame of an LED animation.
struct LedFrameRecord {
    int frame_id = 0;
    int led_id = 0;
    std::string name{};
    int delay_time = 0;
    int frame_index = 0;
    std::string file_name{};
    friend bool operator==(const LedFrameRecord&, const LedFrameRecord&) = default;
};

// t_tftscreen_data: one animation file of the LCD screen (always stored with profile 1).
struct ScreenFileRecord {
    int tft_id = 0;
    int profile = 0;
    int frame_size = 0;
    std::string file_name{};
    friend bool operator==(const ScreenFileRecord&, const ScreenFileRecord&) = default;
};

// One rule of the per-application profiles (t_app_rule_data). An empty `program` is the rule
// for every other program; a model without one leaves the profile as it is for those.
struct AppRuleRecord {
    int rule_id = 0;
    std::string program{};
    int profile = 0;
    friend bool operator==(const AppRuleRecord&, const AppRuleRecord&) = default;
};

} // namespace kivo
