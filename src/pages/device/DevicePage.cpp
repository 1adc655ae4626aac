/*
 * Runs the device page: it shows the firmware's state, starts the firmware tool and resets the
 * settings. Attach connects the session, the buttons and the firmware notice; InitUI creates the
 * controls, UISize places them and RefreshTexts fills in their titles. The firmware paths take the
 * current model and versions from the shared AppContext, and a started tool is handed to the
 * worker through it. Attach stores the host that the handlers and the firmware row read, so it has
 * to run before InitUI.
 */
#include "pages/device/DevicePage.h"

#include "core/KeyboardSession.h"

#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainFrame.h"
#include "ui/MainWindowView.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"

#include <filesystem>
#include <string>

namespace kivo {

namespace {

constexpr Color kRowColor = 0xfff6f6f6;
constexpr Color kLabelColor = 0xff0a0a0a;
constexpr Color kButtonTextColor = 0xff3a4e60;

} // namespace

// Controls are looked up by id on every call and missing ones are skipped, so a verdict that comes
// before the page is built does no harm.
void ShowFirmwareRow(MDialog& dialog, const FirmwareRow& row) {
    for (auto [id, text] : {std::pair{DevicePage::kIdFirmwareVersion, &row.version},
                            std::pair{DevicePage::kIdFirmwareNotice, &row.notice},
                            std::pair{DevicePage::kIdFirmwareButton, &row.button}})
        if (auto* control = dialog.GetControlAs<MControlFont>(id))
            control->SetTitle(*text);
}

void DevicePage::Attach(PageHost& host) {
    // Set before the registrations below, because their handlers use it. They also capture `this`,
    // so the page must outlive them.
    host_ = &host;
    // The device-data read's verdict, on whichever thread it came (toolkit setters only).
    (void)host.Session().Subscribe(SessionChange::Firmware, [this](SessionChange) {
        ShowFirmwareRow(host_->Window(), host_->Session().Firmware());
    });
    host.RouteControl(kIdFirmwareButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            OnFirmwareButton();
    });
    host.RouteControl(kIdResetButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            OnResetButton();
    });
    // The device-data read finds an outdated firmware and asks here.
    host.RouteMessage(msg::kNotice, [this](WParam wparam, LParam) {
        // Other notices return false untouched; a firmware notice returns true even when no
        // question is put.
        if (wparam != msg::kNoticeFirmware)
            return false;
        if (!FirmwarePromptDue())
            return true;
        // Stored before the question is shown, so a refusal counts as asked too. A later notice
        // asks again only when the minimum for this model has changed.
        const AppContext& context = host_->Context();
        (void)WriteSettingText("firmware_asked_" + std::to_string(context.currentModel.load()),
                               std::to_string(context.firmwareMinimum.load()));
        if (host_->AskUserText(FirmwarePromptText(), 533, kMessageBoxYesNo) == kIdOk)
            ExplainLaunch(LaunchFirmwareTool());
        return true;
    });
}

FirmwareRow DevicePage::CurrentFirmwareRow() const {
    const AppContext& context = host_->Context();
    const int minimum = context.firmwareMinimum.load();
    // A minimum of 0 or less is passed on as an empty text, not as a number.
    return MakeFirmwareRow(context.firmwareWord.load(), minimum > 0 ? std::to_string(minimum) : "");
}

std::string DevicePage::FirmwarePromptText() const {
    const FirmwareRow row = CurrentFirmwareRow();
    return row.version + "\n" + row.notice + ", " + Text(521);
}

bool DevicePage::FirmwarePromptDue() const {
    const AppContext& context = host_->Context();
    const int minimum = context.firmwareMinimum.load();
    // With 105 stored for this model, a minimum of 105 is not due but 110 is. A minimum of 0 or
    // less is due whatever is stored.
    return minimum <= 0 ||
           ReadSettingInt("firmware_asked_" + std::to_string(context.currentModel.load())) != minimum;
}

// A click gets a reply even when no update is needed, whereas the prompt in Attach passes over
// that result in silence.
void DevicePage::OnFirmwareButton() {
    const FirmwareLaunch result = LaunchFirmwareTool();
    if (result == FirmwareLaunch::NotNeeded)
        (void)host_->AskUser(531, 533, kMessageBoxOk);
    else
        ExplainLaunch(result);
}

// Speaks only for the two failures; Started and NotNeeded show nothing.
void DevicePage::ExplainLaunch(FirmwareLaunch result) {
    if (result == FirmwareLaunch::NoTool) {
        std::string text = Text(kTextNoFirmwareTool);
        // A plain search and replace, not a format call: only the first "%s" is filled in, and a
        // translation without one is shown as it is.
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, host_->GetCatalogue().software.website);
        (void)host_->AskUserText(text, 533, kMessageBoxOk);
    } else if (result == FirmwareLaunch::NotStarted) {
        (void)host_->AskUser(kTextFirmwareToolFailed, 533, kMessageBoxOk);
    }
}

// Goes from the cheapest check to the launch, and each early return leaves the window and the
// worker's state as they were.
DevicePage::FirmwareLaunch DevicePage::LaunchFirmwareTool() {
    AppContext& context = host_->Context();
    const int minimum = context.firmwareMinimum.load();
    // A version equal to the minimum is new enough.
    if (minimum == 0 || context.firmwareVersion.load() >= minimum)
        return FirmwareLaunch::NotNeeded;
    const KeyboardRecord* keyboard = host_->GetCatalogue().FindKeyboard(context.currentModel.load());
    if (!keyboard || keyboard->firmwareTool.empty())
        return FirmwareLaunch::NoTool;
    const std::filesystem::path tool = ProgramFolder() / keyboard->firmwareTool;
    // With the error code, a path that cannot be examined gives false instead of throwing, and
    // ends as NoTool.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(tool, ec))
        return FirmwareLaunch::NoTool;
    const int pid = SpawnProcess(tool.string());
    // Checked before the window is hidden, since without a process to wait for nothing here would
    // bring it back.
    if (pid == 0) {
        DebugTrace("The firmware tool cannot be started\n");
        return FirmwareLaunch::NotStarted;
    }
    // The worker closes the keyboard for the tool, waits for it and shows the window again.
    context.waitedProcess = pid;
    host_->Window().Hide();
    return FirmwareLaunch::Started;
}

void DevicePage::OnResetButton() {
    if (!host_->Confirm(550, 552))
        return;
    ResetAllSettings();
}

// Works in two stages: the background pictures are reset in any case, the database and the
// keyboard only when a device is available and the catalogue knows its model.
void DevicePage::ResetAllSettings() {
    MDialog& window = host_->Window();
    AppContext& context = host_->Context();
    (void)WriteSettingText("theme_bkg", "");
    (void)WriteSettingText("theme_bkg_gif", "");
    // The pictures on screen go back to the built-in ones now, not at the next start.
    ReloadBackgrounds(window);
    window.GetPaintManager().RefreshControls();
    if (!context.deviceAvailable)
        return;
    const KeyboardRecord* keyboard = host_->GetCatalogue().FindKeyboard(context.currentModel);
    if (!keyboard)
        return;
    // The order matters: the database is closed to release its file, the file is deleted, and
    // opening it again starts afresh. The layout is loaded after that, not from the old settings.
    KeyboardDB& db = KeyboardDB::Instance();
    (void)db.Close();
    (void)db.DeleteDatabaseFile(keyboard->name);
    // A failure is only traced; the layout and the keyboard's reset still follow.
    if (!db.OpenForDevice(keyboard->name))
        DebugTrace("Settings database of %s cannot be recreated\n", keyboard->name.c_str());
    host_->View().LoadLayout(keyboard->modelId, keyboard->layoutName);
    // The keyboard's own reset re-enables the window when it is done; without that command the
    // window must stay usable.
    WaitDialogHost& wait = host_->WaitHost();
    // The command is checked first, so no wait dialog opens for a keyboard that has no reset.
    if (host_->Worker().HasOperation(cmd::kResetKeyboard) && wait.Open(window.GetSafeHwnd())) {
        window.EnableWindow(false);
        // Queued only after the window is disabled; the other way round, a quick reset could
        // enable it before this thread disables it, and it would stay locked.
        context.queue.Enqueue(cmd::kResetKeyboard);
        (void)wait.Run();
    }
}

// Creates every control with an empty rectangle, leaving the positions to UISize. Without the
// device layout nothing is built.
void DevicePage::InitUI(PageHost& host) {
    auto* page = host.FindControlAs<MTabLayout>(frame::kLayoutDevice);
    if (!page)
        return;
    auto row = [&](int id) {
        if (auto* area = page->CreatePassive<CRoundArea>(id, {}))
            area->SetColor(kRowColor);
    };
    auto text = [&](int id, const std::string& title) {
        if (auto* label = page->Create<MText>(id, {}, title)) {
            label->SetTextColor(kLabelColor);
            label->SetFont("Roboto-Medium", 16);
        }
    };
    auto button = [&](int id, const std::string& title, const char* image) {
        if (auto* made = page->Create<MButton>(id, {}, title)) {
            made->SetImage(image, 4);
            made->SetTextColor(kButtonTextColor);
            made->SetFont("Roboto-Medium", 14);
        }
    };
    if (auto* background = page->Create<MPicture>(kIdBackground, {}, "img_area.png"))
        background->SetShowMode(3, 12);
    row(kIdFirmwareRow);
    // The three firmware titles are starting values; RefreshTexts replaces them below with those
    // of the current state.
    text(kIdFirmwareVersion, Text(530));
    text(kIdFirmwareNotice, Text(531));
    button(kIdFirmwareButton, Text(532), "img_button2.png");
    if (auto* spare = page->Create<MPicture>(kIdSpareBackground, {}, "img_area.png"))
        spare->SetVisible(false);
    for (int id : {kIdSpareText1, kIdSpareText2})
        if (MControl* spare = page->Create<MText>(id, {}))
            spare->SetVisible(false);
    if (auto* spare = page->Create<MButton>(kIdSpareButton, {})) {
        spare->SetImage("img_button.png", 4);
        spare->SetVisible(false);
    }
    row(kIdResetRow);
    text(kIdResetLabel, Text(550));
    button(kIdResetButton, Text(551), "img_button2.png");
    // Comes last because it finds the controls by id and skips those not yet created.
    RefreshTexts(host);
}

// Only the background follows the window's size. The two rows keep fixed places, each 460 wide and
// 100 high with a gap of 40 between them (790 to 830).
void DevicePage::UISize(PageHost& host, const Rect& client) {
    const int w = client.Width(), b = client.Height();
    auto place = [&](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // The rows sit at the top of the page, the way the other pages start; the background keeps
    // clear of the left panel's divider.
    const int top = 110;
    place(kIdBackground, {284, 72, w - 1, b - 1});
    place(kIdFirmwareRow, {330, top, 790, top + 100});
    place(kIdFirmwareVersion, {350, top + 20, 570, top + 50});
    place(kIdFirmwareNotice, {350, top + 50, 570, top + 80});
    // Wide enough for the longer "update" caption.
    place(kIdFirmwareButton, {600, top + 35, 770, top + 65});
    // The label and button are 30 high and start 35 down, which centres them in the row: 35 + 30 +
    // 35 = 100.
    place(kIdResetRow, {830, top, 1290, top + 100});
    place(kIdResetLabel, {850, top + 35, 1120, top + 65});
    place(kIdResetButton, {1120, top + 35, 1240, top + 65});
}

void DevicePage::RefreshTexts(PageHost& host) {
    // Built anew from the context's versions and the current texts, while the subscription in
    // Attach shows the row held by the session.
    ShowFirmwareRow(host.Window(), CurrentFirmwareRow());
    if (auto* label = host.FindControlAs<MControlFont>(kIdResetLabel))
        label->SetTitle(Text(550));
    if (auto* reset = host.FindControlAs<MControlFont>(kIdResetButton))
        reset->SetTitle(Text(551));
    // The spare row is never shown, yet its button stands in the accessibility tree: it is
    // named as the firmware row's button it copies, so no reader meets a nameless button.
    if (MControl* spare = host.FindControl(kIdSpareButton))
        spare->SetAccessibleName(Text(532));
}

} // namespace kivo
