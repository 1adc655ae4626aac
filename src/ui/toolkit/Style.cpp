// The built-in dark style: colours, fonts, skin pictures and the line icons drawn when a
// picture is missing.

#include "ui/toolkit/Manager.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kivo::toolkit_detail {

// ---- threads ---------------------------------------------------------------------------

bool OnUiThread() {
    // Without an application object there is no UI thread to compare with, so the answer is false
    // on every thread.
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {
// Counted per thread, so a scope on one thread does not make Active() true on another. A counter
// instead of a flag lets scopes nest: after two constructors and one destructor it is 1, and
// Active() still holds.
thread_local int dispatchDepth = 0;
} // namespace

DispatchScope::DispatchScope() {
    ++dispatchDepth;
}
DispatchScope::~DispatchScope() {
    --dispatchDepth;
}
bool DispatchScope::Active() {
    return dispatchDepth > 0;
}

// ---- colours --------------------------------------------------------------------------------

QColor ToQColor(Color c) {
    const ColorParts parts = SplitColor(c);
    return QColor(parts.r, parts.g, parts.b, parts.a);
}

// Zero stands for "no colour set" and returns the fallback unchanged. With adaptation on, only a
// lightness above 0.75 is remapped; mid and dark fills pass through as given.
QColor FillColor(Color c, const QColor& fallback) {
    if (c == 0)
        return fallback;
    QColor color = ToQColor(c);
    if (!Manager::GetColorAdaptation())
        return color;
    float h, s, l, a;
    color.getHslF(&h, &s, &l, &a);
    // Light-theme fills become dark surfaces of the same hue, a little lighter than the window
    // for the lightest rows so they still read as rows.
    if (l > 0.75f) {
        // Greys take the blue-grey tint of the built-in surfaces so rows sit well on them.
        if (s < 0.05f) {
            // Qt reports a hue of -1 for a pure grey, so the tint has to set a hue together with
            // the saturation.
            h = 220.0f / 360.0f;
            s = 0.12f;
        } else {
            s *= 0.55f;
        }
        // Lightness is reversed within a narrow dark band: white (1.0) becomes 0.19 and 0.80
        // becomes 0.29. The alpha is carried over.
        return QColor::fromHslF(h, s, 0.19f + (1.0f - l) * 0.5f, a);
    }
    return color;
}

// The counterpart of FillColor for text and lines: there light colours turn dark, here dark ones
// turn light. Both follow the same adaptation switch, so ink and fill change together.
QColor InkColor(Color c, const QColor& fallback) {
    if (c == 0)
        return fallback;
    QColor color = ToQColor(c);
    if (!Manager::GetColorAdaptation())
        return color;
    float h, s, l, a;
    color.getHslF(&h, &s, &l, &a);
    // Near-black light-theme text becomes near-white text of the same hue.
    if (l < 0.40f)
        return QColor::fromHslF(h, s * 0.5f, 0.92f - l * 0.25f, a);
    return color;
}

QColor BackdropColor(Color c, const QColor& fallback) {
    // FillColor has already darkened the light colours, so the test below works on its result.
    // White arrives at 0.19 and stays; a mid colour of 0.60 arrives unchanged and ends at 0.132.
    QColor color = FillColor(c, fallback);
    // The fallback and an unadapted colour must come back exactly as FillColor gave them, even
    // when they are bright.
    if (c == 0 || !Manager::GetColorAdaptation())
        return color;
    float h, s, l, a;
    color.getHslF(&h, &s, &l, &a);
    // A fill may keep a strong mid colour; a backdrop may not. The light skin's white-to-pink
    // gradient would otherwise end in bright pink under the light text.
    if (l > 0.25f)
        return QColor::fromHslF(h, s * 0.45f, 0.10f + (1.0f - l) * 0.08f, a);
    return color;
}

namespace theme {
QColor WindowTop() {
    return QColor(0x1D, 0x20, 0x27);
}
QColor WindowBottom() {
    return QColor(0x15, 0x17, 0x1C);
}
QColor Surface() {
    return QColor(0x24, 0x28, 0x31);
}
QColor Raised() {
    return QColor(0x2E, 0x33, 0x3F);
}
QColor RaisedHover() {
    return QColor(0x38, 0x3E, 0x4C);
}
QColor Border() {
    return QColor(0x3A, 0x41, 0x50);
}
QColor Text() {
    // Text and accent are loaded from Manager on each call, unlike the fixed greys here, so a
    // changed value takes effect the next time something asks for it.
    return ToQColor(Manager::m_text_color.load());
}
QColor TextDim() {
    return QColor(0x8C, 0x95, 0xA6);
}
QColor Accent() {
    return ToQColor(Manager::m_down_color.load());
}
QColor AccentHover() {
    // lighter(118) multiplies the brightness (HSV value) by 1.18, so the hover shade follows
    // whatever accent is set.
    return Accent().lighter(118);
}
} // namespace theme

namespace {

// Asking the font database about a family goes through fontconfig every time, and controls
// make their fonts on every paint (the keyboard picture 60 times a second during a music
// stream): remember the answer. The program adds no fonts while it runs.
bool FamilyInstalled(const std::string& family) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    // The guard covers the database query as well as the map, so two threads asking for the same
    // new family cause one query. Negative answers are remembered too.
    std::lock_guard guard(lock);
    const auto found = known.find(family);
    if (found != known.end())
        return found->second;
    const bool installed = QFontDatabase::hasFamily(ToQ(family));
    known.emplace(family, installed);
    return installed;
}

} // namespace

// Splits the face name into family and weight, then sets only what is usable: the result is a
// valid font even for an empty or unknown face.
QFont MakeFont(const std::string& face, int pixelSize, bool bold) {
    QFont font;
    std::string family = face;
    QFont::Weight weight = QFont::Normal;
    // "Roboto-Bold" names the family and the weight; fall back to the default family when
    // the face is not installed.
    if (auto dash = face.rfind('-'); dash != std::string::npos) {
        std::string style = face.substr(dash + 1);
        std::transform(style.begin(), style.end(), style.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        static const std::pair<const char*, QFont::Weight> kWeights[] = {
            {"thin", QFont::Thin},     {"light", QFont::Light},       {"regular", QFont::Normal},
            {"medium", QFont::Medium}, {"semibold", QFont::DemiBold}, {"bold", QFont::Bold},
            {"black", QFont::Black},
        };
        for (const auto& [name, w] : kWeights) {
            // The family is cut only when the suffix is a known weight. "Roboto-Bold" gives Roboto
            // in bold, but a name ending in "-Foo" stays whole, dash included, and keeps the
            // normal weight.
            if (style == name) {
                family = face.substr(0, dash);
                weight = w;
                break;
            }
        }
    }
    // An empty or missing family leaves Qt's default family in place, while the weight found in
    // the suffix still applies.
    if (!family.empty() && FamilyInstalled(family))
        font.setFamily(ToQ(family));
    // Qt refuses pixel sizes of zero or less with a warning, hence the floor of 1.
    font.setPixelSize(std::max(1, pixelSize));
    // `bold` can raise the weight but not lower it: Light becomes Bold, while Black stays Black.
    font.setWeight(bold ? std::max(weight, QFont::Bold) : weight);
    return font;
}

// Narrows the font one pixel at a time and measures again after each step. At `minPixels` it stops
// even if the text is still too wide. The font must be sized in pixels: Qt reports -1 for one
// sized in points, and the loop then does not run for a `minPixels` of zero or more.
QFont ShrinkToFit(const QFont& font, const QString& text, qreal width, int minPixels) {
    QFont fitted = font;
    while (fitted.pixelSize() > minPixels && QFontMetrics(fitted).horizontalAdvance(text) > width)
        fitted.setPixelSize(fitted.pixelSize() - 1);
    return fitted;
}

// ---- skins ----------------------------------------------------------------------------------

QPixmap LoadSkin(const std::string& file) {
    if (file.empty())
        return {};
    struct Cache {
        unsigned generation = 0;
        std::unordered_map<std::string, QPixmap> pictures; // null pixmap: known missing
    };
    static Cache cache; // UI thread only
    // A new skin generation drops the names known to be missing along with the pictures, so a file
    // absent from the old skin is searched for again.
    if (cache.generation != Manager::SkinGeneration()) {
        cache.pictures.clear();
        cache.generation = Manager::SkinGeneration();
    }
    if (auto it = cache.pictures.find(file); it != cache.pictures.end())
        return it->second;
    QPixmap pixmap;
    const std::filesystem::path path = Manager::FindSkin(file);
    if (!path.empty())
        pixmap.load(QString::fromStdString(path.string()));
    // Stored even when nothing was loaded, so a missing picture costs one search per generation
    // and not one per paint. QPixmap shares its data, so handing out copies is cheap.
    cache.pictures.emplace(file, pixmap);
    return pixmap;
}

// Frames lie side by side in equal widths: a strip 120 wide with 4 states has frames of 30, and
// index 2 starts at x = 60. An index out of range, or more states than pixels, returns the whole
// strip.
QPixmap SkinFrame(const QPixmap& strip, int states, int index) {
    if (strip.isNull() || states <= 1 || index < 0 || index >= states)
        return strip;
    const int width = strip.width() / states;
    if (width <= 0)
        return strip;
    return strip.copy(index * width, 0, width, strip.height());
}

// Frames are ordered normal, hover, pressed, disabled. A shorter strip falls back to a frame it
// has: with 3 states a disabled button shows frame 0, and with 2 states a pressed one shows the
// hover frame.
int ButtonFrame(int states, bool enabled, bool hover, bool pressed) {
    if (states <= 1)
        return 0;
    if (!enabled)
        return states >= 4 ? 3 : 0;
    // A press shows only while the pointer is over the button; dragging off it goes back to frame
    // 0.
    if (pressed && hover)
        return states >= 3 ? 2 : 1;
    if (hover)
        return 1;
    return 0;
}

// Eight frames are two sets of four, unchecked first: checked and hovered gives 4 + 1 = 5. With 2
// to 7 frames only `checked` counts, so hover, press and disabled look the same.
int ToggleFrame(int states, bool checked, bool enabled, bool hover, bool pressed) {
    if (states >= 8)
        return (checked ? 4 : 0) + ButtonFrame(4, enabled, hover, pressed);
    if (states >= 2)
        return checked ? 1 : 0;
    return 0;
}

namespace {

void DrawNinePatch(QPainter& p, const QRect& target, const QPixmap& pm, int corner) {
    const int w = pm.width(), h = pm.height();
    // One corner size serves both picture and target, limited to half of their shortest side so
    // opposite corners cannot overlap. A corner of 12 on a target 16 high becomes 8. At 0 there
    // are no corners to keep and the picture is simply stretched.
    const int c = std::max(0, std::min({corner, w / 2, h / 2, target.width() / 2, target.height() / 2}));
    if (c == 0) {
        p.drawPixmap(target, pm);
        return;
    }
    // QRect's right() is the last column inside, so + 1 gives the outer edge. For left 0, width
    // 100 and c = 10 the cuts are 0, 10, 90 and 100.
    const int tx[4] = {target.left(), target.left() + c, target.right() + 1 - c, target.right() + 1};
    const int ty[4] = {target.top(), target.top() + c, target.bottom() + 1 - c, target.bottom() + 1};
    const int sx[4] = {0, c, w - c, w};
    const int sy[4] = {0, c, h - c, h};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // The - 1 turns the outer cuts back into QRect's inclusive corners, so neighbouring
            // patches meet without overlapping.
            QRect dst(QPoint(tx[col], ty[row]), QPoint(tx[col + 1] - 1, ty[row + 1] - 1));
            QRect src(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
            // When two corners use up a whole side, the patch between them has zero width or
            // height. Such a rectangle is invalid and is skipped.
            if (dst.isValid() && src.isValid())
                p.drawPixmap(dst, pm, src);
        }
    }
}

} // namespace

// Mode 0 crops from the top left without scaling, 2 centres, 3 keeps corners of `param` pixels,
// and other values stretch to the target. `param` has no effect outside mode 3.
void DrawPicture(QPainter& p, const QRect& target, const QPixmap& pm, int mode, int param) {
    if (pm.isNull() || target.isEmpty())
        return;
    switch (mode) {
    case 0:
        p.drawPixmap(
            target.topLeft(), pm,
            QRect(0, 0, std::min(pm.width(), target.width()), std::min(pm.height(), target.height())));
        break;
    case 2: {
        QSize size = pm.size();
        // Only a picture too large for the target is scaled: 200 by 100 in a 100 by 100 target
        // becomes 100 by 50, while 20 by 20 keeps its size.
        if (size.width() > target.width() || size.height() > target.height())
            size.scale(target.size(), Qt::KeepAspectRatio);
        QRect r(QPoint(0, 0), size);
        r.moveCenter(target.center());
        p.drawPixmap(r, pm);
        break;
    }
    case 3:
        DrawNinePatch(p, target, pm, param);
        break;
    default:
        p.drawPixmap(target, pm);
        break;
    }
}

// ---- built-in drawing -------------------------------------------------------------------------

void DrawFocusRing(QPainter& p, const QRectF& r, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(theme::Accent(), 2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide reaches 1 to either side of its path, so the inset of 1 keeps the ring inside
    // `r`.
    const QRectF box = r.adjusted(1, 1, -1, -1);
    const qreal rr = std::min({radius, box.width() / 2, box.height() / 2});
    p.drawRoundedRect(box, rr, rr);
    p.restore();
}

// An invalid `border` colour means no outline, and the fill then covers the full rectangle.
void DrawPanel(QPainter& p, const QRectF& r, const QColor& fill, qreal radius, const QColor& border) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF box = r;
    if (border.isValid()) {
        p.setPen(QPen(border, 1.0));
        // Half a pixel inwards puts the 1-pixel line on pixel centres when the edges are whole
        // numbers. Without it, antialiasing would spread the line over two pixel rows.
        box.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(fill);
    // A radius above half the shorter side is cut down: 14 on a bordered panel 20 high becomes
    // 9.5, as the inset leaves 19. Zero or less draws square corners.
    const qreal rr = std::min({radius, box.width() / 2, box.height() / 2});
    if (rr > 0)
        p.drawRoundedRect(box, rr, rr);
    else
        p.drawRect(box);
    p.restore();
}

namespace {

// A plain, case-sensitive substring test: "keyboard" also holds "key". DrawIcon therefore lowers
// the name first and depends on the order of its tests.
bool Has(const std::string& name, const char* word) {
    return name.find(word) != std::string::npos;
}

// Drawn pointing left, then turned about the centre of the box. Qt's y axis points down, so
// positive angles turn clockwise: 90 points up, 180 right and -90 down. Pen and colour are the
// caller's.
void Arrow(QPainter& p, const QRectF& b, qreal angleDeg) {
    p.save();
    p.translate(b.center());
    p.rotate(angleDeg);
    const qreal s = std::min(b.width(), b.height()) * 0.32;
    p.drawLine(QPointF(-s, 0), QPointF(s, 0));
    p.drawLine(QPointF(-s, 0), QPointF(-s * 0.2, -s * 0.8));
    p.drawLine(QPointF(-s, 0), QPointF(-s * 0.2, s * 0.8));
    p.restore();
}

void Gear(QPainter& p, const QRectF& b) {
    const QPointF c = b.center();
    const qreal r = std::min(b.width(), b.height()) * 0.28;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        // The eight teeth stand 45 degrees apart and reach 1.45 r, about 0.41 of the side, so they
        // stay inside the box.
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r,
                   c + QPointF(std::cos(a), std::sin(a)) * r * 1.45);
    }
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r * 0.4, r * 0.4);
}

} // namespace

// Chooses a drawing by the words in the picture's file name. The first matching branch wins, so
// moving a branch or adding a short word early can change the icons of other names.
void DrawIcon(QPainter& p, const QRectF& box, const std::string& skinName, const QColor& color) {
    std::string name = skinName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // Folder names must not choose the icon: "menu/home.png" would otherwise match "menu" and show
    // three dots instead of the house.
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);

    const qreal side = std::min(box.width(), box.height());
    // Leaving here, before save(), keeps save() and restore() paired.
    if (side < 4)
        return;
    const QRectF b(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const QPointF c = b.center();
    const qreal u = side / 24.0; // icons are designed on a 24-unit grid

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The line grows with the icon but stays at least 1.2 wide: a side of 24 gives 1.8, while a
    // side of 12 would give 0.9 and takes the floor.
    QPen pen(color, std::max<qreal>(1.2, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    // The screen editor's tools come first: their names also hold "lcd" and "add".
    if (Has(name, "addtext")) {
        QFont f = p.font();
        // The side is at least 4 here, so u is at least 1/6 and the truncated size at least 2,
        // which setPixelSize accepts.
        f.setPixelSize(int(16 * u));
        f.setBold(true);
        p.setFont(f);
        p.drawText(b, Qt::AlignCenter, QStringLiteral("T"));
    } else if (Has(name, "copy")) {
        p.drawRoundedRect(QRectF(c + QPointF(-7 * u, -7 * u), c + QPointF(3 * u, 3 * u)), 1.5 * u, 1.5 * u);
        p.drawRoundedRect(QRectF(c + QPointF(-3 * u, -3 * u), c + QPointF(7 * u, 7 * u)), 1.5 * u, 1.5 * u);
    } else if (Has(name, "erase")) {
        QPolygonF eraser({c + QPointF(-8 * u, 3 * u), c + QPointF(1 * u, -6 * u), c + QPointF(7 * u, 0),
                          c + QPointF(-2 * u, 9 * u)});
        p.drawPolygon(eraser);
        p.drawLine(c + QPointF(-4 * u, -1 * u), c + QPointF(2 * u, 5 * u));
    } else if (Has(name, "revoke") || Has(name, "undo")) {
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this is
        // the upper half. It ends at (-7, 2) units from the centre, where the two lines form the
        // arrowhead.
        p.drawArc(QRectF(c + QPointF(-7 * u, -5 * u), c + QPointF(7 * u, 9 * u)), 0, 180 * 16);
        p.drawLine(c + QPointF(-7 * u, 2 * u), c + QPointF(-10 * u, -1 * u));
        p.drawLine(c + QPointF(-7 * u, 2 * u), c + QPointF(-4 * u, -1 * u));
    } else if (Has(name, "lcd_edit")) {
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(6 * u, -6 * u));
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(-6 * u, 2.5 * u));
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(-2.5 * u, 6 * u));
    } else if (Has(name, "trash") || Has(name, "list_del")) {
        // A bin: lid with its handle, body narrowing to the bottom, two ribs.
        p.drawLine(c + QPointF(-8 * u, -5 * u), c + QPointF(8 * u, -5 * u));
        p.drawLine(c + QPointF(-2.5 * u, -5 * u), c + QPointF(-2.5 * u, -7.5 * u));
        p.drawLine(c + QPointF(-2.5 * u, -7.5 * u), c + QPointF(2.5 * u, -7.5 * u));
        p.drawLine(c + QPointF(2.5 * u, -7.5 * u), c + QPointF(2.5 * u, -5 * u));
        p.drawPolyline(QPolygonF({c + QPointF(-6 * u, -5 * u), c + QPointF(-5 * u, 8 * u),
                                  c + QPointF(5 * u, 8 * u), c + QPointF(6 * u, -5 * u)}));
        p.drawLine(c + QPointF(-2 * u, -2 * u), c + QPointF(-2 * u, 5 * u));
        p.drawLine(c + QPointF(2 * u, -2 * u), c + QPointF(2 * u, 5 * u));
    } else if (Has(name, "close") || Has(name, "del")) {
        // Names with "list_del" have already gone to the bin above; placed earlier, this test for
        // "del" would turn them into a cross.
        const qreal s = 6 * u;
        p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
        p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
    } else if (Has(name, "more") || Has(name, "menu")) {
        // The filled brush lasts until the restore() at the end, so the caller's brush is
        // untouched.
        p.setBrush(color);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(c + QPointF(i * 5.5 * u, 0), 1.6 * u, 1.6 * u);
    } else if (Has(name, "_min") || Has(name, "minim")) {
        p.drawLine(c + QPointF(-6 * u, 0), c + QPointF(6 * u, 0));
    } else if (Has(name, "setting") || Has(name, "config") || Has(name, "perf")) {
        Gear(p, b);
    } else if (Has(name, "website") || Has(name, "web") || Has(name, "globe")) {
        const qreal r = 8 * u;
        p.drawEllipse(c, r, r);
        p.drawEllipse(c, r * 0.45, r);
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
    } else if (Has(name, "skin") || Has(name, "theme")) {
        p.drawEllipse(c, 8 * u, 8 * u);
        p.setBrush(color);
        for (int i = 0; i < 3; ++i) {
            // Starts at -90 degrees, which is up on a y axis that points down. The three dots sit
            // at -90, 30 and 150 degrees.
            const qreal a = -M_PI / 2 + i * 2 * M_PI / 3;
            p.drawEllipse(c + QPointF(std::cos(a), std::sin(a)) * 4 * u, 1.6 * u, 1.6 * u);
        }
    } else if (Has(name, "return") || Has(name, "back") || Has(name, "left")) {
        Arrow(p, b, 0);
    } else if (Has(name, "right")) {
        Arrow(p, b, 180);
    } else if (Has(name, "_up") || Has(name, "top")) {
        Arrow(p, b, 90);
    } else if (Has(name, "down") || Has(name, "bottom")) {
        Arrow(p, b, -90);
    } else if (Has(name, "inport") || Has(name, "import")) {
        p.drawLine(c + QPointF(0, -7 * u), c + QPointF(0, 3 * u));
        p.drawLine(c + QPointF(-4 * u, -1 * u), c + QPointF(0, 3 * u));
        p.drawLine(c + QPointF(4 * u, -1 * u), c + QPointF(0, 3 * u));
        p.drawPolyline(QPolygonF({c + QPointF(-7 * u, 2 * u), c + QPointF(-7 * u, 7 * u),
                                  c + QPointF(7 * u, 7 * u), c + QPointF(7 * u, 2 * u)}));
    } else if (Has(name, "add") || Has(name, "plus") || Has(name, "new")) {
        p.drawLine(c + QPointF(-6 * u, 0), c + QPointF(6 * u, 0));
        p.drawLine(c + QPointF(0, -6 * u), c + QPointF(0, 6 * u));
    } else if (Has(name, "home")) {
        p.drawPolyline(QPolygonF({c + QPointF(-8 * u, 0), c + QPointF(0, -7 * u), c + QPointF(8 * u, 0)}));
        p.drawRect(QRectF(c + QPointF(-5.5 * u, -1 * u), c + QPointF(5.5 * u, 7 * u)));
    } else if (Has(name, "nimbus") || Has(name, "music") || Has(name, "wave")) {
        const qreal heights[5] = {4, 9, 13, 7, 10};
        for (int i = 0; i < 5; ++i) {
            const qreal x = c.x() + (i - 2) * 3.6 * u;
            p.drawLine(QPointF(x, c.y() + 6 * u), QPointF(x, c.y() + 6 * u - heights[i] * u));
        }
    } else if (Has(name, "light") || Has(name, "bulb")) {
        p.drawEllipse(c + QPointF(0, -2 * u), 5.5 * u, 5.5 * u);
        p.drawLine(c + QPointF(-2.5 * u, 5 * u), c + QPointF(2.5 * u, 5 * u));
        p.drawLine(c + QPointF(-1.8 * u, 7.5 * u), c + QPointF(1.8 * u, 7.5 * u));
    } else if (Has(name, "customkey") || Has(name, "key") || Has(name, "keyboard")) {
        p.drawRoundedRect(QRectF(c + QPointF(-9 * u, -6 * u), c + QPointF(9 * u, 6 * u)), 2 * u, 2 * u);
        // The round pen cap makes each point a dot as wide as the pen. Columns fall at -6, -2, 2
        // and 6 units, rows at -3.5 and 0, which leaves room for the long bar below.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawPoint(c + QPointF((col - 1.5) * 4 * u, (row - 1) * 3.5 * u));
        p.drawLine(c + QPointF(-4 * u, 3 * u), c + QPointF(4 * u, 3 * u));
    } else if (Has(name, "macro") || Has(name, "record")) {
        p.drawEllipse(c, 8 * u, 8 * u);
        p.setBrush(color);
        p.drawEllipse(c, 3.5 * u, 3.5 * u);
    } else if (Has(name, "file") || Has(name, "doc")) {
        // One unbroken line: round the sheet and back to (2, -8), then down and across for the
        // folded corner.
        p.drawPolyline(
            QPolygonF({c + QPointF(2 * u, -8 * u), c + QPointF(-6 * u, -8 * u), c + QPointF(-6 * u, 8 * u),
                       c + QPointF(6 * u, 8 * u), c + QPointF(6 * u, -4 * u), c + QPointF(2 * u, -8 * u),
                       c + QPointF(2 * u, -4 * u), c + QPointF(6 * u, -4 * u)}));
    } else if (Has(name, "usb")) {
        p.drawLine(c + QPointF(0, -8 * u), c + QPointF(0, 6 * u));
        p.drawEllipse(c + QPointF(0, 7 * u), 1.5 * u, 1.5 * u);
        p.drawPolyline(
            QPolygonF({c + QPointF(0, 2 * u), c + QPointF(-5 * u, -1 * u), c + QPointF(-5 * u, -4 * u)}));
        p.drawPolyline(
            QPolygonF({c + QPointF(0, 0), c + QPointF(5 * u, -3 * u), c + QPointF(5 * u, -5 * u)}));
    } else if (Has(name, "battery") || Has(name, "devicestatus")) {
        p.drawRoundedRect(QRectF(c + QPointF(-9 * u, -5 * u), c + QPointF(7 * u, 5 * u)), 1.5 * u, 1.5 * u);
        p.drawLine(c + QPointF(9 * u, -2 * u), c + QPointF(9 * u, 2 * u));
        // The bar has a fixed length; it is part of the symbol and does not show a real charge
        // level.
        p.fillRect(QRectF(c + QPointF(-7 * u, -3 * u), c + QPointF(2 * u, 3 * u)), color);
    } else if (Has(name, "help")) {
        p.drawEllipse(c, 9 * u, 9 * u);
        QFont f = p.font();
        f.setPixelSize(int(12 * u));
        f.setBold(true);
        p.setFont(f);
        p.drawText(b, Qt::AlignCenter, QStringLiteral("?"));
    } else if (Has(name, "lcd") || Has(name, "screen")) {
        p.drawRoundedRect(QRectF(c + QPointF(-9 * u, -6 * u), c + QPointF(9 * u, 5 * u)), 1.5 * u, 1.5 * u);
        p.drawLine(c + QPointF(-3 * u, 8 * u), c + QPointF(3 * u, 8 * u));
    } else if (Has(name, "vip") || Has(name, "join") || Has(name, "star")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners 36 degrees apart, starting at the top, alternate between radius 8.5 for
            // even `i` and 3.8 for odd, which makes five points.
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal r = (i % 2 ? 3.8 : 8.5) * u;
            star << c + QPointF(std::cos(a), std::sin(a)) * r;
        }
        p.drawPolygon(star);
    } else if (Has(name, "list")) {
        for (int i = -1; i <= 1; ++i)
            p.drawLine(c + QPointF(-7 * u, i * 5 * u), c + QPointF(7 * u, i * 5 * u));
    } else if (Has(name, "edit") || Has(name, "pen")) {
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(6 * u, -6 * u));
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(-6 * u, 2.5 * u));
        p.drawLine(c + QPointF(-6 * u, 6 * u), c + QPointF(-2.5 * u, 6 * u));
    } else if (Has(name, "knob")) {
        // A rotary knob from above: grip marks round the rim, the pointer, and the turn arrows.
        p.drawEllipse(c, 6.5 * u, 6.5 * u);
        for (int i = 0; i < 12; ++i) {
            const qreal a = i * M_PI / 6;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 6.5 * u,
                       c + QPointF(std::cos(a), std::sin(a)) * 7.8 * u);
        }
        p.drawLine(c + QPointF(0, -2 * u), c + QPointF(0, -5 * u));
        const QRectF ring(c + QPointF(-10.5 * u, -10.5 * u), c + QPointF(10.5 * u, 10.5 * u));
        // The two arcs cover 100 to 150 and 30 to 80 degrees, leaving a gap of 20 degrees at the
        // top, above the pointer.
        p.drawArc(ring, 100 * 16, 50 * 16);
        p.drawArc(ring, 30 * 16, 50 * 16);
    } else if (Has(name, "logo")) {
        // A keycap seen from above, the product's mark.
        p.drawRoundedRect(QRectF(c + QPointF(-9 * u, -9 * u), c + QPointF(9 * u, 9 * u)), 4 * u, 4 * u);
        // The inner face sits one unit above the centre, so the rim is 2.5 units at the top and
        // 4.5 at the bottom.
        p.drawRoundedRect(QRectF(c + QPointF(-5.5 * u, -6.5 * u), c + QPointF(5.5 * u, 4.5 * u)), 2.5 * u,
                          2.5 * u);
    } else {
        // A name without a known word still gets a visible mark, so a missing picture does not
        // leave an empty button.
        p.drawRoundedRect(QRectF(c + QPointF(-7 * u, -7 * u), c + QPointF(7 * u, 7 * u)), 3 * u, 3 * u);
    }
    p.restore();
}

// Paints a single still picture; the caller makes it turn by passing a growing `angle` in degrees
// and repainting.
void DrawSpinner(QPainter& p, const QRectF& box, int angle, const QColor& color) {
    const qreal side = std::min(box.width(), box.height()) * 0.6;
    if (side < 4)
        return;
    QRectF r(0, 0, side, side);
    r.moveCenter(box.center());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The ring is a tenth of its diameter thick and at least 2: a box of 50 gives a side of 30 and
    // a line of 3.
    const qreal width = std::max<qreal>(2.0, side / 10);
    QColor track = color;
    track.setAlphaF(0.18f);
    p.setPen(QPen(track, width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(r);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles grow anticlockwise, so the minus sign makes a growing `angle` turn clockwise: 90
    // puts the start at six o'clock.
    p.drawArc(r, -angle * 16, 100 * 16);
    p.restore();
}

QIcon BuiltInAppIcon() {
    QPixmap pixmap(64, 64);
    // A new QPixmap has undefined content; without this fill the area outside the rounded corners
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The accent is read once, so an icon already made keeps its colour when the accent changes
    // later.
    DrawPanel(painter, QRectF(2, 2, 60, 60), theme::Accent(), 14);
    DrawIcon(painter, QRectF(8, 8, 48, 48), "keyboard", Qt::white);
    return QIcon(pixmap);
}

QString PopupStyleSheet(int itemHeight, int radius) {
    // name() gives "#rrggbb" without alpha, so a translucent theme colour becomes opaque in the
    // menu.
    const QString text = theme::Text().name();
    const QString accent = theme::Accent().name();
    const QString surface = theme::Raised().name();
    const QString border = theme::Border().name();
    // Padding goes above and below the text: an item height of 30 gives 6 pixels, and 18 or less
    // gives 0.
    const int pad = std::max(0, (itemHeight - 18) / 2);
    // The arg() calls fill the lowest markers left, so their order must follow the numbers %1 to
    // %7. A marker used twice, such as %2, is replaced in both places.
    return QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3px; padding: 4px; }"
                          "QMenu::item { color: %4; padding: %5px 18px %5px 14px; border-radius: 6px; }"
                          "QMenu::item:selected { background: %6; color: white; }"
                          "QMenu::item:disabled { color: %7; }"
                          "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }")
        .arg(surface, border)
        .arg(radius)
        .arg(text)
        .arg(pad)
        .arg(accent, theme::TextDim().name());
}

} // namespace kivo::toolkit_detail
