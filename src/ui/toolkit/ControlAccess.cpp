// What each simple control tells a screen reader: its role, name, value and state.
#include "ui/toolkit/Controls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kivo {

namespace {

AccessInfo Named(AccessRole role, std::string name) {
    AccessInfo info;
    info.role = role;
    info.name = std::move(name);
    return info;
}

AccessInfo Checkable(AccessRole role, std::string name, bool checked) {
    AccessInfo info = Named(role, std::move(name));
    info.checkable = true;
    info.checked = checked;
    return info;
}

std::string HexOf(Color colour) {
    const ColorParts c = SplitColor(colour);
    // Room for '#', six hex digits and the terminating null. Red is the low byte of a Color but
    // comes first in the text, so 0x000000FF reads "#FF0000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

} // namespace

// Tests the name, trimmed and in lower case, first for a picture extension and then for a skin
// prefix. A blank name is no file name.
bool LooksLikeFileName(const std::string& name) {
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string text = name.substr(first, name.find_last_not_of(" \t") + 1 - first);
    auto lower = [](std::string s) {
        // The cast matters: tolower is undefined for negative values, which bytes of non-ASCII
        // text have where char is signed.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string low = lower(text);
    // "name.png": a picture's file (the extension after a word character).
    if (const size_t dot = low.rfind('.'); dot != std::string::npos && dot > 0) {
        // Only the last dot and the character before it count: "my photo.v2.PNG" matches, while
        // "Export .png" does not, because a space precedes the dot.
        const unsigned char before = static_cast<unsigned char>(low[dot - 1]);
        const std::string ext = low.substr(dot + 1);
        if ((std::isalnum(before) || before == '_') &&
            (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "bmp" || ext == "svg" ||
             ext == "ico" || ext == "webp"))
            return true;
    }
    // "img_btn_close": a skin picture's name without its extension.
    for (const char* prefix : {"img_", "btn_", "icon_", "main_"}) {
        const std::string p = prefix;
        // Something must follow the prefix, and a space or other punctuation rules the name out:
        // "btn_close" matches, but "btn_" and "main_ menu" do not.
        if (low.size() > p.size() && low.rfind(p, 0) == 0 &&
            std::all_of(low.begin(), low.end(),
                        [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '\\' || c == '/'; }))
            return true;
    }
    return false;
}

// Filters the names of all controls in one place, so a Describe override may return its name
// unchecked. Only the name is dropped; role, value and state stay. ControlAccessible reads
// controls through this method, not through Describe.
AccessInfo MControl::Spoken() const {
    AccessInfo info = Describe();
    if (LooksLikeFileName(info.name))
        info.name.clear();
    return info;
}

// Default for controls without separate items: an empty description whatever the index.
AccessInfo MControl::DescribeAccessItem(int) const {
    return {};
}

Rect MControl::AccessItemRect(int) const {
    return {};
}

AccessInfo MText::Describe() const {
    return Named(AccessRole::Text, AccessName());
}

// Without an image the control is announced as a plain pane, not as a picture.
AccessInfo MPicture::Describe() const {
    return Named(GetImage().empty() ? AccessRole::Pane : AccessRole::Picture, AccessName());
}

AccessInfo MButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

// Keeps the button role but also reports a checked state, unlike MButton.
AccessInfo MButton3::Describe() const {
    return Checkable(AccessRole::Button, AccessName(), GetCheck());
}

// A picture button is named by its given name or tooltip, else the label beside it; never by
// its picture's file, whose name is for the artist, not the user.
AccessInfo CImageButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

AccessInfo CIconButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

AccessInfo CTextButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

// Asks only for the given name, so without one the button is read as "?".
AccessInfo CHelpButton::Describe() const {
    std::string name = GivenAccessName();
    return Named(AccessRole::Button, name.empty() ? "?" : name);
}

AccessInfo CSwitchButton::Describe() const {
    return Checkable(AccessRole::CheckBox, AccessName(), GetCheck());
}

AccessInfo CCheckButton::Describe() const {
    return Checkable(AccessRole::CheckBox, AccessName(), GetCheck());
}

AccessInfo CRadioButton::Describe() const {
    // A picture choice without a caption (a direction arrow) needs a given name.
    return Checkable(AccessRole::RadioButton, AccessName(), GetCheck());
}

// Without a given name the colour itself names the button, as in "Colour #FF0000". In a group it
// is one choice of several, hence a radio button with a check state; alone it is a plain button.
// The value is the hex colour in both cases.
AccessInfo CColorButton::Describe() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = "Colour " + HexOf(GetColor());
    AccessInfo info = GetGroup().empty() ? Named(AccessRole::Button, name)
                                         : Checkable(AccessRole::RadioButton, name, GetCheck());
    info.value = HexOf(GetColor());
    return info;
}

// The value is the text of the selected item. MComboBox and TabCtrlEx start from this result and
// then set their own role.
AccessInfo MListControl::Describe() const {
    AccessInfo info = Named(AccessRole::List, AccessName());
    info.value = GetItemText(GetCurSel());
    return info;
}

AccessInfo MComboBox::Describe() const {
    AccessInfo info = MListControl::Describe();
    info.role = AccessRole::ComboBox;
    // The title stands in while nothing is chosen; it is the name, not the value.
    if (GetCurSel() < 0)
        info.value.clear();
    return info;
}

// An unnamed tab strip takes the selected tab's text as its name, so name and value are then the
// same.
AccessInfo TabCtrlEx::Describe() const {
    AccessInfo info = MListControl::Describe();
    info.role = AccessRole::PageTabList;
    if (info.name.empty())
        info.name = info.value;
    return info;
}

// Starts from the given name alone and falls back to the fixed "Pages"; the current tab's text is
// reported as the value.
AccessInfo MTabCtrl::Describe() const {
    AccessInfo info = Named(AccessRole::PageTabList, GivenAccessName());
    info.value = GetTabText(GetCurTab());
    if (info.name.empty())
        info.name = "Pages";
    return info;
}

// The first non-empty text wins: the given name, then the placeholder, then the label beside the
// field.
std::string MEdit::AccessName() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = Load(placeholder_);
    return name.empty() ? LabelBeside() : name;
}

// The control's title is reported as the value, apart from the name.
AccessInfo MEdit::Describe() const {
    AccessInfo info = Named(AccessRole::Edit, AccessName());
    info.value = GetTitle();
    return info;
}

// The position is reported as a bare decimal number, so 40 reads "40" without a unit.
AccessInfo MSlider::Describe() const {
    AccessInfo info = Named(AccessRole::Slider, AccessName());
    info.value = std::to_string(GetPos());
    return info;
}

AccessInfo MProgress::Describe() const {
    AccessInfo info = Named(AccessRole::Progress, AccessName());
    info.value = std::to_string(GetPos());
    return info;
}

} // namespace kivo
