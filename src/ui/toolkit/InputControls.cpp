// Drop-down lists, edits, sliders and progress bars.

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kivo {

using namespace toolkit_detail;

// ---- MComboBox -------------------------------------------------------------------------------------

MComboBox::MComboBox() {
    SetAlignment(kAlignLeft | kAlignVCenter);
}

bool MComboBox::SetItemIcon(int index, const std::string& skinFile) {
    return ChangeItem(index, [&](ListItem& item) { item.icon = skinFile; });
}

namespace {

void DrawChevron(QPainter& p, const QRectF& box, const QColor& color, bool up) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = box.center();
    // In a 28×28 box s is 6.16 and dy is 3.08 for a downward arrow: the ends lie 3.08 above the
    // centre and the tip 3.08 below, as y grows downwards. For up, dy changes sign and the shape
    // flips.
    const qreal s = std::min(box.width(), box.height()) * 0.22;
    const qreal dy = up ? -s / 2 : s / 2;
    p.drawPolyline(QPolygonF({c + QPointF(-s, -dy), c + QPointF(0, dy), c + QPointF(s, -dy)}));
    p.restore();
}

} // namespace

void MComboBox::Paint(QPainter& painter, const PaintInfo& info) {
    const QRect r = ToQRect(info.rect);
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QPixmap strip = LoadSkin(image);
    if (!strip.isNull())
        DrawPicture(painter, r,
                    SkinFrame(strip, states, ButtonFrame(states, info.enabled, info.hover, info.pressed)), 3,
                    8);
    else
        DrawPanel(painter, r, info.hover && info.enabled ? theme::RaisedHover() : theme::Raised(),
                  std::min(8, r.height() / 2), theme::Border());

    std::string text, icon;
    {
        auto lock = Lock();
        // With no valid selection both strings stay empty, and the title is drawn further down.
        if (cur_ >= 0 && cur_ < int(items_.size())) {
            text = items_[cur_].text;
            icon = items_[cur_].icon;
        }
    }
    const int arrow = std::min(r.height(), 28);
    DrawChevron(painter, QRectF(r.right() - arrow - 4, r.top(), arrow, r.height()),
                info.enabled ? theme::Text() : theme::TextDim(), false);
    int left = info.rect.left + 12;
    if (const QPixmap pic = LoadSkin(icon); !pic.isNull()) {
        // A 24-pixel-high box gets a 16-pixel icon; from 28 pixels up it is 20. A 20-pixel icon
        // moves the text start from 12 to 12 + 20 + 8 = 40.
        const int side = std::min(20, r.height() - 8);
        painter.drawPixmap(QRect(left, r.top() + (r.height() - side) / 2, side, side), pic);
        left += side + 8;
    }
    const Rect textRect{left, info.rect.top, info.rect.right - arrow - 6, info.rect.bottom};
    if (!text.empty()) {
        const TextStyle style = GetTextStyle();
        painter.save();
        painter.setFont(MakeFont(style.face, style.size, style.bold));
        painter.setPen(info.enabled ? InkColor(style.color, theme::Text()) : theme::TextDim());
        const QRect tr = ToQRect(textRect);
        // Wrapping is taken out so the text stays on one line, and text too long for the space
        // before the arrow ends in an ellipsis.
        painter.drawText(tr, QtAlignment(style.alignment & ~kAlignWrap),
                         painter.fontMetrics().elidedText(ToQ(text), Qt::ElideRight, tr.width()));
        painter.restore();
    } else {
        DrawTitle(painter, textRect, Rgb(0x8C, 0x95, 0xA6)); // the title stands in, greyed
    }
}

void MComboBox::OnClicked(Point) {
    QWidget* widget = Widget();
    if (!widget)
        return;
    const std::vector<ListItem> items = GetItems();
    if (items.empty())
        return;
    const int current = GetCurSel();
    const TextStyle style = GetTextStyle();

    auto* menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(PopupStyleSheet(std::max(30, widget->height()), 8));
    menu->setMinimumWidth(widget->width());
    menu->setFont(ScaledFont(style.face, style.size, style.bold));
    for (int i = 0; i < int(items.size()); ++i) {
        if (!items[i].visible)
            continue;
        QAction* action = menu->addAction(ToMenuText(items[i].text));
        action->setData(i);
        action->setCheckable(true);
        action->setChecked(i == current);
        if (!items[i].tooltip.empty())
            action->setToolTip(ToQ(items[i].tooltip));
        if (const QPixmap pic = LoadSkin(items[i].icon); !pic.isNull())
            action->setIcon(QIcon(pic));
    }
    menu->setToolTipsVisible(true);
    auto* owner = static_cast<ControlWidget*>(widget);
    QObject::connect(menu, &QMenu::triggered, widget, [owner, items](QAction* action) {
        auto* combo = dynamic_cast<MComboBox*>(owner->control);
        if (!combo)
            return;
        const int index = action->data().toInt();
        // The list may have changed while the popup was open (another thread refilled it).
        if (combo->GetItemText(index) != items[index].text || combo->GetItemData(index) != items[index].data)
            return;
        combo->SetCurSel(index);
        combo->Notify(kNotifyClick, WParam(index), LParam(items[index].data));
    });
    menu->popup(widget->mapToGlobal(QPoint(0, widget->height() + 2)));
}

// ---- MEdit -------------------------------------------------------------------------------------------

namespace {

// Reports focus changes of the inner line edit, and its activation by a click or Enter/Space.
class FocusWatch : public QObject {
public:
    enum class Change { FocusIn, FocusOut, WindowFocusOut, Clicked, KeyActivated };
    FocusWatch(QObject* parent, std::function<void(Change)> onChange)
        : QObject(parent), onChange_(std::move(onChange)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            ScrollIntoViewOnTab(watched, static_cast<QFocusEvent*>(event)->reason());
            onChange_(Change::FocusIn);
            break;
        case QEvent::FocusOut:
            onChange_(static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason
                          ? Change::WindowFocusOut
                          : Change::FocusOut);
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                onChange_(Change::Clicked);
            break;
        case QEvent::KeyRelease: {
            // On the release, so that what the activation starts does not see the key itself.
            // In an edit the user can type into, Enter and Space keep their own meaning.
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto* line = qobject_cast<QLineEdit*>(watched);
            if (line && line->isReadOnly() && !key->isAutoRepeat() &&
                (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
                onChange_(Change::KeyActivated);
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // As for other controls (ControlWidget::focusInEvent): in a window cut to its screen the
    // keyboard brings the edit into sight.
    static void ScrollIntoViewOnTab(QObject* edit, Qt::FocusReason reason) {
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return;
        auto* field = qobject_cast<QWidget*>(edit);
        QWidget* control = field ? field->parentWidget() : nullptr;
        if (auto* window = control ? dynamic_cast<WindowWidget*>(control->parentWidget()) : nullptr)
            window->ScrollIntoView(control->geometry());
    }

    std::function<void(Change)> onChange_;
};

QLineEdit* EditOf(QWidget* widget) {
    // Null until OnCreated has added the line edit, so callers have to check the result.
    return widget ? widget->findChild<QLineEdit*>() : nullptr;
}

// Space left and right between the frame drawn by Paint and the inner line edit.
constexpr int kEditPadding = 10;

} // namespace

MEdit::MEdit() {
    SetAlignment(kAlignLeft | kAlignVCenter);
}

void MEdit::SetReadOnly(bool readOnly) {
    Store(readOnly_, readOnly);
}

bool MEdit::IsReadOnly() const {
    return Load(readOnly_);
}

void MEdit::SetNumberOnly(bool numberOnly) {
    Store(numberOnly_, numberOnly);
}

void MEdit::SetMaxChars(int count) {
    Store(maxChars_, std::max(0, count));
}

void MEdit::SetPlaceholder(const std::string& text) {
    Store(placeholder_, text);
}

void MEdit::OnCreated(QWidget* widget) {
    auto* edit = new QLineEdit(widget);
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* owner = static_cast<ControlWidget*>(widget);
    // The user's typing becomes the stored text at once, so GetTitle sees it from any thread.
    QObject::connect(edit, &QLineEdit::textEdited, widget, [owner](const QString& text) {
        auto* self = dynamic_cast<MEdit*>(owner->control);
        if (!self)
            return;
        self->SetTitle(FromQ(text));
        self->editedSinceEnd_ = true;
        self->Notify(kNotifyEditChanged);
    });
    // Enter always ends an edit; a focus loss ends one the user changed. Qt's own signal on a
    // focus loss depends on its modified flag, which a text set by the program clears, so the
    // focus loss is watched here and each edit ends once.
    QObject::connect(edit, &QLineEdit::returnPressed, widget, [owner] {
        if (auto* self = dynamic_cast<MEdit*>(owner->control))
            self->editedSinceEnd_ = true;
    });
    QObject::connect(edit, &QLineEdit::editingFinished, widget, [owner] {
        if (auto* self = dynamic_cast<MEdit*>(owner->control);
            self && std::exchange(self->editedSinceEnd_, false))
            self->Notify(kNotifyEditEnd);
    });
    edit->installEventFilter(new FocusWatch(edit, [owner](FocusWatch::Change change) {
        owner->update();
        auto* self = dynamic_cast<MEdit*>(owner->control);
        if (!self)
            return;
        switch (change) {
        case FocusWatch::Change::FocusIn:
            self->Notify(kNotifyEditFocus);
            break;
        case FocusWatch::Change::FocusOut:
        case FocusWatch::Change::WindowFocusOut:
            if (std::exchange(self->editedSinceEnd_, false))
                self->Notify(kNotifyEditEnd);
            self->Notify(kNotifyEditFocusOut, WParam(change == FocusWatch::Change::WindowFocusOut ? 1 : 0));
            break;
        case FocusWatch::Change::Clicked:
            self->Notify(kNotifyEditActivate, WParam(0));
            break;
        case FocusWatch::Change::KeyActivated:
            self->Notify(kNotifyEditActivate, WParam(1));
            break;
        }
    }));
}

void MEdit::ApplyState(QWidget* widget) {
    QLineEdit* edit = EditOf(widget);
    if (!edit)
        return;
    // The line edit takes the focus, so it is the one a screen reader names: by the edit's
    // whole name (given, tooltip, placeholder or the label beside it).
    if (const QString name = ToQ(AccessName()); edit->accessibleName() != name)
        edit->setAccessibleName(name);
    const TextStyle style = GetTextStyle();
    bool readOnly, numberOnly;
    int maxChars;
    std::string placeholder;
    Read([&] {
        readOnly = readOnly_;
        numberOnly = numberOnly_;
        maxChars = maxChars_;
        placeholder = placeholder_;
    });
    const int padding = ToQtCoord(kEditPadding);
    edit->setGeometry(widget->rect().adjusted(padding, 0, -padding, 0));
    edit->setFont(ScaledFont(style.face, style.size, style.bold));
    edit->setAlignment(Qt::Alignment(QtAlignment(style.alignment & ~kAlignWrap)));
    const QColor ink = InkColor(style.color, theme::Text());
    const QString sheet =
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                       "selection-background-color: %2; selection-color: white; }"
                       "QLineEdit:disabled { color: %3; }")
            .arg(ink.name(QColor::HexArgb), theme::Accent().name(), theme::TextDim().name());
    if (edit->styleSheet() != sheet)
        edit->setStyleSheet(sheet);
    edit->setReadOnly(readOnly);
    edit->setMaxLength(maxChars > 0 ? maxChars : 32767);
    if (numberOnly && !edit->validator())
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    else if (!numberOnly && edit->validator())
        edit->setValidator(nullptr);
    edit->setPlaceholderText(ToQ(placeholder));
    const QString text = ToQ(style.title);
    if (edit->text() != text) {
        edit->setText(text);
        // A limit shorter than the text cuts it; keep the stored text what the edit shows,
        // unless another thread has set a newer text meanwhile.
        if (edit->text() != text)
            ReplaceTitle(style.title, FromQ(edit->text()));
    }
}

void MEdit::Paint(QPainter& painter, const PaintInfo& info) {
    const QRect r = ToQRect(info.rect);
    const QPixmap strip = LoadSkin(GetImage());
    // Just the frame is painted here; the text comes from the inner edit, whose background is
    // transparent.
    const QLineEdit* edit = EditOf(Widget());
    const bool focused = edit && edit->hasFocus();
    if (!strip.isNull()) {
        const int states = GetImageStates();
        // A skin has no frame for focus, so a focused edit uses the hover look.
        DrawPicture(painter, r,
                    SkinFrame(strip, states, ButtonFrame(states, info.enabled, info.hover || focused, false)),
                    3, 6);
        return;
    }
    // A read-only edit gets the same fill as a disabled one. For the border, focus takes
    // precedence over hover.
    const QColor fill = IsReadOnly() || !info.enabled ? theme::Surface() : theme::WindowBottom();
    DrawPanel(painter, r, fill, std::min(8, r.height() / 2),
              focused      ? theme::Accent()
              : info.hover ? theme::TextDim()
                           : theme::Border());
}

// ---- MSlider -----------------------------------------------------------------------------------------

namespace {

struct SliderGeometry {
    bool vertical;
    qreal knob;  // knob radius
    qreal start; // first and last centre position of the knob along the track
    qreal end;
    qreal cross; // track centre across
};

// Shared by Paint and TrackTo, so the knob is drawn where the mouse puts it. A 200×24 slider is
// horizontal with knob 8, start 9, end 191 and cross 12; a square one counts as horizontal too.
SliderGeometry Measure(const Rect& r) {
    SliderGeometry g;
    g.vertical = r.Height() > r.Width();
    const qreal along = g.vertical ? r.Height() : r.Width();
    const qreal across = g.vertical ? r.Width() : r.Height();
    g.knob = std::max<qreal>(3, std::min<qreal>(8, across / 2 - 1));
    g.start = g.knob + 1;
    // On a control too short for the knob the track shrinks to one point instead of running
    // backwards.
    g.end = std::max(g.start, along - g.knob - 1);
    g.cross = across / 2;
    return g;
}

} // namespace

void MSlider::Paint(QPainter& painter, const PaintInfo& info) {
    int min, max, pos;
    Read([&] {
        min = min_;
        max = max_;
        pos = pos_;
    });
    const SliderGeometry g = Measure(info.rect);
    const qreal t = max > min ? qreal(pos - min) / (max - min) : 0;
    const qreal at = g.start + t * (g.end - g.start);
    auto point = [&](qreal along) {
        return g.vertical ? QPointF(g.cross, info.rect.Height() - along) : QPointF(along, g.cross);
    };
    const QColor fill = info.enabled ? theme::Accent() : theme::TextDim();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme::Border(), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(point(g.start), point(g.end));
    painter.setPen(QPen(fill, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(point(g.start), point(at));
    const qreal knob = (info.hover || info.pressed) && info.enabled ? g.knob : g.knob - 1;
    painter.setPen(QPen(fill, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(point(at), knob, knob);
    painter.restore();
}

void MSlider::TrackTo(Point pos) {
    const Rect r = GetRect();
    const SliderGeometry g = Measure(Rect{0, 0, r.Width(), r.Height()});
    const qreal along = g.vertical ? r.Height() - pos.y : pos.x;
    // Reverses Paint's mapping: on a 200-pixel track with range 0 to 100, x = 100 gives (100 - 9)
    // / 182 = 0.5 and so 50, while x = 5 is clamped to the minimum.
    const qreal t = g.end > g.start ? std::clamp((along - g.start) / (g.end - g.start), 0.0, 1.0) : 0.0;
    int value;
    {
        auto lock = Lock();
        value = min_ + int(std::lround(t * (max_ - min_)));
        // Moves within the same value end here, so a drag repaints and notifies once per change of
        // value.
        if (value == pos_)
            return;
        pos_ = value;
    }
    StateChanged();
    Notify(kNotifyClick, WParam(value));
}

void MSlider::OnMouse(const MouseInfo& mouse) {
    switch (mouse.action) {
    case MouseAction::Press:
    // Qt sends the second press of a quick pair as a double click, which has to start a drag like
    // a normal press.
    case MouseAction::DoubleClick:
        if (mouse.button != kMouseLeft || !IsEnabled())
            return;
        dragging_ = true;
        TrackTo(mouse.pos);
        break;
    case MouseAction::Move:
        if (dragging_)
            TrackTo(mouse.pos);
        break;
    case MouseAction::Release:
        // Releasing another button does not end a drag made with the left one.
        if (mouse.button == kMouseLeft)
            dragging_ = false;
        break;
    // Leaving the control keeps the drag going, so the knob can still follow a mouse that strays
    // off the track.
    case MouseAction::Leave:
    case MouseAction::Wheel:
        break;
    }
}

// ---- MProgress ---------------------------------------------------------------------------------------

void MProgress::Paint(QPainter& painter, const PaintInfo& info) {
    int min, max, pos;
    Read([&] {
        min = min_;
        max = max_;
        pos = pos_;
    });
    const QRectF r = ToQRectF(info.rect);
    const qreal radius = std::min<qreal>(r.height() / 2, 6);
    const QPixmap strip = LoadSkin(GetImage());
    const qreal t = max > min ? qreal(pos - min) / (max - min) : 0;
    if (!strip.isNull()) {
        DrawPicture(painter, info.rect.IsEmpty() ? QRect() : ToQRect(info.rect), SkinFrame(strip, 2, 0), 3,
                    int(radius));
        QRect done = ToQRect(info.rect);
        done.setWidth(int(done.width() * t));
        if (!done.isEmpty())
            DrawPicture(painter, done, SkinFrame(strip, 2, 1), 3, int(radius));
        return;
    }
    DrawPanel(painter, r, theme::Surface(), radius, theme::Border());
    if (t > 0) {
        QRectF done = r.adjusted(1, 1, -1, -1);
        done.setWidth(std::max(done.height(), done.width() * t));
        DrawPanel(painter, done, theme::Accent(), std::max<qreal>(0, radius - 1));
    }
}

} // namespace kivo
