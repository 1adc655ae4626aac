// The keyboard picture and the Fn-layer choice.

#include "ui/toolkit/KeyboardCtrl.h"

#include "ui/toolkit/KeyCapCache.h"
#include "ui/toolkit/KeyCapLayer.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Key colours are the keyboard's own RGB (0x00BBGGRR), never adapted to the UI theme.
QColor KeyColor(Color c) {
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

bool IsDark(const QColor& c) {
    // Weighted brightness from 0 to 255, green counting most. Yellow (255, 255, 0) gives about 226
    // and is light; pure red gives about 76 and is dark.
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() < 150;
}

// The fill of a cap that has no colour to show: the assignment mode, and per-key mode where the
// key's colour is 0.
const QColor kCapColor(0x2A, 0x2E, 0x38);

// The size the key rectangles refer to: the picture's, or the keys' extent when it has none.
Size PictureExtent(const KeyboardPicture& picture) {
    // Both sides must be set. A width of 900 with height 0 is ignored, and keys reaching right to
    // 880 and down to 300 then give 880 by 300.
    if (picture.width > 0 && picture.height > 0)
        return {picture.width, picture.height};
    Size extent;
    for (const KeyItem& key : picture.keys) {
        extent.cx = std::max(extent.cx, key.rect.right);
        extent.cy = std::max(extent.cy, key.rect.bottom);
    }
    return extent;
}

// Draws `area` (logical pixels) of `frame`. Qt blends anything taller than about a hundred
// rows on its thread pool; at the music page's rate the wake-ups cost more than the split
// saves, so the picture goes out in shorter bands.
void DrawInBands(QPainter& painter, const QImage& frame, const QRect& area, qreal ratio) {
    if (area.isEmpty())
        return;
    constexpr int kBandRows = 64;
    // Edges round outwards to whole device pixels so no sliver is left unpainted. QRect's right
    // and bottom are the last pixel inside, hence the + 1: at ratio 1.5, columns 10 to 19 become
    // 15 up to 30.
    const int left = int(std::floor(area.left() * ratio));
    const int right = std::min(frame.width(), int(std::ceil((area.right() + 1) * ratio)));
    const int bottom = std::min(frame.height(), int(std::ceil((area.bottom() + 1) * ratio)));
    // An area of 150 device rows goes out as 64, 64 and 22.
    for (int y = int(std::floor(area.top() * ratio)); y < bottom; y += kBandRows) {
        const QRectF source(left, y, right - left, std::min(kBandRows, bottom - y));
        // The target is the source divided by the ratio, so each band lands exactly where its
        // pixels belong and the bands meet without a seam.
        painter.drawImage(
            QRectF(source.x() / ratio, source.y() / ratio, source.width() / ratio, source.height() / ratio),
            frame, source);
    }
}

// The custom-key page shows a key's assignment under its name, unless it keeps its own.
bool ShowsCaption(int mode, const KeyItem& key) {
    return mode == kKeyboardModeKeys && !key.caption.empty() && key.caption != key.name;
}

} // namespace

// ---- KeyboardCtrl ---------------------------------------------------------------------------------

// UI thread: the key labels as fitted, the caps as rasterised, and what they were laid out
// from, so a paint that only brings new colours skips laying out and comparing the caps.
struct KeyboardCtrl::PaintCache {
    // Holds whether there is a caption, not its text: the second line moves the name up, while its
    // wording does not affect the cap. A reworded caption therefore costs no new layout.
    struct KeySource {
        Rect rect;
        std::string name;
        bool caption = false; // a second line under the name
        bool operator==(const KeySource&) const = default;
    };
    // Anything that shapes or places a cap must be listed here, or Paint would go on using caps
    // laid out from the old value. Key colours are left out on purpose, since they arrive with
    // each frame as inks.
    struct Source {
        QSize size;
        qreal ratio = 0;
        int mode = 0;
        QFont nameFont;
        std::string backdrop;
        std::vector<KeySource> keys;
        bool operator==(const Source&) const = default;
    };
    // Two slots per key: 2 * slot for the name and 2 * slot + 1 for the caption, so the two never
    // replace each other.
    KeyCapCache texts;
    KeyCapLayer layer;
    // Starts with ratio 0 and no size, which differs from a real paint, so the first one does the
    // layout.
    Source source;
};

KeyboardCtrl::KeyboardCtrl() {
    SetFont("Roboto-Medium", 12);
}

void KeyboardCtrl::SetPicture(const KeyboardPicture& picture) {
    Change([&] {
        picture_ = picture;
        // Checks that came in with the picture are dropped and the selection goes with them,
        // because the selected code may not exist among the new keys.
        for (KeyItem& key : picture_.keys)
            key.checked = false;
        selected_ = 0;
    });
}

void KeyboardCtrl::AddKeyItem(const std::string& name, const std::string& desc, int code, const Rect& rect,
                              const std::string& icon, Color color, int ledIndex) {
    Change([&] {
        KeyItem key;
        key.code = code;
        key.name = name;
        key.desc = desc;
        key.icon = icon;
        key.rect = rect;
        key.ledIndex = ledIndex;
        key.color = color;
        // The new key goes last, so ItemAt prefers it where keys overlap. Codes are not tested for
        // duplicates; FindLocked returns the first key that has the code.
        picture_.keys.push_back(std::move(key));
    });
}

void KeyboardCtrl::SetWidthAndHeight(int width, int height) {
    Change([&] {
        // A negative size becomes 0, which PictureExtent treats as no size at all.
        picture_.width = std::max(0, width);
        picture_.height = std::max(0, height);
    });
}

std::vector<KeyItem> KeyboardCtrl::GetKeyItems() const {
    return Load(picture_.keys);
}

int KeyboardCtrl::GetKeyCount() const {
    return Read([&] { return int(picture_.keys.size()); });
}

void KeyboardCtrl::SetMode(int mode) {
    Store(mode_, mode);
}

int KeyboardCtrl::GetMode() const {
    return Load(mode_);
}

void KeyboardCtrl::SetLightModeColor(int slot, Color color) {
    if (slot < 0 || slot >= int(std::size(lightColors_)))
        return;
    Change([&] { lightColors_[slot] = color; });
}

// The caller must hold the lock and drop the pointer before releasing it, since adding a key or
// setting a picture can move the whole list.
KeyItem* KeyboardCtrl::FindLocked(int code) {
    for (KeyItem& key : picture_.keys)
        if (key.code == code)
            return &key;
    return nullptr;
}

const KeyItem* KeyboardCtrl::FindLocked(int code) const {
    for (const KeyItem& key : picture_.keys)
        if (key.code == code)
            return &key;
    return nullptr;
}

bool KeyboardCtrl::SetKeyColor(int code, Color color) {
    Recolour recolour;
    {
        // The lock ends with this block because ColoursChanged calls GetRect, which takes it too.
        // What the repaint needs is copied into recolour first.
        auto lock = Lock();
        KeyItem* key = FindLocked(code);
        if (!key)
            return false;
        recolour = RecolourLocked();
        // Only a real change asks for a repaint; the method still returns true when the key
        // already had this colour.
        if (key->color != color)
            recolour.keys.push_back(key->rect);
        key->color = color;
    }
    ColoursChanged(recolour);
    return true;
}

Color KeyboardCtrl::GetKeyColor(int code) const {
    return Read([&]() -> Color {
        const KeyItem* key = FindLocked(code);
        // An unknown code and a key without a colour both read as 0.
        return key ? key->color : 0;
    });
}

void KeyboardCtrl::ResetAllItemsColor(Color color) {
    Change([&] {
        for (KeyItem& key : picture_.keys)
            key.color = color;
    });
}

void KeyboardCtrl::SetLedColors(const std::vector<Color>& colorsByLed) {
    Recolour recolour;
    {
        auto lock = Lock();
        recolour = RecolourLocked();
        for (KeyItem& key : picture_.keys) {
            // Keys without an LED, or whose LED lies past the end of the list, keep their colour:
            // with 80 colours, index 79 is the last one used.
            if (key.ledIndex < 0 || key.ledIndex >= int(colorsByLed.size()))
                continue;
            const Color color = colorsByLed[size_t(key.ledIndex)];
            if (key.color != color)
                recolour.keys.push_back(key.rect);
            key.color = color;
        }
    }
    ColoursChanged(recolour);
}

// Called under the lock that covers the colour change, so the extent and mode match the keys being
// recoloured and ColoursChanged need not read them again.
KeyboardCtrl::Recolour KeyboardCtrl::RecolourLocked() const {
    Recolour recolour;
    recolour.extent = PictureExtent(picture_);
    recolour.shown = mode_ == kKeyboardModePerKey;
    return recolour;
}

void KeyboardCtrl::ColoursChanged(const Recolour& recolour) {
    // Key colours show only in per-key mode; there only the keys that changed are repainted,
    // so a music frame that lights a few keys repaints a few keys.
    if (!recolour.shown || recolour.keys.empty())
        return;
    const Rect control = GetRect();
    const Transform t =
        TransformFor({0, 0, control.Width(), control.Height()}, recolour.extent.cx, recolour.extent.cy);
    // One area per row of keys: every piece of a repaint is one more transfer to the window
    // system, and repainting the unchanged keys between changed ones costs less than that.
    std::vector<Rect> rows;
    for (const Rect& key : recolour.keys) {
        // Whole pixels around the key, with a margin for the antialiased edges and the
        // selection ring.
        constexpr int kMargin = 3;
        // At scale 1.25 with no offset, a key from 10 to 50 covers 12.5 to 62.5, which grows to 12
        // and 63 and, with the margin, to 9 and 66.
        const Rect area{int(std::floor(key.left * t.scale + t.dx)) - kMargin,
                        int(std::floor(key.top * t.scale + t.dy)) - kMargin,
                        int(std::ceil(key.right * t.scale + t.dx)) + kMargin,
                        int(std::ceil(key.bottom * t.scale + t.dy)) + kMargin};
        // A key joins a row when its middle lies inside that row's band. Keys spanning 37 to 83
        // and 40 to 86 share one area; the next row at 81 to 127 has its middle at 104, so the
        // overlapping margins do not merge it.
        const int middle = (area.top + area.bottom) / 2;
        auto row = std::find_if(rows.begin(), rows.end(),
                                [middle](const Rect& r) { return middle >= r.top && middle < r.bottom; });
        if (row == rows.end()) {
            rows.push_back(area);
            continue;
        }
        row->left = std::min(row->left, area.left);
        row->top = std::min(row->top, area.top);
        row->right = std::max(row->right, area.right);
        row->bottom = std::max(row->bottom, area.bottom);
    }
    StateChangedIn(rows);
}

void KeyboardCtrl::SetAllSelectColor(Color color) {
    Change([&] {
        for (KeyItem& key : picture_.keys)
            if (key.checked)
                key.color = color;
    });
}

bool KeyboardCtrl::SetSelectKey(int code) {
    {
        // Released before PickKey, which takes the lock itself through Change.
        auto lock = Lock();
        if (!FindLocked(code))
            return false;
    }
    // Without toggling, selecting the same key twice leaves it checked.
    PickKey(code, false);
    return true;
}

int KeyboardCtrl::GetSelectKey() const {
    return Load(selected_);
}

std::vector<int> KeyboardCtrl::GetCheckedKeys() const {
    return Read([&]() -> std::vector<int> {
        std::vector<int> codes;
        // The codes come in the order of the key list, not in the order they were picked.
        for (const KeyItem& key : picture_.keys)
            if (key.checked)
                codes.push_back(key.code);
        return codes;
    });
}

void KeyboardCtrl::ResetAllItemCheck() {
    Change([&] {
        for (KeyItem& key : picture_.keys)
            key.checked = false;
        selected_ = 0;
    });
}

bool KeyboardCtrl::SetKeyItemInfo(int code, const std::string& caption, int category,
                                  const std::string& tooltip) {
    return ChangeIf([&] {
        KeyItem* key = FindLocked(code);
        if (!key)
            return false;
        key->caption = caption;
        key->category = category;
        key->desc = tooltip;
        return true;
    });
}

void KeyboardCtrl::ResetKeyInfo() {
    Change([&] {
        for (KeyItem& key : picture_.keys) {
            key.caption.clear();
            key.category = 0;
        }
    });
}

bool KeyboardCtrl::SetKeyEncoder(int index, int code) {
    return ChangeIf([&] {
        // Takes a position in the key list, unlike the setters that look a key up by code, because
        // the code is the very thing being replaced.
        if (index < 0 || index >= int(picture_.keys.size()))
            return false;
        picture_.keys[index].code = code;
        return true;
    });
}

// Picks `code` (0: nothing). In per-key mode a pick toggles the key and keeps the others; in
// the other modes the key becomes the only checked one.
void KeyboardCtrl::PickKey(int code, bool toggle) {
    Change([&] {
        const bool multi = mode_ == kKeyboardModePerKey;
        for (KeyItem& key : picture_.keys) {
            if (key.code == code)
                key.checked = (multi && toggle) ? !key.checked : true;
            else if (!multi)
                key.checked = false;
        }
        const KeyItem* picked = FindLocked(code);
        // The selection is the key last switched on. In per-key mode with 5 selected, picking 7
        // selects 7, and picking 7 again gives 0 even though 5 stays checked. Switching 5 off
        // while 7 is selected leaves 7. In the other modes an unknown code clears everything.
        selected_ = (picked && picked->checked) ? code : (multi ? selected_ : 0);
        if (multi && picked && !picked->checked && selected_ == code)
            selected_ = 0;
    });
}

KeyboardCtrl::Transform KeyboardCtrl::TransformFor(const Rect& control, int width, int height) const {
    Transform t;
    // A picture without size would divide by zero below, so it gets the default Transform.
    if (width <= 0 || height <= 0 || control.IsEmpty())
        return t;
    // The smaller ratio fits the whole picture and keeps its shape; the rest becomes equal
    // borders. A 1000 by 400 picture in an 800 by 400 control gets scale 0.8, dx 0 and dy 40.
    t.scale = std::min(double(control.Width()) / width, double(control.Height()) / height);
    t.dx = (control.Width() - width * t.scale) / 2;
    t.dy = (control.Height() - height * t.scale) / 2;
    return t;
}

int KeyboardCtrl::ItemAt(Point pos) const {
    // GetRect takes the lock, so it has to come before the lock here.
    const Rect control = GetRect();
    auto lock = Lock();
    const Size extent = PictureExtent(picture_);
    const Transform t = TransformFor({0, 0, control.Width(), control.Height()}, extent.cx, extent.cy);
    // Undoes the drawing transform: with scale 0.8 and dy 40, y = 120 on the control is 100 in the
    // picture.
    const double x = (pos.x - t.dx) / t.scale, y = (pos.y - t.dy) / t.scale;
    // Later keys are drawn on top, so they win where rectangles overlap.
    for (int i = int(picture_.keys.size()) - 1; i >= 0; --i) {
        const Rect& r = picture_.keys[size_t(i)].rect;
        // Left and top belong to the key, right and bottom do not, so a point on the shared edge
        // of two touching keys hits just one.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

int KeyboardCtrl::KeyAt(Point pos) const {
    const int item = ItemAt(pos);
    auto lock = Lock();
    // ItemAt has released the lock by now and the list may have become shorter, so the index is
    // tested again. The result is 0 when no key is hit.
    return item >= 0 && item < int(picture_.keys.size()) ? picture_.keys[size_t(item)].code : 0;
}

Rect KeyboardCtrl::KeyRect(int code) const {
    const Rect control = GetRect();
    auto lock = Lock();
    const KeyItem* key = FindLocked(code);
    if (!key)
        return {};
    const Size extent = PictureExtent(picture_);
    const Transform t = TransformFor({0, 0, control.Width(), control.Height()}, extent.cx, extent.cy);
    // Adding 0.5 before the cut rounds to the nearest pixel: 33 at scale 0.75 is 24.75 and becomes
    // 25. Edges are rounded rather than widths, so keys that touch in the picture still touch on
    // screen.
    auto sx = [&](int v) {
        return int(v * t.scale + t.dx + 0.5);
    };
    auto sy = [&](int v) {
        return int(v * t.scale + t.dy + 0.5);
    };
    return {sx(key->rect.left), sy(key->rect.top), sx(key->rect.right), sy(key->rect.bottom)};
}

// Works in layers: caps and case from a cached raster recoloured with this frame's inks, then
// rings and captions, then the focus ring. The state is copied under the lock and the lock
// released before anything is drawn, as KeyAt and KeyRect take it again further down.
void KeyboardCtrl::Paint(QPainter& painter, const PaintInfo& info) {
    KeyboardPicture picture;
    int mode;
    Color lightColor;
    {
        // What painting reads, without the tooltips and icons: this runs for every frame
        // the music page shows.
        auto lock = Lock();
        picture.image = picture_.image;
        picture.width = picture_.width;
        picture.height = picture_.height;
        picture.background = picture_.background;
        picture.keys.reserve(picture_.keys.size());
        for (const KeyItem& key : picture_.keys) {
            KeyItem& copy = picture.keys.emplace_back();
            copy.code = key.code;
            copy.name = key.name;
            copy.rect = key.rect;
            copy.color = key.color;
            copy.caption = key.caption;
            copy.checked = key.checked;
        }
        mode = mode_;
        lightColor = lightColors_[0];
    }
    const Size extent = PictureExtent(picture);
    if (extent.cx <= 0 || extent.cy <= 0)
        return;
    const Transform t = TransformFor(info.rect, extent.cx, extent.cy);
    auto map = [&](const Rect& r) {
        return QRectF(r.left * t.scale + t.dx, r.top * t.scale + t.dy, r.Width() * t.scale,
                      r.Height() * t.scale);
    };
    const QRectF body = map({0, 0, extent.cx, extent.cy});

    const TextStyle style = GetTextStyle();
    const int hoverCode = info.hover ? KeyAt(info.mouse) : 0;
    // Text follows the picture's scale within limits. A 12-pixel name font is 19 at scale 2, where
    // the factor stops at 1.6; at scale 0.5 it would be 7 and is held at 8.
    const double fontScale = std::clamp(t.scale, 0.6, 1.6);
    const QFont nameFont = MakeFont(style.face, std::max(8, int(style.size * fontScale)), style.bold);
    const QFont captionFont = MakeFont(style.face, std::max(7, int((style.size - 2) * fontScale)), false);

    if (!paint_)
        paint_ = std::make_shared<PaintCache>();
    PaintCache& cache = *paint_;
    // One ink per key in list order; the caps use the same order, and the position is all that
    // links them.
    std::vector<KeyCapLayer::Ink> inks;
    inks.reserve(picture.keys.size());
    for (const KeyItem& key : picture.keys) {
        QColor fill = kCapColor;
        // Light mode gives all keys the colour of slot 0, and per-key mode each key its own.
        if (mode == kKeyboardModeLight)
            fill = KeyColor(lightColor);
        else if (mode == kKeyboardModePerKey && key.color)
            fill = KeyColor(key.color);
        if (key.code == hoverCode)
            fill = fill.lighter(125);
        // Chosen after the hover lightening, so the text contrasts with the fill actually shown.
        const QColor ink = IsDark(fill) ? QColor(0xEE, 0xF0, 0xF5) : QColor(0x1A, 0x1C, 0x22);
        inks.push_back({fill.rgb(), fill.darker(150).rgb(), ink.rgb()});
    }

    // The caps are rasterised once per size and labels; a frame only recolours them.
    const QColor case_ = picture.background ? KeyColor(picture.background) : theme::Surface();
    // The case is part of the cached raster, so its colour joins the image name in the key and a
    // new background forces a rebuild.
    const std::string backdrop = picture.image + '#' + std::to_string(case_.rgba());
    // Device pixels per design unit: the caps are rasterised at the size they show.
    const qreal ratio = (painter.device() ? painter.device()->devicePixelRatioF() : 1.0) * UiScale();
    const QSize size(info.rect.Width(), info.rect.Height());
    PaintCache::Source source{size, ratio, mode, nameFont, backdrop, {}};
    source.keys.reserve(picture.keys.size());
    for (const KeyItem& key : picture.keys)
        source.keys.push_back({key.rect, key.name, ShowsCaption(mode, key)});
    // The first of two checks. An equal source skips the layout altogether; after a new layout,
    // Holds may still find that the rasterised caps fit and spare the rebuild.
    if (!(source == cache.source)) {
        std::vector<KeyCapLayer::Cap> caps;
        caps.reserve(picture.keys.size());
        size_t slot = 0;
        for (const PaintCache::KeySource& key : source.keys) {
            KeyCapLayer::Cap& cap = caps.emplace_back();
            // One pixel off each side leaves a two-pixel gap between touching keys.
            cap.cap = map(key.rect).adjusted(1, 1, -1, -1);
            cap.radius = std::min(cap.cap.width(), cap.cap.height()) * 0.16;
            // A cap: a darker skirt and a lighter top face.
            cap.top = cap.cap.adjusted(cap.cap.width() * 0.08, cap.cap.height() * 0.06,
                                       -cap.cap.width() * 0.08, -cap.cap.height() * 0.14);
            cap.topRadius = cap.radius * 0.8;
            // The name may use the cap's whole width: on a 1u cap "Pause" and "PgUp" fit there
            // and would be cut on the top face alone.
            cap.textBox =
                QRectF(cap.cap.left() + 1, cap.top.top() + 1, cap.cap.width() - 2, cap.top.height() - 2);
            // A key that keeps its own function needs no second line.
            if (key.caption)
                cap.textBox.setBottom(cap.top.center().y() + 1);
            cap.name = cache.texts.Fit(2 * slot, key.name, cap.textBox, nameFont, 7);
            ++slot;
        }
        if (!cache.layer.Holds(size, ratio, backdrop, caps))
            cache.layer.Build(size, ratio, backdrop, std::move(caps), [&](QPainter& p) {
                const QPixmap skin = LoadSkin(picture.image);
                if (!skin.isNull())
                    DrawPicture(p, body.toRect(), skin, 1, 0);
                else
                    DrawPanel(p, body, case_, 18 * t.scale, case_.lighter(140));
            });
        // Stored last, since the layout loop reads source.keys and the move empties them.
        cache.source = std::move(source);
    }
    // Taken from the layer because a frame that skips the layout has no list of its own.
    const std::vector<KeyCapLayer::Cap>& caps = cache.layer.Caps();
    const QImage& frame = cache.layer.Compose(inks);
    // Rounding outwards can reach a pixel past the control, so the area is cut back to it.
    const QRect pictureArea = body.toAlignedRect().intersected(QRect(QPoint(0, 0), size));
    std::vector<QRect> areas;
    for (const Rect& exposed : info.exposed)
        areas.push_back(ToQRect(exposed).intersected(pictureArea));
    // No exposed list means the whole picture is drawn.
    if (info.exposed.empty())
        areas.push_back(pictureArea);
    for (const QRect& area : areas)
        DrawInBands(painter, frame, area, ratio);

    // The selection rings and the assignments, over the caps.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t slot = 0; slot < picture.keys.size() && slot < caps.size(); ++slot) {
        const KeyItem& key = picture.keys[slot];
        const KeyCapLayer::Cap& cap = caps[slot];
        if (key.checked) {
            painter.setPen(QPen(theme::Accent().lighter(120), 2.0));
            painter.setBrush(Qt::NoBrush);
            // Drawn on the key's own rectangle, one pixel outside the cap. The two-pixel pen
            // reaches one pixel further, which the margin in ColoursChanged covers.
            painter.drawRoundedRect(cap.cap.adjusted(-1, -1, 1, 1), cap.radius + 1, cap.radius + 1);
        }
        if (ShowsCaption(mode, key)) {
            const QRectF captionBox(cap.top.left() + 2, cap.top.center().y(), cap.top.width() - 4,
                                    cap.top.height() / 2);
            painter.setPen(theme::Accent().lighter(140));
            KeyCapCache::DrawCentred(painter, captionBox,
                                     cache.texts.Fit(2 * slot + 1, key.caption, captionBox, captionFont, 7));
        }
    }
    painter.restore();
    if (info.focused) {
        // When the focus code matches no key the rectangle is empty, and the ring goes round the
        // whole control instead.
        const Rect ring = KeyRect(GetFocusKey());
        if (ring.IsEmpty())
            DrawFocusRing(painter, QRectF(ToQRect(info.rect)).adjusted(1, 1, -1, -1), 4);
        else
            DrawFocusRing(painter, QRectF(ToQRect(ring)).adjusted(-2, -2, 2, 2), 5);
    }
}

void KeyboardCtrl::OnMouse(const MouseInfo& mouse) {
    if (mouse.action == MouseAction::Move || mouse.action == MouseAction::Leave) {
        Invalidate(); // hover follows the mouse
        return;
    }
    // A press does nothing yet; letting go outside the control cancels the click.
    if (mouse.action != MouseAction::Release || !mouse.inside)
        return;
    const int item = ItemAt(mouse.pos);
    const int code = KeyAt(mouse.pos);
    // Zero covers both the space between keys and a key without a code.
    if (code == 0)
        return;
    if (mouse.button == kMouseLeft) {
        // The pick comes before the notification, so a receiver that asks for the selection sees
        // the new one. A right click only notifies. The second argument is the key's position
        // counted from one.
        PickKey(code, true);
        Notify(kNotifyClick, WParam(code), LParam(item + 1));
    } else if (mouse.button == kMouseRight) {
        Notify(kNotifySecondClick, WParam(code), LParam(item + 1));
    }
}

// ---- KeyLayerCtrl ---------------------------------------------------------------------------------

KeyLayerCtrl::KeyLayerCtrl() {
    SetFont("Roboto-Medium", 14);
}

int KeyLayerCtrl::AddLayer(const std::string& caption, int layer) {
    int index;
    Change([&] {
        layers_.push_back({caption, layer});
        index = int(layers_.size()) - 1;
        // The first layer added becomes the current one; later ones leave the choice alone.
        if (cur_ < 0)
            cur_ = 0;
    });
    return index;
}

void KeyLayerCtrl::ClearLayers() {
    Change([&] {
        layers_.clear();
        // No layer is current until AddLayer puts the first one in.
        cur_ = -1;
    });
}

int KeyLayerCtrl::GetLayerCount() const {
    return Read([&] { return int(layers_.size()); });
}

bool KeyLayerCtrl::SetCurLayer(int layer) {
    return ChangeIf([&] {
        auto it =
            std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.layer == layer; });
        if (it == layers_.end())
            return false;
        // cur_ is a position, not a layer number: with layers 1, 2 and 3, asking for 2 stores 1,
        // and GetCurLayer turns that back into 2.
        cur_ = int(it - layers_.begin());
        return true;
    });
}

int KeyLayerCtrl::GetCurLayer() const {
    return Read([&] { return cur_ >= 0 && cur_ < int(layers_.size()) ? layers_[cur_].layer : -1; });
}

// The title takes the top; the buttons share the rest, square where there is room.
Rect KeyLayerCtrl::LayerRectFor(int index, int count, const Rect& control) const {
    if (count <= 0)
        return {};
    const int titleH = 26, gap = 6;
    // Width or shared height, whichever is smaller. Three buttons in 100 by 200 get (200 - 26 -
    // 12) / 3 = 54, start at x = 23 and have their tops at 26, 86 and 146.
    const int side = std::min(control.Width(), (control.Height() - titleH - gap * (count - 1)) / count);
    const int left = (control.Width() - side) / 2;
    return Rect::FromSize(left, titleH + index * (side + gap), side, side);
}

Rect KeyLayerCtrl::LayerRect(int index) const {
    const Rect r = GetRect();
    return LayerRectFor(index, GetLayerCount(), {0, 0, r.Width(), r.Height()});
}

void KeyLayerCtrl::Paint(QPainter& painter, const PaintInfo& info) {
    std::vector<Layer> layers;
    int cur;
    // Both are read in one go, so the current position belongs to this list of layers.
    Read([&] {
        layers = layers_;
        cur = cur_;
    });
    const TextStyle style = GetTextStyle();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(MakeFont(style.face, style.size, true));
    painter.setPen(InkColor(style.color, theme::Text()));
    painter.drawText(QRect(0, 0, info.rect.Width(), 22), Qt::AlignCenter, ToQ(style.title));
    for (int i = 0; i < int(layers.size()); ++i) {
        const QRectF box = ToQRectF(LayerRectFor(i, int(layers.size()), info.rect));
        const bool selected = i == cur;
        const bool hovered = info.hover && box.contains(QPointF(info.mouse.x, info.mouse.y));
        DrawPanel(painter, box,
                  selected  ? theme::Accent()
                  : hovered ? theme::RaisedHover()
                            : theme::Raised(),
                  8);
        painter.setFont(MakeFont(style.face, style.size, selected));
        painter.setPen(selected ? QColor(Qt::white) : theme::Text());
        painter.drawText(box, Qt::AlignCenter, ToQ(layers[i].caption));
    }
    painter.restore();
}

void KeyLayerCtrl::OnClicked(Point pos) {
    int layer = -1;
    const Rect r = GetRect(); // before the lock: GetRect takes it too
    {
        auto lock = Lock();
        for (int i = 0; i < int(layers_.size()); ++i) {
            if (LayerRectFor(i, int(layers_.size()), {0, 0, r.Width(), r.Height()}).Contains(pos)) {
                // Clicking the current layer again ends here, with no repaint and no notification.
                if (i == cur_)
                    return;
                cur_ = i;
                layer = layers_[i].layer;
                break;
            }
        }
    }
    if (layer < 0)
        return;
    // Done after the lock is released, so a receiver may call GetCurLayer and finds the new layer
    // already set.
    StateChanged();
    Notify(kNotifyClick, WParam(layer));
}

} // namespace kivo
