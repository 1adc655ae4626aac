#pragma once

// The program's skinned message box: a title, a message and one or two buttons.

#include "ui/toolkit/MDialog.h"

#include <string>

namespace kivo {

// Button modes.
inline constexpr int kMessageBoxOk = 0;    // one button (text 20), ends with kIdOk
inline constexpr int kMessageBoxYesNo = 4; // "Yes" (text 23) ends with kIdOk, "No" (text 25) with kIdCancel
// Any other mode shows no button; the box then ends only by closing it or from code.

class CUIMessageBox : public MDialog {
public:
    static constexpr int kIdTitle = 31;
    static constexpr int kIdMessage = 32;
    static constexpr int kIdFirstButton = 33;
    static constexpr int kIdSecondButton = 34;
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 260;    // the least height; a long message makes it taller
    static constexpr int kMaxHeight = 700; // still on a 1366 x 768 screen
    static constexpr int kMessageFontSize = 18;
    static constexpr int kMessageSide = 20;   // left and right of the message
    static constexpr int kMessageTop = 50;    // below the title
    static constexpr int kMessageBottom = 64; // above the buttons

    // The box's height for `message`: kHeight, or taller so every line of it shows (at most
    // kMaxHeight). UI thread.
    static int HeightFor(const std::string& message);

    CUIMessageBox(std::string title, std::string message, int mode);

    // UI thread. Creates the window (500 wide, HeightFor the message), titled with the box's
    // title or the product name, over `parent`, centred on it. False when it already exists.
    [[nodiscard]] bool Open(WindowHandle parent);
    // UI thread. Runs the box modally: kIdOk for the first button, kIdCancel otherwise.
    int Run();

    const std::string& GetTitleText() const { return title_; }
    const std::string& GetMessageText() const { return message_; }
    int GetMode() const { return mode_; }

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    std::string title_;
    std::string message_;
    int mode_;
};

// UI thread. Shows a message box modally over `parent` (nullptr: centred on the screen) and
// destroys it afterwards. Returns kIdOk (1) when the first button was pressed, otherwise
// kIdCancel. The background follows the "theme_type" setting (1 dark, else light).
int ShowMessageBox(const std::string& title, const std::string& message, WindowHandle parent, int mode);

} // namespace kivo
