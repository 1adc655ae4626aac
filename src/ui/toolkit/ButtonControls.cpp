// Buttons, switches, check boxes, radio buttons and colour swatches.

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Draws text in its own font and colour. The painter is saved and restored around it, so the font
// and pen do not leak into whatever the caller draws next. Empty text or a rectangle without width
// draws nothing.
void DrawText(QPainter& p, const QRect& r, const std::string& text, const std::string& face, int size,
              bool bold, int alignment, const QColor& color, bool underline = false) {
    if (text.empty() || r.width() <= 0)
        return;
    p.save();
    QFont font = MakeFont(face, size, bold);
    font.setUnderline(underline);
    p.setFont(font);
    p.setPen(color);
    QString s = ToQ(text);
    // Single-line text that is too wide is cut with an ellipsis at the right. Wrapped text is left
    // whole, because eliding to one line's width would drop the words meant for the following
    // lines.
    if (!(alignment & kAlignWrap))
        s = p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
    p.drawText(r, QtAlignment(alignment), s);
    p.restore();
}

// Fill of a built-in push button in its state.
QColor ButtonFill(const QColor& base, const PaintInfo& info) {
    if (!info.enabled)
        return theme::Surface();
    // The pressed shade needs the pointer to be over the button as well: dragging off while
    // holding the mouse button brings back the base colour.
    if (info.pressed && info.hover)
        return base.darker(125);
    if (info.hover)
        return base.lighter(118);
    return base;
}

// Caps a corner radius at half the height, so the corners of a low control do not overlap: a
// wanted 8 on a 12 pixel high rectangle becomes 6.
qreal RadiusFor(const Rect& r, qreal wanted) {
    return std::min<qreal>(wanted, r.Height() / 2.0);
}

// Searches without regard to case by lowering a copy of the name. The word itself is not lowered,
// so it must be passed in lower case.
bool HasWord(const std::string& name, const char* word) {
    std::string lower = name;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return lower.find(word) != std::string::npos;
}

} // namespace

// Exclusive groups: checking one unchecks the others of the same group in the dialog. The
// dialog's group lock makes two concurrent checks end with exactly one checked.
struct GroupAccess {
    // Changes one control without looking at its group. The control's lock is released before
    // StateChanged, so that call does not run under it, and an unchanged value returns early
    // without a state change.
    template <class T> static void SetOwn(T& control, bool checked) {
        {
            auto lock = control.Lock();
            if (control.checked_ == checked)
                return;
            control.checked_ = checked;
        }
        control.StateChanged();
    }

    // Unchecking, or a control with no group or no dialog, affects this control alone. A group can
    // therefore end with nothing checked, but only through an explicit uncheck.
    template <class T> static void Check(T& self, bool checked) {
        MDialog* dialog = self.GetDialog();
        const std::string group = self.GetGroup();
        if (!checked || group.empty() || !dialog) {
            SetOwn(self, checked);
            return;
        }
        // Taken before the controls' own locks, which GetGroup and SetOwn take one at a time
        // inside the loop. Keep that order: code that holds a control's lock and then checks a
        // group member could deadlock.
        std::lock_guard lock(Access::GroupMutex(*dialog));
        // Only controls of type T count as members, so a radio button and a colour button with the
        // same group name do not uncheck each other.
        for (MControl* control : dialog->GetControls()) {
            auto* other = dynamic_cast<T*>(control);
            if (other && other != &self && other->GetGroup() == group)
                SetOwn(*other, false);
        }
        // Comes after the others are cleared, so a reader on another thread may briefly see none
        // checked but does not see two because of this call.
        SetOwn(self, true);
    }
};

// ---- MButton ----------------------------------------------------------------------------------------

MButton::MButton() {
    SetAlignment(kAlignCenter | kAlignVCenter);
}

// Uses the skin strip when it loads and otherwise draws a panel in theme colours, with the title
// on top in both cases. The image name and state count are fetched through getters before drawing.
void MButton::Paint(QPainter& painter, const PaintInfo& info) {
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QRect r = ToQRect(info.rect);
    const QPixmap strip = LoadSkin(image);
    const bool highlighted = IsHighlighted();
    if (!strip.isNull()) {
        // A highlighted button uses the frame for hovered and pressed wherever the pointer is; its
        // enabled state still counts.
        const int frame = highlighted ? ButtonFrame(states, info.enabled, true, true)
                                      : ButtonFrame(states, info.enabled, info.hover, info.pressed);
        DrawPicture(painter, r, SkinFrame(strip, states, frame), 3, 8);
        DrawTitle(painter, info.rect);
        return;
    }
    const QColor base = highlighted ? theme::Accent() : FillColor(GetBkColor(), theme::Raised());
    DrawPanel(painter, r, ButtonFill(base, info), RadiusFor(info.rect, 8),
              highlighted ? QColor() : theme::Border());
    const Color white = Rgb(0xFF, 0xFF, 0xFF);
    DrawTitle(painter, Rect{info.rect.left + 6, info.rect.top, info.rect.right - 6, info.rect.bottom},
              highlighted ? white : 0);
}

void MButton::OnClicked(Point) {
    Notify(kNotifyClick);
}

void MButton3::SetCheck(bool checked) {
    Store(checked_, checked);
}

bool MButton3::GetCheck() const {
    return Load(checked_);
}

void MButton3::OnClicked(Point) {
    const bool now = Change([&] { return checked_ = !checked_; });
    Notify(kNotifyClick, now ? 1 : 0);
}

// ---- CImageButton --------------------------------------------------------------------------------------

CImageButton::CImageButton() {
    SetAlignment(kAlignCenter | kAlignVCenter);
}

// Three cases: a loaded strip is stretched over the whole rectangle, a name whose picture does not
// load is drawn as an icon chosen by that name, and an empty name leaves just the title.
void CImageButton::Paint(QPainter& painter, const PaintInfo& info) {
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QRect r = ToQRect(info.rect);
    const QPixmap strip = LoadSkin(image);
    if (!strip.isNull()) {
        painter.drawPixmap(
            r, SkinFrame(strip, states, ButtonFrame(states, info.enabled, info.hover, info.pressed)));
    } else if (!image.empty()) {
        // The fallback button has no background until an enabled button is hovered. File names
        // containing "close", such as "main_sysbtn_close.png", get a red one.
        if (info.hover && info.enabled) {
            QColor fill = HasWord(image, "close") ? QColor(0xE5, 0x48, 0x4D) : theme::RaisedHover();
            if (info.pressed)
                fill = fill.darker(120);
            DrawPanel(painter, r, fill, RadiusFor(info.rect, 8));
        }
        const QColor ink = !info.enabled ? theme::TextDim() : info.hover ? QColor(Qt::white) : theme::Text();
        // The margin is a fifth of the shorter side, but at least 3 pixels: a 28 x 28 button gives
        // 28 / 5 = 5 and so an 18 x 18 icon.
        const int inset = std::max(3, std::min(r.width(), r.height()) / 5);
        DrawIcon(painter, QRectF(r).adjusted(inset, inset, -inset, -inset), image, ink);
    }
    DrawTitle(painter, info.rect);
}

void CImageButton::OnClicked(Point) {
    Notify(kNotifyClick);
}

// ---- CIconButton -----------------------------------------------------------------------------------------

CIconButton::CIconButton() {
    SetAlignment(kAlignLeft | kAlignVCenter);
}

void CIconButton::SetIcon(const std::string& skinFile) {
    Store(icon_, skinFile);
}

std::string CIconButton::GetIcon() const {
    return Load(icon_);
}

void CIconButton::Paint(QPainter& painter, const PaintInfo& info) {
    const QRect r = ToQRect(info.rect);
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QPixmap strip = LoadSkin(image);
    if (!strip.isNull())
        DrawPicture(painter, r,
                    SkinFrame(strip, states, ButtonFrame(states, info.enabled, info.hover, info.pressed)), 3,
                    8);
    else
        DrawPanel(painter, r, ButtonFill(FillColor(GetBkColor(), theme::Raised()), info),
                  RadiusFor(info.rect, 8), theme::Border());

    const std::string icon = GetIcon();
    // The icon keeps 6 pixels free above and below and grows to 24 at most: a height of 30 gives
    // 18, and 36 or more gives 24. At 12 or less the side is 0, no icon is drawn and the text
    // starts at the left margin.
    const int side = std::max(0, std::min(24, r.height() - 12));
    int textLeft = info.rect.left + 12;
    if (!icon.empty() && side > 0) {
        const QRect box(r.left() + 12, r.top() + (r.height() - side) / 2, side, side);
        const QPixmap pic = LoadSkin(icon);
        if (!pic.isNull())
            painter.drawPixmap(box, pic);
        else
            DrawIcon(painter, box, icon, info.enabled ? theme::Text() : theme::TextDim());
        // QRect::right() is the last pixel inside the box, so adding 9 leaves a gap of 8. With the
        // button at x = 0 and a 24 pixel icon, the box covers 12 to 35 and the text starts at 44.
        textLeft = box.right() + 9;
    }
    DrawTitle(painter, Rect{textLeft, info.rect.top, info.rect.right - 8, info.rect.bottom});
}

void CIconButton::OnClicked(Point) {
    Notify(kNotifyClick);
}

// ---- CTextButton
// -------------------------------------------------------------------------------------------

void CTextButton::SetColors(Color normal, Color hover, Color pressed, Color disabled) {
    Change([&] {
        colors_[0] = normal;
        colors_[1] = hover;
        colors_[2] = pressed;
        colors_[3] = disabled;
    });
}

void CTextButton::Paint(QPainter& painter, const PaintInfo& info) {
    Color colors[4];
    {
        // Copies all four colours under one lock, so a concurrent SetColors cannot leave this
        // paint with a mix of old and new values.
        auto lock = Lock();
        std::copy(std::begin(colors_), std::end(colors_), colors);
    }
    const TextStyle style = GetTextStyle();
    // Indexes colors_ in the order SetColors stores it: 0 normal, 1 hover, 2 pressed, 3 disabled.
    // Disabled wins over the rest, and a press counts only while the pointer is over the text.
    const int state = !info.enabled ? 3 : (info.pressed && info.hover) ? 2 : info.hover ? 1 : 0;
    // A text colour set on the control replaces the accent in the normal state only; the other
    // three defaults come from the theme.
    const QColor defaults[4] = {style.color ? InkColor(style.color, theme::Accent()) : theme::Accent(),
                                theme::AccentHover(), theme::Accent().darker(120), theme::TextDim()};
    const QColor color = InkColor(colors[state], defaults[state]);
    DrawText(painter, ToQRect(info.rect), style.title, style.face, style.size, style.bold, style.alignment,
             color, info.hover && info.enabled);
}

void CTextButton::OnClicked(Point) {
    Notify(kNotifyClick);
}

// ---- CHelpButton
// -------------------------------------------------------------------------------------------

void CHelpButton::Paint(QPainter& painter, const PaintInfo& info) {
    const QColor ink = info.hover ? theme::Accent() : theme::TextDim();
    // The icon is kept square by the shorter side and centred: in a 40 x 20 rectangle it is 20 x
    // 20 and starts 10 pixels in.
    const int side = std::min(info.rect.Width(), info.rect.Height());
    QRectF box(0, 0, side, side);
    box.moveCenter(ToQRectF(info.rect).center());
    DrawIcon(painter, box, "help", ink);
}

void CHelpButton::OnClicked(Point) {
    Notify(kNotifyClick);
}

// ---- CSwitchButton
// -----------------------------------------------------------------------------------------

void CSwitchButton::SetImages(const std::string& onFile, const std::string& offFile) {
    Change([&] {
        onImage_ = onFile;
        offImage_ = offFile;
    });
}

// Accepts "on.png|off.png" and splits at the first bar, so any further bar stays in the second
// name. Without a bar the whole text names the on picture.
void CSwitchButton::SetCreateText(const std::string& text) {
    const auto bar = text.find('|');
    if (bar == std::string::npos)
        SetImages(text, {});
    else
        SetImages(text.substr(0, bar), text.substr(bar + 1));
}

void CSwitchButton::SetCheck(bool on) {
    Store(on_, on);
}

bool CSwitchButton::GetCheck() const {
    return Load(on_);
}

void CSwitchButton::Paint(QPainter& painter, const PaintInfo& info) {
    std::string image;
    bool on;
    Read([&] {
        on = on_;
        image = on ? onImage_ : offImage_;
    });
    const QRect r = ToQRect(info.rect);
    const QPixmap picture = LoadSkin(image);
    if (!picture.isNull()) {
        painter.drawPixmap(r, picture);
        return;
    }
    // A pill with a round knob; the knob sits right when on.
    const qreal h = std::min<qreal>(r.height(), r.width() / 1.6);
    QRectF track(0, 0, std::min<qreal>(r.width(), h * 2), h);
    track.moveCenter(QRectF(r).center());
    QColor fill = on ? theme::Accent() : theme::Border();
    if (!info.enabled)
        fill = theme::Surface();
    else if (info.hover)
        fill = fill.lighter(115);
    DrawPanel(painter, track, fill, h / 2);
    const qreal knob = h - 4;
    const QRectF knobBox(on ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(info.enabled ? QColor(Qt::white) : theme::TextDim());
    painter.drawEllipse(knobBox);
    painter.restore();
}

void CSwitchButton::OnClicked(Point) {
    const bool now = Change([&] { return on_ = !on_; });
    Notify(kNotifyClick, now ? 1 : 0);
}

// ---- CCheckButton
// ------------------------------------------------------------------------------------------

void CCheckButton::SetCheck(bool checked) {
    Store(checked_, checked);
}

bool CCheckButton::GetCheck() const {
    return Load(checked_);
}

namespace {

// The square shared by check boxes and radio buttons, at most 18 pixels and centred vertically. A
// 40 high control puts an 18 pixel box 11 below its top; a 16 high one shrinks it to 14, and the
// outer max keeps the side from going negative.
QRect IndicatorBox(const Rect& r) {
    const int side = std::max(0, std::min(18, r.Height() - 2));
    return QRect(r.left + 1, r.top + (r.Height() - side) / 2, side, side);
}

} // namespace

void CCheckButton::Paint(QPainter& painter, const PaintInfo& info) {
    const bool checked = GetCheck();
    const QRect box = IndicatorBox(info.rect);
    const QPixmap strip = LoadSkin(GetImage());
    if (!strip.isNull()) {
        const int states = GetImageStates();
        painter.drawPixmap(
            box,
            SkinFrame(strip, states, ToggleFrame(states, checked, info.enabled, info.hover, info.pressed)));
    } else {
        const QColor fill = checked ? (info.enabled ? theme::Accent() : theme::Border()) : theme::Surface();
        DrawPanel(painter, box, info.hover && !checked ? theme::RaisedHover() : fill, 4,
                  checked ? QColor() : theme::Border());
        if (checked) {
            painter.save();
            painter.setPen(QPen(Qt::white, std::max(1.5, box.width() / 8.0), Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            const QRectF b = QRectF(box).adjusted(box.width() * 0.22, box.height() * 0.25,
                                                  -box.width() * 0.22, -box.height() * 0.25);
            painter.drawPolyline(QPolygonF({QPointF(b.left(), b.center().y()),
                                            QPointF(b.left() + b.width() * 0.38, b.bottom()), b.topRight()}));
            painter.restore();
        }
    }
    DrawTitle(painter, Rect{box.right() + 9, info.rect.top, info.rect.right, info.rect.bottom});
    if (info.focused)
        DrawFocusRing(painter, ToQRectF(info.rect), 4);
}

void CCheckButton::OnClicked(Point) {
    const bool now = Change([&] { return checked_ = !checked_; });
    Notify(kNotifyClick, now ? 1 : 0);
}

// ---- CRadioButton
// ------------------------------------------------------------------------------------------

void CRadioButton::SetGroup(const std::string& group) {
    Store(group_, group);
}

std::string CRadioButton::GetGroup() const {
    return Load(group_);
}

void CRadioButton::SetCheck(bool checked) {
    GroupAccess::Check(*this, checked);
}

bool CRadioButton::GetCheck() const {
    return Load(checked_);
}

void CRadioButton::Paint(QPainter& painter, const PaintInfo& info) {
    const bool checked = GetCheck();
    const std::string image = GetImage();
    const int states = GetImageStates();
    // An image without a title means the picture is the whole button and fills the rectangle. In
    // every other case a small indicator is drawn with the title beside it.
    const bool pictureOnly = !image.empty() && GetTitle().empty();
    const QPixmap strip = LoadSkin(image);
    const int frame = ToggleFrame(states, checked, info.enabled, info.hover, info.pressed);

    if (pictureOnly) {
        const QRect r = ToQRect(info.rect);
        if (!strip.isNull()) {
            painter.drawPixmap(r, SkinFrame(strip, states, frame));
            return;
        }
        // A picture button drawn as a toggle tile with the icon its file names.
        QColor fill = checked ? theme::Accent() : theme::Raised();
        if (info.hover && info.enabled)
            fill = fill.lighter(115);
        DrawPanel(painter, r, info.enabled ? fill : theme::Surface(), RadiusFor(info.rect, 8),
                  checked ? QColor() : theme::Border());
        // A quarter of the shorter side is left free around the icon, at least 3 pixels: a 32 x 32
        // tile has a margin of 8 and a 16 x 16 icon.
        const int inset = std::max(3, std::min(r.width(), r.height()) / 4);
        DrawIcon(painter, QRectF(r).adjusted(inset, inset, -inset, -inset), image,
                 checked ? QColor(Qt::white) : theme::Text());
        return;
    }

    const QRect box = IndicatorBox(info.rect);
    if (!strip.isNull()) {
        painter.drawPixmap(box, SkinFrame(strip, states, frame));
    } else {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QColor ring = checked ? theme::Accent() : info.hover ? theme::TextDim() : theme::Border();
        painter.setPen(QPen(info.enabled ? ring : theme::Border(), 1.6));
        painter.setBrush(theme::Surface());
        // The ring is pulled in by 1 pixel because half of the 1.6 wide pen falls outside the
        // ellipse and would otherwise cross the edge of the box.
        painter.drawEllipse(QRectF(box).adjusted(1, 1, -1, -1));
        if (checked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(info.enabled ? theme::Accent() : theme::TextDim());
            // The dot's margin scales with the box: 18 * 0.28 is about 5, which leaves a dot
            // roughly 8 across.
            const qreal d = box.width() * 0.28;
            painter.drawEllipse(QRectF(box).adjusted(d, d, -d, -d));
        }
        painter.restore();
    }
    DrawTitle(painter, Rect{box.right() + 9, info.rect.top, info.rect.right, info.rect.bottom});
}

// A click never unchecks a radio button. Clicking one that is already checked changes no state but
// still sends the notification, so handlers must accept repeats.
void CRadioButton::OnClicked(Point) {
    SetCheck(true);
    Notify(kNotifyClick, 1);
}

// ---- CColorButton
// ------------------------------------------------------------------------------------------

void CColorButton::SetColor(Color color) {
    Store(color_, color);
}

Color CColorButton::GetColor() const {
    return Load(color_);
}

void CColorButton::SetGroup(const std::string& group) {
    Store(group_, group);
}

std::string CColorButton::GetGroup() const {
    return Load(group_);
}

void CColorButton::SetCheck(bool checked) {
    // Same exclusive-group path as the radio buttons, but T is CColorButton here, so just the
    // swatches of the group are cleared.
    GroupAccess::Check(*this, checked);
}

bool CColorButton::GetCheck() const {
    return Load(checked_);
}

void CColorButton::Paint(QPainter& painter, const PaintInfo& info) {
    const bool checked = GetCheck();
    const QRectF r = ToQRectF(info.rect);
    const qreal inset = checked ? 4 : (info.hover ? 1.5 : 2.5);
    const qreal radius = std::min<qreal>(8, r.height() / 2);
    // The swatch shows the real colour: no theme adaptation here.
    DrawPanel(painter, r.adjusted(inset, inset, -inset, -inset), ToQColor(GetColor()), radius - inset / 2,
              QColor(255, 255, 255, 40));
    if (checked) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(theme::Text(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
        painter.restore();
    }
    if (info.focused)
        DrawFocusRing(painter, r, radius);
}

void CColorButton::OnClicked(Point) {
    // The check comes first, so a click handler already finds this swatch checked and the others
    // of its group cleared. The notification carries the swatch's colour instead of a checked
    // flag.
    SetCheck(true);
    Notify(kNotifyClick, GetColor());
}

} // namespace kivo
