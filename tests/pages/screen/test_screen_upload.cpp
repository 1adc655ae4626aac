// The screen page sending to the virtual K68 Screen in the main window (Qt's offscreen
// platform): uploads with their progress in the background, the slot's capacity, a GIF straight
// to the keyboard, the import, and every request ending its dialog whatever the keyboard does.
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "core/SystemOptions.h"
#include "device/DeviceManager.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/screen/LEDWaitDlg2.h"
#include "pages/screen/ScreenPage.h"
#include "pages/screen/ScreenTransfers.h"
#include "pages/screen/TestPictures.h"
#include "platform/DeviceNotifier.h"
#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/ProfileList.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kLcdModel = 160;
constexpr int kMarkCommand = 99; // a test command that leaves a battery read on the wire
constexpr int kNoCommand = 98;   // a test command that does nothing

class ScreenUploadTest : public test::ConnectedWindowFixture {
protected:
    ScreenUploadTest() {
        fs::remove_all(DataFolder() / "led");
        fs::remove_all(DataFolder() / "default_led");
        fs::remove_all(ScreenPage::WorkFolder());
        // Like a key write: some traffic, then it ends "the wait dialog".
        window->Worker().SetOperation(
            kMarkCommand, DeviceWorker::Gate::Always,
            [this] {
                Bytes payload = {0xAA, 0x30, 0, 0, 24};
                payload.resize(64, 0);
                (void)devices.SendRequest(payload);
            },
            DeviceWorker::After::CloseWaitDialog);
        window->Worker().SetOperation(kNoCommand, DeviceWorker::Gate::Always, [] {});
    }
    ~ScreenUploadTest() override {
        window->DestroyWindow(); // stops the notifier's deliveries before it goes
    }
    void Start(LinkKind link = kLinkCable) {
        Connect(kLcdModel, link);
        notifier = sim->CreateNotifier();
        ASSERT_TRUE(window->WatchDevices(*notifier));
        ShowPage(frame::kTabScreen);
        ASSERT_TRUE(test::Pump([&] { return Library().LayerCount() > 0; }));
        SetSlot({{Bytes(Screen().FrameBytes(), 0x77), 300}});
        // The dialog says it is done and closes at once.
        Page().SetUploadDoneCloseMs(0);
        sim->ClearWire();
    }
    ScreenPage& Page() { return *window->FindPage<ScreenPage>(); }
    LCDViewList& Library() { return *window->GetControlAs<LCDViewList>(ScreenPage::kIdLibrary); }
    Bytes Settings() {
        Bytes settings;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) { settings = kb.settings; });
        return settings;
    }
    sim::VirtualLcd Screen() {
        std::optional<sim::VirtualLcd> lcd;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) { lcd = *kb.lcd; });
        return *lcd;
    }
    void SetSlot(sim::VirtualLcd::Animation animation) {
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) { kb.lcd->SetSlot(0, animation); });
    }
    // A smaller screen: many frames move quickly.
    void SmallScreen() {
        sim->WithKeyboard(keyboard, [](sim::VirtualKeyboard& kb) {
            kb.lcd->width = 24;
            kb.lcd->height = 14;
        });
        SetSlot({{Bytes(24 * 14 * 2, 0x77), 300}});
    }
    // The screen commands on the wire, in order (pages folded into one).
    std::vector<int> ScreenCommands() {
        std::vector<int> commands;
        for (const Bytes& report : sim->Received(node)) {
            const int command = report[2];
            if (command < 0x40 || command > 0x46 ||
                (!commands.empty() && command == 0x43 && commands.back() == 0x43))
                continue;
            commands.push_back(command);
        }
        return commands;
    }
    int CountOf(int command) {
        const auto wire = sim->Received(node);
        return static_cast<int>(
            std::count_if(wire.begin(), wire.end(), [&](const Bytes& r) { return r[2] == command; }));
    }
    fs::path WriteGif(const std::string& name, const std::vector<test::GifFrame>& frames) {
        const fs::path gif = DataFolder().parent_path() / "my pictures" / name;
        test::WriteBytes(gif, test::MakeGif(48, 27, frames));
        return gif;
    }
    // An animation of `count` frames made of three pictures, selected.
    void SelectAnimationOf(int count) {
        ASSERT_TRUE(Page().ImportGifFile(WriteGif("three.gif", {{5, 10}, {7, 20}, {9, 30}}).string()));
        std::vector<LedFrameRecord> frames;
        ASSERT_TRUE(KeyboardDB::Instance().ListLedFrames(Page().CurrentLayer(), frames));
        ASSERT_EQ(frames.size(), 3u);
        std::vector<LedFrameRecord> many;
        for (int i = 0; i < count; ++i) {
            LedFrameRecord frame = frames[static_cast<size_t>(i % 3)];
            frame.frame_index = i;
            many.push_back(frame);
        }
        ASSERT_TRUE(KeyboardDB::Instance().ReplaceLedFrames(Page().CurrentLayer(), many));
        sim->ClearWire();
    }
    bool DialogOpen() { return window->WaitHost().IsOpen() || Page().UploadDialog() != nullptr; }
    // Holds the upload once `pages` frame pages are out: with the worker paused and a command
    // waiting, the upload stops after its slice in flight and waits in the queue, whatever the
    // machine's load, until ReleaseUpload.
    void HoldUploadAfter(long pages) {
        ASSERT_TRUE(test::Pump([&] { return CountOf(0x43) >= pages; }));
        window->Context().paused = true;
        window->Context().queue.Enqueue(kNoCommand);
        ASSERT_TRUE(test::Pump([&] {
            return window->Context().queue.Contains(cmd::kScreenUpload) && !window->Worker().IsBusy();
        }));
        ASSERT_EQ(CountOf(0x44), 0) << "held before its commit";
    }
    void ReleaseUpload() { window->Context().paused = false; }
    // Runs the window's events until the upload in the background has ended and its dialog closed.
    bool UploadEnded() {
        return test::Pump([&] { return !Page().UploadRunning() && Page().UploadDialog() == nullptr; });
    }
    LcdSlotItem SlotItem() {
        return window->GetControlAs<LCDViewCtrl>(ScreenPage::kIdSlots)->GetSlots().at(0);
    }
    ScreenFileRecord SlotRow() {
        std::vector<ScreenFileRecord> rows;
        (void)KeyboardDB::Instance().ListScreenFiles(rows);
        return rows.empty() ? ScreenFileRecord{} : rows[0];
    }

    std::unique_ptr<DeviceNotifier> notifier;
};

TEST_F(ScreenUploadTest, UploadPutsTheAnimationIntoTheSlotWithRisingProgress) {
    Start();
    ASSERT_EQ(Library().GetCurSel(), 0); // the shipped animation, 12 frames
    std::vector<LedFrameRecord> stored;
    ASSERT_TRUE(KeyboardDB::Instance().ListLedFrames(Page().CurrentLayer(), stored));
    ASSERT_EQ(stored.size(), 12u);

    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());

    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(window->questions, 0) << "no capacity question, no failure";
    EXPECT_EQ(ScreenCommands(), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x42, 0x43, 0x42, 0x43, 0x42, 0x43,
                                                  0x42, 0x43, 0x42, 0x43, 0x42, 0x43, 0x42, 0x43, 0x42, 0x43,
                                                  0x42, 0x43, 0x42, 0x43, 0x42, 0x43, 0x44, 0x45}));
    const sim::VirtualLcd screen = Screen();
    ASSERT_EQ(screen.Slot(0).size(), 12u);
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(screen.Slot(0)[i].delay, stored[i].delay_time) << i;
    EXPECT_NE(screen.Slot(0)[0].pixels, Bytes(screen.FrameBytes(), 0)) << "a picture, not black";

    // The dialog opens at 1 %, never shows 0 %, climbs with the slices and ends saying it is done.
    const std::vector<int>& shown = Page().UploadProgressShown();
    ASSERT_GE(shown.size(), 12u);
    EXPECT_EQ(shown.front(), 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 100), 1) << "100 only once it is committed";
    const std::vector<std::string>& status = Page().UploadStatusShown();
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status.front(), LanguageText("KB.DIALOG", 1558) + " 1%");
    EXPECT_EQ(status.back(), LanguageText("KB.DIALOG", 1559));
}

// Cancel stops the upload after the slice in flight and aborts it on the keyboard: no commit,
// the slot and its stored picture stay as they were, no failure message, and the keyboard takes
// the next upload as usual.
TEST_F(ScreenUploadTest, CancelStopsTheUploadAfterTheSliceInFlight) {
    Start();
    const sim::VirtualLcd::Animation old = Screen().Slot(0);
    const LcdSlotItem slot = SlotItem();
    const ScreenFileRecord slotRow = SlotRow();
    Page().UploadLayer();
    HoldUploadAfter(1500);
    ASSERT_NE(Page().UploadDialog(), nullptr);
    Page().UploadDialog()->Cancel();
    const long pagesAtCancel = CountOf(0x43);
    ReleaseUpload();
    EXPECT_EQ(Page().UploadDialog()->CurrentPhase(), LEDWaitDlg2::Phase::Cancelling)
        << "open until the worker has stopped";
    ASSERT_TRUE(UploadEnded());

    ASSERT_GE(pagesAtCancel, 1500);
    EXPECT_LE(CountOf(0x43) - pagesAtCancel, 72) << "at most the rest of one slice";
    const std::vector<int> commands = ScreenCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back(), 0x46) << "the keyboard's open upload was aborted";
    EXPECT_EQ(CountOf(0x44), 0) << "nothing committed";
    EXPECT_EQ(sim->Received(node).back()[2], 0x11) << "and its transaction ended";
    EXPECT_FALSE(Screen().UploadOpen());
    EXPECT_EQ(Screen().Slot(0), old);
    EXPECT_EQ(SlotItem(), slot) << "the slot list does not claim the new picture";
    EXPECT_EQ(SlotRow(), slotRow) << "nor does the database";
    EXPECT_EQ(window->questions, 0) << "no failure told for a cancel";
    EXPECT_EQ(Page().UploadStatusShown().back(), LanguageText("KB.DIALOG", 1560));
    EXPECT_FALSE(DialogOpen());

    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());
    EXPECT_EQ(Screen().Slot(0).size(), 12u);
    EXPECT_EQ(window->questions, 0);
}

// The window's event loop runs while the upload does: a timer of the window keeps firing
// between the first slice and the commit.
TEST_F(ScreenUploadTest, WindowHandlesEventsWhileAnUploadRuns) {
    Start();
    int ticksMidUpload = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::shared_ptr<LEDWaitDlg2> dialog = Page().UploadDialog();
        if (dialog && dialog->CurrentPhase() == LEDWaitDlg2::Phase::Running && dialog->Progress() > 1)
            ++ticksMidUpload;
    });
    timer.start(1);
    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());
    timer.stop();
    EXPECT_GT(ticksMidUpload, 0);
    EXPECT_EQ(Screen().Slot(0).size(), 12u);
}

// A GIF sent straight is decoded by a job of its own: with the worker held, the frames are
// decoded and the upload queued all the same, and the window goes on handling events.
TEST_F(ScreenUploadTest, GifSentStraightIsDecodedOffTheWorker) {
    Start();
    const fs::path gif = WriteGif("three.gif", {{5, 10}, {7, 20}, {9, 30}});
    window->Context().paused = true;
    bool decodedWhileHeld = false;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const bool queued = window->Context().queue.Contains(cmd::kScreenSendGif);
        if (queued && fs::exists(screen::ScreenTransfers::SendFolder() / "2.png"))
            decodedWhileHeld = true;
        if (decodedWhileHeld || ticks > 20000) // 20 s at least: the decoding never came
            window->Context().paused = false;
    });
    timer.start(1);
    Page().SendGifFile(gif.string());
    EXPECT_TRUE(Page().UploadRunning()) << "the call returns while the GIF is decoded";
    ASSERT_TRUE(UploadEnded());
    timer.stop();
    window->Context().paused = false;

    EXPECT_TRUE(decodedWhileHeld);
    EXPECT_EQ(Screen().Slot(0).size(), 3u);
    EXPECT_EQ(Page().UploadProgressShown().front(), 1);
    EXPECT_EQ(Page().UploadStatusShown().back(), LanguageText("KB.DIALOG", 1559));
}

TEST_F(ScreenUploadTest, MoreFramesThanTheSlotHoldsAsksFirst) {
    Start();
    SmallScreen();
    SelectAnimationOf(300);
    struct Row {
        const char* name;
        int answer;
        size_t framesInSlot;
    };
    for (const Row& row :
         {Row{"declined: nothing sent", kIdCancel, 1}, Row{"accepted: the capacity sent", kIdOk, 256}}) {
        SCOPED_TRACE(row.name);
        window->answer = row.answer;
        window->questions = 0;
        sim->ClearWire();

        Page().UploadLayer();
        ASSERT_TRUE(UploadEnded());

        EXPECT_EQ(window->questions, 1);
        EXPECT_NE(window->lastMessage.find("300"), std::string::npos) << window->lastMessage;
        EXPECT_EQ(Screen().Slot(0).size(), row.framesInSlot);
        EXPECT_EQ(CountOf(0x42), row.answer == kIdOk ? 256 : 0);
        if (row.answer != kIdOk) {
            EXPECT_TRUE(sim->Received(node).empty());
        }
        EXPECT_FALSE(DialogOpen());
    }
}

// Reads the raw bytes, so pictures can be compared by content where the file name stays the same.
// A file that cannot be opened gives an empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// After each finished upload the slot list shows what the slot now holds, and the slot's row
// keeps it for the next start: the first frame sent and the frame count; nothing once emptied.
TEST_F(ScreenUploadTest, TheSlotShowsTheFirstFrameOfWhatWasLastSentToIt) {
    Start();
    SelectAnimationOf(3);
    LcdLayerItem animation;
    ASSERT_TRUE(Library().GetLayer(Library().GetCurSel(), animation));
    const std::string shipped = SlotItem().picture;
    ASSERT_FALSE(shipped.empty());
    ASSERT_NE(Contents(shipped), Contents(animation.picture));

    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());
    ASSERT_EQ(Screen().Slot(0).size(), 3u);
    EXPECT_EQ(SlotItem().picture, shipped) << "the slot keeps its own picture file";
    EXPECT_EQ(Contents(SlotItem().picture), Contents(animation.picture));
    EXPECT_EQ(SlotRow().file_name, shipped);
    EXPECT_EQ(SlotRow().frame_size, 3);

    // A GIF sent straight: its first decoded frame, although the decoded frames are gone.
    const std::string before = Contents(shipped);
    Page().SendGifFile(WriteGif("one.gif", {{5, 90}}).string());
    ASSERT_TRUE(UploadEnded());
    ASSERT_EQ(Screen().Slot(0).size(), 1u);
    EXPECT_EQ(SlotItem().picture, shipped);
    EXPECT_NE(Contents(shipped), before);
    EXPECT_EQ(SlotRow().frame_size, 1);

    window->answer = kIdOk;
    Page().ClearSlot();
    EXPECT_EQ(SlotItem().picture, "");
    EXPECT_EQ(SlotRow().file_name, "");
    EXPECT_EQ(SlotRow().frame_size, 0);
}

TEST_F(ScreenUploadTest, UnplugMidUploadClosesTheDialogAndKeepsTheOldAnimation) {
    Start();
    const sim::VirtualLcd::Animation old = Screen().Slot(0);
    window->answer = kIdOk;
    sim->UnplugAfterReports(node, 3000); // in the third frame

    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());

    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(window->questions, 1);
    EXPECT_EQ(window->lastText, 1254) << "could not be sent";
    EXPECT_EQ(Screen().Slot(0), old);
    EXPECT_FALSE(Screen().UploadOpen());

    // Still answering: plugged in again, the next upload goes through.
    node = sim->Plug(keyboard, kLinkCable);
    ASSERT_TRUE(test::Pump(
        [&] { return window->View().IsConnectedView() && window->Context().keyboardOnline.load(); }));
    ASSERT_TRUE(Settle());
    ShowPage(frame::kTabScreen);
    ASSERT_TRUE(test::Pump([&] { return Library().LayerCount() > 0 && Page().CurrentLayer() > 0; }));
    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());
    EXPECT_EQ(Screen().Slot(0).size(), 12u);
    EXPECT_EQ(window->questions, 1);
}

// The same upload through the 2.4 GHz receiver: every page crosses the receiver, the keyboard
// commits it, and the dialog ends as on the cable.
TEST_F(ScreenUploadTest, UploadThroughTheReceiverLandsInTheSlot) {
    Start(kLinkReceiver);
    Page().UploadLayer();
    ASSERT_TRUE(UploadEnded());

    EXPECT_EQ(window->questions, 0) << "no failure";
    EXPECT_EQ(CountOf(0x44), 1) << "committed once";
    EXPECT_EQ(CountOf(0x46), 0) << "never aborted";
    EXPECT_EQ(Screen().Slot(0).size(), 12u);
    EXPECT_FALSE(Screen().UploadOpen());
    EXPECT_EQ(Page().UploadProgressShown().back(), 100);
}

// Quitting while the upload runs: nothing more goes out and the keyboard's open upload is
// aborted, so the slot keeps its old animation and the keyboard holds no half-sent upload.
TEST_F(ScreenUploadTest, QuittingDuringAnUploadAbortsItOnTheKeyboard) {
    Start();
    const sim::VirtualLcd::Animation old = Screen().Slot(0);
    Page().UploadLayer();
    HoldUploadAfter(200);
    window->DestroyWindow(); // what the program does once its window has closed

    EXPECT_EQ(CountOf(0x44), 0) << "nothing committed";
    EXPECT_EQ(ScreenCommands().back(), 0x46) << "the open upload was aborted";
    EXPECT_EQ(sim->Received(node).back()[2], 0x11) << "and its transaction ended";
    EXPECT_FALSE(Screen().UploadOpen());
    EXPECT_EQ(Screen().Slot(0), old);
    EXPECT_FALSE(Page().UploadRunning());
}

TEST_F(ScreenUploadTest, EveryRequestEndsItsDialogWhenTheKeyboardIsGone) {
    Start();
    const fs::path gif = WriteGif("two.gif", {{5, 10}, {7, 20}});
    struct Row {
        const char* name;
        std::function<void(ScreenPage&)> request;
    };
    const Row rows[] = {
        {"upload",
         [](ScreenPage& page) {
             page.UploadLayer();
         }},
        {"send a GIF",
         [&gif](ScreenPage& page) {
             page.SendGifFile(gif.string());
         }},
        {"clear the slot",
         [](ScreenPage& page) {
             page.ClearSlot();
         }},
    };
    ASSERT_TRUE(sim->Unplug(node));
    ASSERT_TRUE(test::Pump([&] { return !window->Context().deviceAvailable.load(); }));
    ASSERT_TRUE(Settle());
    window->answer = kIdOk;
    const LcdSlotItem slot = SlotItem();
    const ScreenFileRecord slotRow = SlotRow();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->lastText = 0;
        row.request(Page());
        ASSERT_TRUE(UploadEnded());
        EXPECT_FALSE(DialogOpen());
        EXPECT_EQ(window->lastText, 1254);
        EXPECT_EQ(SlotItem(), slot) << "a failed request leaves the slot's picture alone";
        EXPECT_EQ(SlotRow(), slotRow);
    }
}

// An animation longer than a slot: the user is told both numbers, and the slot's share is kept.
TEST_F(ScreenUploadTest, ImportingMoreFramesThanASlotHoldsSaysSo) {
    Start();
    constexpr int capacity = 256; // frames in a slot of the K68's screen
    struct Row {
        const char* name;
        int frames;
        bool told;
    };
    for (const Row& row : {Row{"longer", capacity + 44, true}, Row{"just fits", capacity, false}}) {
        SCOPED_TRACE(row.name);
        std::vector<test::GifFrame> frames;
        for (int i = 0; i < row.frames; ++i)
            frames.push_back({5, static_cast<std::uint8_t>(i % 128)});
        const fs::path gif = DataFolder().parent_path() / "my pictures" / (std::string(row.name) + ".gif");
        test::WriteBytes(gif, test::MakeGif(8, 5, frames));
        window->messages.clear();
        ASSERT_TRUE(Page().ImportGifFile(gif.string()));
        std::vector<LedFrameRecord> stored;
        ASSERT_TRUE(KeyboardDB::Instance().ListLedFrames(Page().CurrentLayer(), stored));
        EXPECT_EQ(static_cast<int>(stored.size()), capacity);
        ASSERT_EQ(window->messages.size(), row.told ? 1u : 0u);
        if (row.told) {
            const std::string& told = window->messages.front();
            EXPECT_NE(told.find(std::to_string(capacity)), std::string::npos) << told;
            EXPECT_NE(told.find(std::to_string(row.frames)), std::string::npos) << told;
        }
    }
}

TEST_F(ScreenUploadTest, ImportNeedsNoKeyboardAndNamesOnlyTheNewAnimation) {
    Start();
    // The import needs no keyboard at all.
    ASSERT_TRUE(sim->Unplug(node));
    ASSERT_TRUE(test::Pump([&] { return !window->Context().deviceAvailable.load(); }));
    ASSERT_TRUE(Settle());

    ASSERT_TRUE(Page().ImportGifFile(WriteGif("first.gif", {{5, 10}, {7, 20}}).string()));
    const int first = Page().CurrentLayer();
    EXPECT_EQ(Library().LayerCount(), 2);
    EXPECT_EQ(Library().GetCurSel(), Library().FindLayer(first));

    // A failed import selects nothing else: not "the last animation" of the library.
    const fs::path bad = DataFolder().parent_path() / "my pictures" / "not a picture.gif";
    test::WriteBytes(bad, {'h', 'e', 'l', 'l', 'o'});
    window->questions = 0;
    EXPECT_FALSE(Page().ImportGifFile(bad.string()));
    EXPECT_EQ(window->questions, 1);
    EXPECT_NE(window->lastMessage.find("not a picture.gif"), std::string::npos);
    EXPECT_EQ(Library().LayerCount(), 2);
    EXPECT_EQ(Page().CurrentLayer(), first);
    EXPECT_FALSE(DialogOpen());
}

TEST_F(ScreenUploadTest, GifGoesStraightToTheSlotUnlessOtherWorkWaits) {
    Start();
    const fs::path gif = WriteGif("three.gif", {{5, 10}, {7, 20}, {9, 30}});

    // Work still queued: the request is dropped, no dialog opens.
    window->Context().paused = true;
    window->Context().queue.Enqueue(cmd::kWriteLightZone);
    Page().SendGifFile(gif.string());
    EXPECT_EQ(window->Context().queue.Size(), 1u);
    window->Context().paused = false;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Screen().Slot(0).size(), 1u);
    sim->ClearWire();

    Page().SendGifFile(gif.string());
    ASSERT_TRUE(UploadEnded());
    const sim::VirtualLcd screen = Screen();
    ASSERT_EQ(screen.Slot(0).size(), 3u);
    EXPECT_EQ(screen.Slot(0)[0].delay, 50);
    EXPECT_EQ(screen.Slot(0)[2].delay, 90);
    EXPECT_EQ(window->questions, 0);
    EXPECT_FALSE(fs::exists(screen::ScreenTransfers::SendFolder())) << "the decoded frames are removed";
}

// A file that is no picture says so, with its name, instead of blaming the keyboard.
TEST_F(ScreenUploadTest, SendingAFileThatIsNoPictureNamesTheFile) {
    Start();
    const fs::path notes =
        test::WriteFile(DataFolder().parent_path() / "my pictures" / "notes.gif", "no pixels");
    sim->ClearWire();
    Page().SendGifFile(notes.string());
    ASSERT_TRUE(UploadEnded());
    EXPECT_EQ(window->questions, 1);
    EXPECT_EQ(window->lastMessage, LanguageText("KB.DIALOG", 896) + "\nnotes.gif") << "the picture's fault";
    EXPECT_EQ(CountOf(0x44), 0) << "nothing was committed on the screen";
}

TEST_F(ScreenUploadTest, CommandQueuedDuringAnUploadRunsBetweenSlices) {
    Start();
    // Another thread queues a command once the upload is under way, as a key write would. The
    // upload is held meanwhile, so a loaded machine cannot let it end first.
    Page().UploadLayer();
    HoldUploadAfter(200);
    std::thread other([&] { window->Context().queue.Enqueue(kMarkCommand); });
    other.join();
    ReleaseUpload();
    ASSERT_TRUE(UploadEnded());
    ASSERT_TRUE(Settle());

    EXPECT_EQ(Screen().Slot(0).size(), 12u);
    EXPECT_EQ(window->questions, 0) << "the upload dialog stayed until the upload was done";
    // The command ran between two slices, in a pause of the upload's transaction, long before
    // the commit.
    const auto wire = sim->Received(node);
    const auto mark = std::find_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x30; });
    const auto commit = std::find_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x44; });
    ASSERT_NE(mark, wire.end());
    ASSERT_NE(commit, wire.end());
    EXPECT_LT(mark, commit);
    ASSERT_GT(mark - wire.begin(), 1);
    EXPECT_EQ((*(mark - 1))[2], 0x11);
    EXPECT_EQ((*(mark + 1))[2], 0x10);
    const auto pagesBefore = std::count_if(wire.begin(), mark, [](const Bytes& r) { return r[2] == 0x43; });
    EXPECT_EQ(pagesBefore % 1158 % 72, 0) << "after a whole slice of 72 pages";
}

// A journey: while the upload runs, the user goes to the system page and switches game mode
// on. The option reaches the keyboard between two slices, long before the commit, the upload
// goes on and completes, and the screen page shows its result once the user comes back.
TEST_F(ScreenUploadTest, OtherPagesStayUsableWhileAnUploadRuns) {
    Start();
    Page().UploadLayer();
    ASSERT_TRUE(Page().UploadRunning()) << "the call returns while the upload runs";
    HoldUploadAfter(200);
    const long pagesAtHold = CountOf(0x43);

    const Bytes settingsBefore = Settings();
    ShowPage(frame::kTabSystem);
    auto* gameMode = window->GetControlAs<CSwitchButton>(option_id::kGameMode);
    ASSERT_NE(gameMode, nullptr);
    ASSERT_FALSE(gameMode->GetCheck());
    gameMode->SetCheck(true);
    window->OnMessage(option_id::kGameMode, kNotifyClick, 1, 0);
    EXPECT_TRUE(window->Session().StreamOrUploadRunning()) << "per-application profiles wait";
    // A profile switch waits in its dialog for its apply, which runs in a pause of the upload
    // as well: the upload goes on once the dialog is up.
    auto* profiles = window->GetControlAs<ProfileList>(frame::kIdProfileList);
    ASSERT_NE(profiles, nullptr);
    ASSERT_TRUE(profiles->SetCurSel(1));
    std::thread release([&] {
        for (int i = 0; i < 5000 && !window->WaitHost().IsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ReleaseUpload();
    });
    window->OnMessage(frame::kIdProfileList, kNotifyClick, 1, 2);
    release.join();
    EXPECT_EQ(window->Context().currentProfile.load(), 2);
    ASSERT_TRUE(UploadEnded());
    ASSERT_TRUE(Settle());

    std::string stored;
    (void)ConfigStore().GetConfigValue(1, config_key::kGameMode, stored);
    EXPECT_EQ(stored, "1");
    EXPECT_NE(Settings(), settingsBefore) << "the option reached the keyboard";
    // Its settings write sits in a pause of the upload, after the pages sent before the pick.
    const auto wire = sim->Received(node);
    const auto write = std::find_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x15; });
    const auto commit = std::find_if(wire.begin(), wire.end(), [](const Bytes& r) { return r[2] == 0x44; });
    ASSERT_NE(write, wire.end());
    ASSERT_NE(commit, wire.end());
    EXPECT_LT(write, commit) << "between slices, not after the upload";
    // The upload takes one more slice when it is let go, then the write waiting behind it.
    const long pagesBefore = std::count_if(wire.begin(), write, [](const Bytes& r) { return r[2] == 0x43; });
    EXPECT_GT(pagesBefore, pagesAtHold);
    EXPECT_LE(pagesBefore, pagesAtHold + 72) << "right after the next slice";
    EXPECT_EQ(Screen().Slot(0).size(), 12u) << "the upload still completed";
    EXPECT_EQ(window->questions, 0);
    EXPECT_EQ(Page().UploadStatusShown().back(), LanguageText("KB.DIALOG", 1559));
}

// While one upload runs, what would disturb it is refused with a word, and nothing of it
// reaches the keyboard: a second upload, a GIF sent straight, emptying a slot, deleting an
// animation. Showing a slot waits for the upload; an import goes ahead. The upload completes
// as if alone.
TEST_F(ScreenUploadTest, RequestsThatWouldDisturbAnUploadAreRefusedWhileItRuns) {
    Start();
    const fs::path gif = WriteGif("two.gif", {{5, 10}, {7, 20}});
    sim->ClearWire();
    const int layers = Library().LayerCount();
    window->answer = kIdOk; // any question asked would be agreed to
    Page().UploadLayer();
    HoldUploadAfter(100);
    struct Row {
        const char* name;
        std::function<void(ScreenPage&)> request;
    };
    const Row rows[] = {
        {"a second upload",
         [](ScreenPage& page) {
             page.UploadLayer();
         }},
        {"a GIF sent straight",
         [&gif](ScreenPage& page) {
             page.SendGifFile(gif.string());
         }},
        {"emptying the slot",
         [](ScreenPage& page) {
             page.ClearSlot();
         }},
        {"deleting an animation",
         [](ScreenPage& page) {
             page.DeleteLayer();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->questions = 0;
        window->lastText = 0;
        row.request(Page());
        EXPECT_EQ(window->questions, 1);
        EXPECT_EQ(window->lastText, 1561) << "told that an upload runs";
        EXPECT_TRUE(Page().UploadRunning());
    }
    Page().OnSlotChosen(0);
    // An import needs no keyboard: it goes ahead beside the upload.
    window->questions = 0;
    EXPECT_TRUE(Page().ImportGifFile(WriteGif("beside.gif", {{5, 10}, {7, 20}}).string()));
    EXPECT_EQ(window->questions, 0);
    EXPECT_EQ(Library().LayerCount(), layers + 1);
    ReleaseUpload();
    ASSERT_TRUE(UploadEnded());
    ASSERT_TRUE(Settle());

    EXPECT_EQ(CountOf(0x41), 1) << "one upload began";
    EXPECT_EQ(CountOf(0x44), 1) << "and only it was committed";
    EXPECT_EQ(CountOf(0x45), 1) << "the slot is shown once, by the upload itself";
    EXPECT_EQ(Screen().Slot(0).size(), 12u);
    EXPECT_EQ(Library().LayerCount(), layers + 1) << "none deleted";
}

// A device change under the upload (another keyboard plugged in) drops the queue with the
// upload's next slice: the upload is aborted on the keyboard, nothing is committed, and the
// user is told why. Picking another keyboard in the device list waits for the upload instead.
TEST_F(ScreenUploadTest, DeviceChangesDuringAnUploadEndItCleanlyOrWait) {
    Start();
    const sim::VirtualLcd::Animation old = Screen().Slot(0);
    window->answer = kIdOk;

    Page().UploadLayer();
    HoldUploadAfter(200);
    window->questions = 0;
    Click(frame::kIdDeviceList, 101);
    EXPECT_EQ(window->questions, 1);
    EXPECT_EQ(window->lastText, 1561) << "told that the upload runs";
    EXPECT_EQ(window->Context().currentModel.load(), kLcdModel);
    ReleaseUpload();
    ASSERT_TRUE(UploadEnded());
    EXPECT_EQ(Screen().Slot(0).size(), 12u) << "the upload went on into its keyboard";
    EXPECT_EQ(window->questions, 1);

    SetSlot(old);
    sim->ClearWire();
    Page().UploadLayer();
    HoldUploadAfter(200);
    const int other = sim->AddKeyboard(101);
    (void)sim->Plug(other, kLinkCable);
    ASSERT_TRUE(test::Pump([&] { return window->Context().queue.Contains(cmd::kDeviceArrived); }));
    ReleaseUpload();
    ASSERT_TRUE(UploadEnded());
    ASSERT_TRUE(Settle());

    EXPECT_EQ(window->lastText, 1562) << "the dialog's end says what happened";
    EXPECT_EQ(CountOf(0x44), 0) << "nothing committed";
    EXPECT_EQ(ScreenCommands().back(), 0x46) << "the open upload was aborted";
    EXPECT_FALSE(Screen().UploadOpen());
    EXPECT_EQ(Screen().Slot(0), old);
    EXPECT_FALSE(window->Context().screenUpload.load());
}

} // namespace
} // namespace kivo
