// The macro page in the main window on Qt's offscreen platform, over the virtual keyboards:
// macros written by hand reach the keyboard's macro area, deletes re-send what moved, and
// profiles go out to a file and come back.
#include "catalog/KeyValue.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "core/KeyAssignments.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/macros/MacrosPage.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/system/SystemPage.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/MacroLists.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::Pump;

// Tests act through the same notifications a user's clicks raise, then compare three places: the
// lists on the page, the rows in the database and the memory of the virtual keyboard. Writes to
// the keyboard finish later than the click, so a test calls Settle before it reads keyboard
// memory.
class MacrosPageTest : public test::ConnectedWindowFixture {
protected:
    // Both pages report through one hook, so a test can count messages and read their text. The
    // wire is cleared last, which keeps the traffic of connecting out of what a test later finds
    // in Received.
    void Start(int model) {
        Connect(model);
        Page().tell = [this](const std::string&, const std::string& text) {
            told.push_back(text);
        };
        Profiles().tell = Page().tell;
        sim->ClearWire();
    }
    MacrosPage& Page() { return *window->FindPage<MacrosPage>(); }
    ProfilesPage& Profiles() { return *window->FindPage<ProfilesPage>(); }
    MacroList& Macros() { return *window->GetControlAs<MacroList>(MacrosPage::kIdMacroList); }
    CRecordList& Steps() { return *window->GetControlAs<CRecordList>(MacrosPage::kIdStepList); }
    // A click has two halves here: the list's own selection, then the notification with the row
    // index. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
    void SelectMacro(int index) {
        ASSERT_TRUE(Macros().SetCurSel(index));
        window->OnMessage(MacrosPage::kIdMacroList, kNotifyClick, index, 0);
    }
    void SelectStep(int index) {
        ASSERT_TRUE(Steps().SetCurSel(index));
        window->OnMessage(MacrosPage::kIdStepList, kNotifyClick, index, 0);
    }
    // Sends the chosen menu command straight to the window, so no popup has to open; the command
    // goes in both parameters.
    void Menu(int command) { window->OnWindowMessage(msg::kMacroInsertMenu, command, command); }
    // Copies the first n bytes while WithKeyboard gives access to the keyboard; n must not exceed
    // the size of the area.
    Bytes MacroArea(size_t n) {
        Bytes area;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) {
            area.assign(kb.macroArea.begin(), kb.macroArea.begin() + n);
        });
        return area;
    }
    // A layer's map holds three bytes per key position, so position 10 starts at byte 30. The
    // argument is a position, not a key code; positionOfCode turns one into the other.
    Bytes EntryOf(int layer, int position) {
        Bytes entry;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) {
            const auto at = kb.keyMaps[static_cast<size_t>(layer)].begin() + position * 3;
            entry.assign(at, at + 3);
        });
        return entry;
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (const RecordItem& item : Steps().GetRecordItems())
            captions.push_back(item.caption);
        return captions;
    }

    // Texts passed to either page's tell hook, oldest first; the hook's first string is dropped.
    std::vector<std::string> told;
};

TEST_F(MacrosPageTest, HandWrittenMacroReachesTheMacroArea) {
    Start(101);
    ASSERT_EQ(Macros().GetCount(), 10);
    EXPECT_EQ(Macros().GetItemText(0), "M1");
    EXPECT_EQ(Macros().GetCurSel(), 0);

    Menu(MacrosPage::kCmdInsertKeyPress); // A down, A up
    SelectStep(0);
    // Setting the title only changes the edit's text; the end-of-edit notification after it is
    // what hands the value to the page. A lower-case b is shown as B.
    window->GetControlAs<MEdit>(MacrosPage::kIdStepValue)->SetTitle("b");
    window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditEnd, 0, 0);
    // The escapes are the UTF-8 down and up arrows. Only step 0 was edited, yet both captions must
    // change, or the macro would press B and release A.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"\xE2\x86\x93  B", "\xE2\x86\x91  B"}))
        << "the release follows its press";
    // The sizes in the image add up: 8 header bytes and ten 2-byte offsets make 28 (0x1C), where
    // M1 starts; its 6-byte head and 6 bytes of steps end at 40 (0x28), the length in bytes 2 and
    // 3, low byte first. Empty macros have offset 0.
    ASSERT_TRUE(Settle());
    // Ten macros, M1 at 28 with B (usage 5) down and up 10 ms later.
    EXPECT_EQ(MacroArea(40),
              (Bytes{0xAA, 0x55, 0x28, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1C, 0x00, 0,    0,   0, 0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0, 0,
                     0x02, 0,    0,    0,    0,    0,    0x05, 0x81, 0x0A, 0x00, 0x05, 0x01}));
    // One matching report is enough. Start cleared the wire, so it cannot be left over from
    // connecting.
    bool pages = false;
    for (const Bytes& report : sim->Received(node))
        pages = pages || (report[1] == 0xAA && report[2] == 0x2D);
    EXPECT_TRUE(pages);
}

TEST_F(MacrosPageTest, StepOperationsAreGuardedAndStored) {
    Start(101);
    Menu(MacrosPage::kCmdDelay);
    Menu(MacrosPage::kCmdMouseClick);
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"100 ms", "\xE2\x86\x93  MouseL", "\xE2\x86\x91  MouseL"}));
    SelectStep(2);
    Click(MacrosPage::kIdMoveDown); // the last step has nothing below it
    EXPECT_EQ(Steps().RecordCount(), 3);
    EXPECT_EQ(Captions()[2], "\xE2\x86\x91  MouseL");
    // Moving up from the top must keep both the order and the selection, since the move down that
    // follows acts on the same step and swaps the delay with the press.
    SelectStep(0);
    Click(MacrosPage::kIdMoveUp); // the first step stays
    Click(MacrosPage::kIdMoveDown);
    EXPECT_EQ(Captions()[1], "100 ms");
    // The delay now lies between press and release. Deleting it must close the gap: the release
    // goes from index 2 to 1 in the stored rows too.
    SelectStep(1);
    Click(MacrosPage::kIdDeleteStep);
    std::vector<MacroStepRecord> stored;
    ASSERT_EQ(KeyboardDB::Instance().ListMacroSteps(Page().SelectedMacro(), stored), 2);
    EXPECT_EQ(stored[1].type, 5);
    EXPECT_EQ(stored[1].record_index, 1);
}

TEST_F(MacrosPageTest, DeletingAMacroResendsTheImageAndEveryLayer) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    SelectMacro(2); // M3
    Menu(MacrosPage::kCmdInsertKeyPress);
    ASSERT_TRUE(Settle());
    // The database refers to a macro by this id, which stays the same when the list shifts; the
    // keyboard's entry uses the place in the list instead.
    const int m3 = Page().SelectedMacro();
    // Key B on layer 0 plays M3 (third in the list) in mode 1.
    KeyAssignmentRecord row;
    ASSERT_TRUE(db.GetKeyAssignment(window->Context().currentProfile.load(), 0, 5, row));
    row.macro_type = kCategoryMacro;
    row.macro_value = m3;
    row.macro_value2 = 1;
    // The row goes into the database directly, not through a page; its effect on the keyboard is
    // read back after the delete.
    db.UpdateKeyAssignment(row);
    const int position = Data().Snapshot().positionOfCode.at(5);

    SelectMacro(0);
    Click(MacrosPage::kIdDeleteMacro); // M1 goes: M3 is second now
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Macros().GetCount(), 9);
    EXPECT_EQ(EntryOf(0, position), (Bytes{0x60, 0x01, 0x01})) << "the key names M3 by its new position";
    // Nine macros put the first body at 8 + 9 * 2 = 26 (0x1A), and 12 bytes of M3 end the image at
    // 38 (0x26). M3's offset is the second, in bytes 10 and 11; the empty macro before it has 0.
    const Bytes area = MacroArea(12);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 6), (Bytes{0xAA, 0x55, 0x26, 0x00, 0x09, 0x00}));
    EXPECT_EQ(Bytes(area.begin() + 8, area.begin() + 12), (Bytes{0x00, 0x00, 0x1A, 0x00}));

    SelectMacro(1);                   // M3
    Click(MacrosPage::kIdClearSteps); // emptied: the key gets its default back, the image goes
    ASSERT_TRUE(Settle());
    EXPECT_EQ(EntryOf(0, position), (Bytes{0x10, 0x00, 0x05}));
    // Length 26 is the header and nine offsets alone, with no macro body left.
    EXPECT_EQ(MacroArea(4), (Bytes{0xAA, 0x55, 0x1A, 0x00}));
}

TEST_F(MacrosPageTest, ExportedProfileComesBackAndHostileFilesAreRefused) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    // Taken before the import, which makes the new profile the current one.
    const int profile = window->Context().currentProfile.load();
    const std::filesystem::path path = DataFolder() / "export.xml";
    // Stands in for the file dialog. The lambda refers to the local path, so it may only run while
    // this test does.
    Profiles().pickExportPath = [&] {
        return path.string();
    };
    Profiles().ExportSelectedProfile();
    ASSERT_TRUE(std::filesystem::exists(path));

    std::vector<ProfileRecord> before;
    const int count = db.ListProfiles(before);
    Profiles().pickImportPath = [&] {
        return path.string();
    };
    Profiles().ImportProfileFile();
    std::vector<ProfileRecord> after;
    ASSERT_EQ(db.ListProfiles(after), count + 1);
    const int imported = after.back().profile;
    EXPECT_EQ(window->Context().currentProfile.load(), imported);
    std::vector<KeyAssignmentRecord> original, copy;
    (void)db.ListProfileKeyAssignments(profile, original);
    (void)db.ListProfileKeyAssignments(imported, copy);
    // Rows with both values zero are not expected in the copy, so they are taken out before sizes
    // and rows are compared index by index.
    std::erase_if(original,
                  [](const KeyAssignmentRecord& r) { return r.macro_value == 0 && r.macro_value2 == 0; });
    ASSERT_EQ(copy.size(), original.size());
    for (size_t i = 0; i < copy.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copy[i].key_code, original[i].key_code);
        EXPECT_EQ(copy[i].fn_layer, original[i].fn_layer);
        EXPECT_EQ(copy[i].macro_type, original[i].macro_type);
        EXPECT_EQ(copy[i].macro_value, original[i].macro_value);
        EXPECT_EQ(copy[i].macro_desc, original[i].macro_desc);
    }

    const std::filesystem::path bad = DataFolder() / "bad.xml";
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before the import reads it. The XML is well formed; its contents are what gets refused.
    std::ofstream(bad) << "<profile><profileinfo name=\"x\"/><key_macro><item fn_layer=\"9\" key_code=\"4\" "
                          "macro_type=\"2\" macro_value=\"4\"/></key_macro></profile>";
    Profiles().pickImportPath = [&] {
        return bad.string();
    };
    // Drops whatever the export and the first import reported, so the single message counted below
    // belongs to this refusal.
    told.clear();
    Profiles().ImportProfileFile();
    EXPECT_EQ(db.ListProfiles(after), count + 1) << "nothing stored";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LanguageText("KB.DIALOG", 445));
    EXPECT_EQ(window->Context().currentProfile.load(), imported) << "no other profile made active";
}

} // namespace
} // namespace kivo
