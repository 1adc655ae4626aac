/*
 * Shows a skinned modal box with a title, a message and one or two buttons, and returns how the
 * user answered. ShowMessageBox takes a box through its whole life: construct, Open, Run, destroy.
 * The mode given to the constructor decides which buttons InitUI creates, and UISize places them
 * by the same mode, so a new mode needs a branch in both.
 */
#include "ui/dialogs/MessageBox.h"

#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"

#include <algorithm>

namespace kivo {

namespace {

// Background gradients (0x00BBGGRR) of the two themes.
constexpr Color kDarkTop = 1116934, kDarkBottom = 13416879;
constexpr Color kLightTop = 16514043, kLightBottom = 7097591;

// Returns null when the control can't be created. UISize looks the button up again by id, so the
// callers need not keep the pointer.
MButton* MakeButton(MDialog& dialog, int id, int textId) {
    auto* button = dialog.Create<MButton>(id, {}, LanguageText("KB.DIALOG", textId));
    if (button)
        button->SetImage("img_button.png", 4);
    return button;
}

} // namespace

CUIMessageBox::CUIMessageBox(std::string title, std::string message, int mode)
    : title_(std::move(title)), message_(std::move(message)), mode_(mode) {}

// Measures the text with the same font size and side margins that InitUI and UISize give the
// message control; change them together, or the measured height no longer fits the wrapped text.
// The result never leaves kHeight to kMaxHeight, however short or long the message is.
int CUIMessageBox::HeightFor(const std::string& message) {
    // The title above, the buttons below; the message takes what it needs between them.
    const int needed = kMessageTop +
                       WrappedTextHeight(message, "", kMessageFontSize, kWidth - 2 * kMessageSide) +
                       kMessageBottom;
    return std::clamp(needed, kHeight, kMaxHeight);
}

bool CUIMessageBox::Open(WindowHandle parent) {
    // An empty title gives the window the device name as its caption; title_ itself stays empty,
    // and so does the title label.
    if (!Create(parent, title_.empty() ? Manager::GetDeviceName() : title_, 0x96020000u, kExStyleToolWindow,
                {0, 0, kWidth, HeightFor(message_)}))
        return false;
    CenterWindow();
    return true;
}

int CUIMessageBox::Run() {
    return ShowModal(kShowNormal);
}

void CUIMessageBox::InitUI(const Rect& client) {
    LoadBKImage("bk_msgbox.png");
    SetBackMode(1, 30);
    SetLayeredWindow(true);
    // Every value other than 1 selects the light gradient.
    if (ReadSettingInt("theme_type") == 1)
        GetPaintManager().SetBackColor(kDarkTop, kDarkBottom);
    else
        GetPaintManager().SetBackColor(kLightTop, kLightBottom);

    if (auto* title = Create<MText>(kIdTitle, {}, title_)) {
        title->SetFontSize(20);
        title->SetAlignment(kAlignCenter | kAlignVCenter);
    }
    if (auto* message = Create<MText>(kIdMessage, {}, message_)) {
        message->SetFontSize(kMessageFontSize);
        message->SetAlignment(kAlignCenter | kAlignVCenter | kAlignWrap);
    }
    if (mode_ == kMessageBoxOk) {
        MakeButton(*this, kIdFirstButton, 20);
    } else if (mode_ == kMessageBoxYesNo) {
        MakeButton(*this, kIdFirstButton, 23);
        MakeButton(*this, kIdSecondButton, 25);
    }
    // Enter answers OK or Yes; Esc closes as No would.
    SetDefaultButton(kIdFirstButton);
    // The controls were created with empty rectangles and get their places here.
    UISize(client);
}

void CUIMessageBox::UISize(const Rect& client) {
    const int w = client.Width(), h = client.Height();
    if (MControl* title = GetControl(kIdTitle))
        title->SetRect({20, 15, w - 20, 40});
    if (MControl* message = GetControl(kIdMessage))
        message->SetRect({kMessageSide, kMessageTop, w - kMessageSide, h - kMessageBottom});
    MControl* first = GetControl(kIdFirstButton);
    if (mode_ == kMessageBoxOk && first) {
        first->SetRect({100, h - 50, w - 100, h - 14});
    } else if (mode_ == kMessageBoxYesNo) {
        // The pair lies around the middle with a gap of 40: for w = 400 the first spans 80 to 180
        // and the second 220 to 320.
        if (first)
            first->SetRect({w / 2 - 120, h - 50, w / 2 - 20, h - 14});
        if (MControl* second = GetControl(kIdSecondButton))
            second->SetRect({w / 2 + 20, h - 50, w / 2 + 120, h - 14});
    }
}

void CUIMessageBox::OnMessage(int id, int code, WParam, LParam) {
    if (code != kNotifyClick)
        return;
    if (id == kIdFirstButton)
        DoOK();
    else if (id == kIdSecondButton)
        DoCancel();
}

int ShowMessageBox(const std::string& title, const std::string& message, WindowHandle parent, int mode) {
    CUIMessageBox box(title, message, mode);
    // A box that can't be opened answers like the second button, so a yes/no question counts as
    // declined.
    if (!box.Open(parent))
        return kIdCancel;
    const int result = box.Run();
    box.DestroyWindow();
    return result;
}

} // namespace kivo
