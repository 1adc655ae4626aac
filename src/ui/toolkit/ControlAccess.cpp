// What each simple control tells a screen reader: its role, name, value and state.
#include "ui/toolkit/Controls.h"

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
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// A picture button without a caption or a given name is named after its picture file
// ("img_btn_close.png" -> "close"), which beats saying nothing at all.
std::string NameFromPicture(const std::string& file) {
    std::string name = file.substr(file.find_last_of("\\/") + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    for (const char* prefix : {"img_btn_", "btn_", "img_", "icon_"})
        if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size()) {
            name.erase(0, std::string(prefix).size());
            break;
        }
    for (char& c : name)
        if (c == '_')
            c = ' ';
    return name;
}

} // namespace

AccessInfo MText::Describe() const {
    return Named(AccessRole::Text, AccessName());
}

AccessInfo MPicture::Describe() const {
    return Named(GetImage().empty() ? AccessRole::Pane : AccessRole::Picture, AccessName());
}

AccessInfo MButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

AccessInfo MButton3::Describe() const {
    return Checkable(AccessRole::Button, AccessName(), GetCheck());
}

AccessInfo CImageButton::Describe() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = NameFromPicture(GetImage());
    if (name.empty())
        name = LabelBeside();
    return Named(AccessRole::Button, name);
}

AccessInfo CIconButton::Describe() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = NameFromPicture(GetIcon());
    if (name.empty())
        name = LabelBeside();
    return Named(AccessRole::Button, name);
}

AccessInfo CTextButton::Describe() const {
    return Named(AccessRole::Button, AccessName());
}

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
    // A picture choice without a caption (a direction arrow) is named after its picture,
    // unless the picture is only the radio mark.
    std::string name;
    const std::string picture = GetImage();
    if (GivenAccessName().empty() && GetTitle().empty() && picture.find("radio") == std::string::npos)
        name = NameFromPicture(picture);
    if (name.empty())
        name = AccessName();
    return Checkable(AccessRole::RadioButton, name, GetCheck());
}

AccessInfo CColorButton::Describe() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = "Colour " + HexOf(GetColor());
    AccessInfo info = GetGroup().empty() ? Named(AccessRole::Button, name)
                                         : Checkable(AccessRole::RadioButton, name, GetCheck());
    info.value = HexOf(GetColor());
    return info;
}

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

AccessInfo TabCtrlEx::Describe() const {
    AccessInfo info = MListControl::Describe();
    info.role = AccessRole::PageTabList;
    if (info.name.empty())
        info.name = info.value;
    return info;
}

AccessInfo MTabCtrl::Describe() const {
    AccessInfo info = Named(AccessRole::PageTabList, GivenAccessName());
    info.value = GetTabText(GetCurTab());
    if (info.name.empty())
        info.name = "Pages";
    return info;
}

std::string MEdit::AccessName() const {
    std::string name = GivenAccessName();
    if (name.empty())
        name = Load(placeholder_);
    return name.empty() ? LabelBeside() : name;
}

AccessInfo MEdit::Describe() const {
    AccessInfo info = Named(AccessRole::Edit, AccessName());
    info.value = GetTitle();
    return info;
}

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
