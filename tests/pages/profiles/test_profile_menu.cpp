// The header's profile menu speaks the window's language.
#include "core/FrameIds.h"
#include "pages/ConnectedWindowFixture.h"
#include "storage/LanguageText.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Controls.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Opens the profile row's menu once for each language and compares the captions, in order, with a
// table. The menu is found among the application's visible top-level widgets, so each one must be
// closed before the next is opened.
class ProfileMenuTest : public test::ConnectedWindowFixture {
protected:
    // The captions of the menu the row's "•••" button opens.
    std::vector<std::string> MenuCaptions() {
        window->OnMessage(frame::kIdProfileList, kNotifyItemButton, 0, 0);
        QMenu* shown = nullptr;
        // The search is repeated while events are pumped, since the menu need not be visible as
        // soon as the message returns.
        EXPECT_TRUE(test::Pump([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                    shown = menu;
            return shown != nullptr;
        }));
        std::vector<std::string> captions;
        // A failed EXPECT does not stop the function, so a menu that never appeared has to end
        // here, before it is dereferenced.
        if (shown == nullptr)
            return captions;
        for (QAction* action : shown->actions())
            captions.push_back(action->text().toStdString());
        // A menu left open could be found again by the next search, with the previous language's
        // captions.
        shown->close();
        return captions;
    }
};

TEST_F(ProfileMenuTest, CaptionsFollowTheLanguage) {
    Connect(101);
    struct Row {
        int language;
        std::vector<std::string> captions;
    };
    const Row rows[] = {
        {1033, {"Delete", "Export", "Rename"}},
        {2052, {"删除", "导出", "重命名"}},
        {1028, {"刪除", "匯出", "重新命名"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        SetCurrentLanguage(row.language);
        EXPECT_EQ(MenuCaptions(), row.captions);
    }
}

} // namespace
} // namespace kivo
