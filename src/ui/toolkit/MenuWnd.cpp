/*
 * Collects menu entries in a plain list and, on Show, copies them into a Qt popup that then lives
 * on its own. The constructor and the add calls just store values. A choice travels from the
 * command kept in the QAction, through the triggered signal, to a message posted to the owner
 * window. Nothing in the popup refers back to the builder object, so that object may be gone by
 * the time the user chooses.
 */
#include "ui/toolkit/MenuWnd.h"

#include "ui/toolkit/Manager.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QIcon>
#include <QMenu>

namespace kivo {

using namespace toolkit_detail;

MenuWnd::MenuWnd(MWindow* owner, Point screenPos, std::uint32_t message, const std::string& skin,
                 int itemHeight, int width, int backMode)
    : owner_(owner), pos_(screenPos), message_(message), skin_(skin), itemHeight_(itemHeight), width_(width),
      backMode_(backMode) {}

void MenuWnd::AddItem(const std::string& icon, const std::string& text, int command, int checkState,
                      int flags) {
    entries_.push_back(Entry{icon, text, command, checkState, flags, false});
}

void MenuWnd::AddSeparator() {
    entries_.push_back(Entry{{}, {}, 0, -1, 0, true});
}

bool MenuWnd::Show() {
    if (entries_.empty() || !owner_ || !OnUiThread())
        return false;
    auto* parent = static_cast<WindowWidget*>(WidgetOf(owner_));
    if (!parent)
        return false;

    auto* menu = new QMenu(parent);
    // Show returns while the menu is still open, so the menu has to free itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int radius = backMode_ == 1 ? 10 : 0;
    QString sheet = PopupStyleSheet(itemHeight_ >= 24 ? itemHeight_ : 32, radius);
    // Appended after the built-in sheet, so this rule wins over an equally specific QMenu rule
    // there. The outer 12 pixels of the picture form the frame and keep their size; the rest is
    // stretched.
    if (const std::filesystem::path picture = Manager::FindSkin(skin_); !picture.empty()) {
        const QString path = QString::fromStdString(picture.generic_string());
        sheet += QStringLiteral("QMenu { background: transparent; border: none; "
                                "border-image: url(\"%1\") 12 12 12 12 stretch; }")
                     .arg(path);
    }
    // The window itself is rectangular: without translucency its corners would show outside the
    // rounded background.
    if (radius > 0) {
        menu->setWindowFlag(Qt::FramelessWindowHint);
        menu->setWindowFlag(Qt::NoDropShadowWindowHint);
        menu->setAttribute(Qt::WA_TranslucentBackground);
    }
    menu->setStyleSheet(sheet);
    menu->setMinimumWidth(width_);
    for (const Entry& entry : entries_) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToMenuText(entry.text));
        action->setData(entry.command);
        // At -1 the action stays uncheckable and gets no check mark.
        if (entry.checkState >= 0) {
            action->setCheckable(true);
            action->setChecked(entry.checkState == 1);
        }
        action->setEnabled(!(entry.flags & 1));
        if (const QPixmap pic = LoadSkin(entry.icon); !pic.isNull())
            action->setIcon(QIcon(pic));
    }
    // A local copy, because the lambda runs after this object may have been destroyed.
    const std::uint32_t message = message_;
    QObject::connect(menu, &QMenu::triggered, parent, [parent, message](QAction* action) {
        // Posted, so the owner handles it after the menu has closed.
        if (parent->owner) {
            const int command = action->data().toInt();
            parent->owner->PostMessageW(message, WParam(command), LParam(command));
        }
    });
    menu->popup(ToQtPoint(pos_));
    return true;
}

} // namespace kivo
