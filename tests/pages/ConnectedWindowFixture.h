#pragma once

// The main window with one virtual keyboard on its cable, its device data read, over fresh
// databases: the start of every whole-window page test.
#include "catalog/LinkKind.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "pages/system/SystemPage.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {

class ConnectedWindowFixture : public WindowFixture {
protected:
    ConnectedWindowFixture() {
        SetProgramFolder(KIVO_DATA_DIR);
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
    }
    ~ConnectedWindowFixture() override {
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
    }
    // A keyboard of `model` on `link` (the cable unless told), the window created and the
    // keyboard's data read.
    void Connect(int model, LinkKind link = kLinkCable) {
        keyboard = sim->AddKeyboard(model);
        node = sim->Plug(keyboard, link);
        ASSERT_TRUE(Create());
        ASSERT_TRUE(Pump([&] {
            return window->View().IsConnectedView() && Profile() != 0 && Data().Snapshot().model != 0 &&
                   window->Context().queue.Empty();
        }));
        ASSERT_TRUE(Settle());
    }
    // Shows page tab `tab` as a click on it does.
    void ShowPage(int tab) {
        auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
        ASSERT_TRUE(tabs->SelectTab(tab));
        Click(frame::kIdTabs, tab);
    }
    DeviceData& Data() { return window->Session().Data(); }
    int Profile() { return window->Context().currentProfile.load(); }

    int keyboard = 0;
    std::string node;
};

} // namespace kivo::test
