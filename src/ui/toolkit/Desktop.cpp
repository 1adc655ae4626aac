/*
 * Connects the toolkit to the desktop around it: pointer and screen coordinates, file dialogs, the
 * tray icon, event pumping and window pictures. The dialogs share one filter converter, which
 * turns two list notations into Qt's. The tray icon keeps its picture, tooltip, battery level and
 * menu in its Impl and shows them through one of two backends, a status notifier item or Qt's tray
 * icon, chosen in Add. Clicks from either backend are posted as messages to the owner window, and
 * ShowMenu builds a popup from the stored entries.
 */
#include "ui/toolkit/Desktop.h"

#include "platform/IconTheme.h"
#include "ui/toolkit/MWindow.h"
#include "ui/toolkit/Manager.h"
#include "ui/toolkit/MenuWnd.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace kivo {

using namespace toolkit_detail;

Point GetCursorPos() {
    return FromQtPoint(QCursor::pos());
}

// Finds the screen that holds a device pixel and scales only the offset from that screen's origin;
// the origin itself is taken as equal in both systems. With a screen at left 1920 and ratio 1.5,
// device x 2220 is 300 pixels in, so 200 units, and gives 2120. The first matching screen wins,
// and a point on none of them comes back unchanged.
Point ScreenFromDevicePixels(Point device, const std::vector<ScreenScale>& screens) {
    for (const ScreenScale& screen : screens) {
        const Rect& g = screen.geometry;
        // A ratio of zero or less counts as 1, which also keeps the division below valid.
        const double ratio = screen.ratio > 0 ? screen.ratio : 1.0;
        const double dx = (device.x - g.left) / ratio, dy = (device.y - g.top) / ratio;
        if (dx >= 0 && dy >= 0 && dx < g.Width() && dy < g.Height())
            return Point{g.left + static_cast<int>(std::floor(dx)), g.top + static_cast<int>(std::floor(dy))};
    }
    return device;
}

Point ScreenFromDevicePixels(Point device) {
    std::vector<ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // Right and bottom are computed from the size because QRect::right() and bottom() lie one
        // short of left + width and top + height.
        screens.push_back({Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                           screen->devicePixelRatio()});
    }
    const Point qt = ScreenFromDevicePixels(device, screens);
    return FromQtPoint(QPoint(qt.x, qt.y)); // the program's scale comes on top of the desktop's
}

namespace {

// Strips spaces only, not tabs or line ends. A string of nothing but spaces gives an empty one.
std::string Trim(std::string s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// Keeps empty parts, so "a||" gives "a", "" and "". At the last part `end` is npos, and the
// oversized count makes substr take the rest.
std::vector<std::string> Split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = s.find(separator, start);
        parts.push_back(s.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string Patterns(std::string patterns) {
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    return Trim(patterns);
}

} // namespace

// Turns "Images (*.png)|*.png;*.jpg||" into "Images (*.png *.jpg)", and the line form "Images
// (*.png;*.jpg)\nAll (*)" into "Images (*.png *.jpg);;All (*)". One '|' anywhere selects the first
// form.
std::string QtFileFilter(const std::string& filter) {
    std::vector<std::string> entries;
    if (filter.find('|') != std::string::npos) {
        // "Name|patterns|Name|patterns||"
        const std::vector<std::string> parts = Split(filter, '|');
        // Takes names and patterns in pairs; a last part without a partner is left out, and the
        // empty parts after a closing "||" are skipped by the name check.
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
            const std::string name = Trim(parts[i]);
            if (name.empty())
                continue;
            const std::string patterns = Patterns(parts[i + 1]);
            // A name that already shows its patterns keeps them once.
            const auto open = name.find('(');
            entries.push_back((open == std::string::npos ? name : Trim(name.substr(0, open))) + " (" +
                              patterns + ")");
        }
    } else {
        for (const std::string& part : Split(filter, '\n')) {
            const std::string entry = Trim(part);
            if (entry.empty())
                continue;
            // Only the text between the first '(' and the last ')' is rewritten, and anything
            // after the ')' is dropped. An entry without such a pair goes through as it is.
            const auto open = entry.find('(');
            const auto close = entry.rfind(')');
            if (open != std::string::npos && close != std::string::npos && close > open)
                entries.push_back(entry.substr(0, open + 1) +
                                  Patterns(entry.substr(open + 1, close - open - 1)) + ")");
            else
                entries.push_back(entry);
        }
    }
    std::string joined;
    for (const std::string& entry : entries)
        joined += (joined.empty() ? "" : ";;") + entry;
    return joined;
}

std::string ShowOpenFileDialog(MWindow* parent, const std::string& title, const std::string& filter,
                               const std::string& folder) {
    // Blocks until the user closes the dialog. On cancel Qt returns a null string, which goes
    // through FromQ like a path.
    const QString path =
        QFileDialog::getOpenFileName(WidgetOf(parent), ToQ(title), ToQ(folder), ToQ(QtFileFilter(filter)));
    return FromQ(path);
}

std::vector<std::string> ShowOpenFilesDialog(MWindow* parent, const std::string& title,
                                             const std::string& filter, const std::string& folder) {
    const QStringList paths =
        QFileDialog::getOpenFileNames(WidgetOf(parent), ToQ(title), ToQ(folder), ToQ(QtFileFilter(filter)));
    // Stays empty when the user cancels, since Qt then returns an empty list.
    std::vector<std::string> chosen;
    for (const QString& path : paths)
        chosen.push_back(FromQ(path));
    return chosen;
}

std::string ShowSaveFileDialog(MWindow* parent, const std::string& title, const std::string& filter,
                               const std::string& suggestedPath) {
    // Qt takes a path with a file name here too: it opens the folder and preselects the name.
    const QString path = QFileDialog::getSaveFileName(WidgetOf(parent), ToQ(title), ToQ(suggestedPath),
                                                      ToQ(QtFileFilter(filter)));
    return FromQ(path);
}

// ---- TrayIcon -------------------------------------------------------------------------------------

namespace {

// The desktop file and themed icon the program is installed under.
constexpr const char* kTrayItemId = "kivo-hub";
constexpr const char* kTrayIconName = "kivo-hub";
// Sizes of the pictures a StatusNotifier host may pick from (panels of 16 to 64 px).
constexpr int kTrayPixmapSizes[] = {22, 32, 64};

TrayPixmap ToTrayPixmap(const QIcon& icon, int size) {
    // An icon may hand out a picture of another size than asked for, hence the check. Scaling
    // keeps the proportions, so the result can still be narrower or lower than `size`; the real
    // width and height are what is recorded.
    QImage image = icon.pixmap(size, size).toImage();
    if (image.width() != size || image.height() != size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The rows are read as QRgb below, which needs this 32-bit format with colours not
    // premultiplied by alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    TrayPixmap pixmap{image.width(), image.height(), {}};
    pixmap.argb.reserve(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Four bytes per pixel in the order alpha, red, green, blue, whatever the byte order
            // of the machine.
            pixmap.argb.push_back(static_cast<std::uint8_t>(qAlpha(pixel)));
            pixmap.argb.push_back(static_cast<std::uint8_t>(qRed(pixel)));
            pixmap.argb.push_back(static_cast<std::uint8_t>(qGreen(pixel)));
            pixmap.argb.push_back(static_cast<std::uint8_t>(qBlue(pixel)));
        }
    }
    return pixmap;
}

} // namespace

// State and backends of one tray icon. At most one of `item` and `icon` is set. The backends'
// callbacks capture `this`, so the object must stay at its address while they live. The
// constructor fills it by position, so a new or moved field has to be matched there.
struct TrayIcon::Impl {
    MWindow* owner;
    std::uint32_t message;
    int id;
    std::uint32_t commandMessage;
    std::unique_ptr<StatusNotifierItem> item; // where the session bus has a watcher
    // The owner's widget may delete the icon first; QPointer then turns null, so Remove does not
    // delete it twice.
    QPointer<QSystemTrayIcon> icon;           // else this; owned by the owner's window widget
    std::string iconFile;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    // Below 0 means the level is not known and no gauge is drawn.
    int level = -1;
    bool charging = false;

    // Looks the widget up on each call, and drops the message when the window is gone.
    void Post(std::uint32_t what, WParam wparam, LParam lparam) const {
        auto* window = static_cast<WindowWidget*>(WidgetOf(owner));
        if (window && window->owner)
            window->owner->PostMessageW(what, wparam, lparam);
    }

    QIcon Picture() const {
        const QPixmap skin = LoadSkin(iconFile);
        const QIcon base = skin.isNull() ? BuiltInAppIcon() : QIcon(skin);
        if (level < 0)
            return base;
        // A gauge along the bottom edge, legible at the tray's 16-24 px: green, amber below
        // 30 %, red below 15 %; a charging keyboard shows a blue one.
        QPixmap picture = base.pixmap(64, 64);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(4, 44, 56, 18);
        painter.setPen(QPen(Qt::black, 3));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(frame, 4, 4);
        // Charging is tested first, so a charging keyboard at 10 % is blue, not red. The limits
        // belong to the higher colour: 15 is amber, 30 is green.
        const QColor fill = charging     ? QColor(0x2f, 0x80, 0xed)
                            : level < 15 ? QColor(0xe0, 0x30, 0x30)
                            : level < 30 ? QColor(0xf0, 0xa0, 0x20)
                                         : QColor(0x30, 0xb0, 0x50);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The frame is 56 wide and loses 3 on each side, so 100 % fills 50 units and 40 % fills
        // 20. A level above 100 is drawn as full.
        const double width = (frame.width() - 6) * std::clamp(level, 0, 100) / 100.0;
        painter.drawRect(QRectF(frame.left() + 3, frame.top() + 3, width, frame.height() - 6));
        painter.end();
        return QIcon(picture);
    }

    // Does nothing before a backend exists; Add calls it once there is one.
    void ShowPicture() const {
        const QIcon picture = Picture();
        if (item) {
            std::vector<TrayPixmap> pixmaps;
            for (int size : kTrayPixmapSizes)
                pixmaps.push_back(ToTrayPixmap(picture, size));
            item->SetPixmaps(std::move(pixmaps));
        } else if (icon) {
            icon->setIcon(picture);
        }
    }

    void ShowTooltip() const {
        if (item)
            item->SetToolTip(Manager::GetDeviceName(), tooltip);
        else if (icon)
            icon->setToolTip(ToQ(tooltip));
    }

    bool MakeStatusNotifier() {
        StatusNotifierEvents events;
        events.activate = [this] {
            Post(message, WParam(id), kLeftClick);
        };
        events.contextMenu = [this] {
            Post(message, WParam(id), kRightClick);
        };
        // The chosen entry's id goes in both parameters of the command message.
        events.menuItem = [this](int entry) {
            Post(commandMessage, WParam(entry), LParam(entry));
        };
        // A panel that cannot find the themed name may show nothing rather than the pictures
        // (LXQt's does), so a copy whose icon is not installed offers the pictures alone.
        const std::string iconName = AppIconInstalled(kTrayIconName) ? kTrayIconName : "";
        item = StartStatusNotifierItem(kTrayItemId, iconName, Manager::GetDeviceName(), std::move(events));
        // A menu set before Add is handed over here. False lets Add try the other backend.
        if (item)
            item->SetMenu(menu);
        return item != nullptr;
    }

    bool MakeXEmbedIcon(QWidget* window) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return false;
        // The window is the parent and also the context of the connection, so the handler goes
        // when either the window or the icon is destroyed.
        auto* tray = new QSystemTrayIcon(window);
        QObject::connect(tray, &QSystemTrayIcon::activated, window,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                             // A middle click counts as a left click.
                             case QSystemTrayIcon::MiddleClick:
                                 Post(message, WParam(id), kLeftClick);
                                 return;
                             case QSystemTrayIcon::DoubleClick:
                                 Post(message, WParam(id), kDoubleClick);
                                 return;
                             case QSystemTrayIcon::Context:
                                 Post(message, WParam(id), kRightClick);
                                 return;
                             default:
                                 return;
                             }
                         });
        icon = tray;
        return true;
    }
};

TrayIcon::TrayIcon(MWindow* owner, std::uint32_t message, int id, std::uint32_t commandMessage)
    : impl_(std::make_unique<Impl>(Impl{owner, message, id, commandMessage, {}, {}, {}, {}, {}, -1, false})) {
}

TrayIcon::~TrayIcon() {
    // Needed because the Qt icon belongs to the window widget and could outlive Impl, which its
    // handler uses.
    Remove();
}

bool TrayIcon::IsAvailable() {
    return StatusNotifierWatcherPresent() || QSystemTrayIcon::isSystemTrayAvailable();
}

// Creates a backend on the first call only; later calls replace the picture and tooltip of the one
// in use. A level or menu set earlier is picked up. Without a window or a backend it returns false
// and stores nothing.
bool TrayIcon::Add(const std::string& iconFile, const std::string& tooltip) {
    QWidget* window = WidgetOf(impl_->owner);
    if (!window)
        return false;
    // The desktop's own menu and themed icon first; Qt's tray icon where no watcher runs.
    if (!impl_->item && !impl_->icon && !impl_->MakeStatusNotifier() && !impl_->MakeXEmbedIcon(window))
        return false;
    impl_->iconFile = iconFile;
    impl_->tooltip = tooltip;
    impl_->ShowPicture();
    impl_->ShowTooltip();
    if (impl_->icon)
        impl_->icon->show();
    return true;
}

void TrayIcon::SetTooltip(const std::string& tooltip) {
    impl_->tooltip = tooltip;
    impl_->ShowTooltip();
}

std::string TrayIcon::Tooltip() const {
    return impl_->tooltip;
}

void TrayIcon::SetBattery(int level, bool charging) {
    // Skips drawing the picture again when a report brings nothing new.
    if (impl_->level == level && impl_->charging == charging)
        return;
    impl_->level = level;
    impl_->charging = charging;
    impl_->ShowPicture();
}

void TrayIcon::SetMenu(std::vector<TrayMenuItem> items) {
    impl_->menu = std::move(items);
    // Qt's icon gets no menu here: the stored entries are used when ShowMenu runs.
    if (impl_->item)
        impl_->item->SetMenu(impl_->menu);
}

const std::vector<TrayMenuItem>& TrayIcon::Menu() const {
    return impl_->menu;
}

bool TrayIcon::ShowMenu(Point screenPos) const {
    // Built afresh from the stored entries on each call, so it shows the latest SetMenu.
    MenuWnd menu(impl_->owner, screenPos, impl_->commandMessage);
    for (const TrayMenuItem& entry : impl_->menu) {
        switch (entry.kind) {
        case TrayMenuItem::Kind::Separator:
            menu.AddSeparator();
            break;
        case TrayMenuItem::Kind::Info:
            menu.AddItem("", entry.label, entry.id, -1, 1);
            break;
        case TrayMenuItem::Kind::Radio:
            menu.AddItem("", entry.label, entry.id, entry.checked ? 1 : 0);
            break;
        case TrayMenuItem::Kind::Action:
            menu.AddItem("", entry.label, entry.id);
            break;
        }
    }
    return menu.Show();
}

void TrayIcon::Remove() {
    // Deleting the icon turns the QPointer null, so a second Remove does nothing and Add can
    // create a backend again. Picture name, tooltip, level and menu are kept.
    impl_->item.reset();
    if (impl_->icon) {
        impl_->icon->hide();
        delete impl_->icon.data();
    }
}

bool TrayIcon::IsShown() const {
    // Having an item is not enough; it must also be registered.
    if (impl_->item)
        return impl_->item->IsRegistered();
    return impl_->icon && impl_->icon->isVisible();
}

bool TrayIcon::IsStatusNotifier() const {
    return impl_->item != nullptr;
}

void PumpEvents(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // Runs at least one pass, even for 0 ms. Each pass handles what is queued for up to 10 ms, and
    // the time is checked after it, so the call can last a little longer than asked. Event
    // handlers run inside it.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < milliseconds);
}

bool SaveWindowPicture(const MWindow& window, const std::string& path) {
    QWidget* widget = WidgetOf(&window);
    // grab() has the widget paint itself into a pixmap instead of copying the screen, so windows
    // lying over it do not show. The format is PNG whatever the path's ending. False without a
    // widget or when saving fails.
    return widget && widget->grab().save(QString::fromStdString(path), "PNG");
}

} // namespace kivo
