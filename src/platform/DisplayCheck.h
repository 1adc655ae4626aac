#pragma once

#include <string>

namespace kivo {

// Whether the display the window would go to can be opened, asked before Qt is: Qt ends the
// process with an abort when it cannot connect. The connection made for the question stays
// open for as long as the object lives: an X server with no other client resets itself when
// the last one leaves, and a Qt connecting during that reset fails. Keep the object until the
// application object exists. Main thread.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // "" when the display can be opened (or Qt is told to draw without one,
    // QT_QPA_PLATFORM=offscreen), else one line that says what is wrong.
    const std::string& Problem() const { return problem_; }

private:
    std::string problem_;
    void* x11_ = nullptr; // the X11 Display held open
};

} // namespace kivo
