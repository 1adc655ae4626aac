/*
 * Picks the input capture for the program and supplies the one that sees only its own windows.
 * CreateInputCapture reads the process-wide backend choice and the Qt platform name, tries X11
 * where that fits and falls back to the own-window capture. That one is an application event
 * filter: it turns Qt key and mouse button events into InputEvents with virtual key codes or
 * button bits and hands them to the sink given to Start.
 */
#include "ui/toolkit/InputCaptureChoice.h"

#include "platform/EvdevKeys.h"
#include "platform/VirtualKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>

#include <atomic>

namespace kivo {

namespace {

std::atomic<CaptureBackend> chosenBackend{CaptureBackend::Auto};

// Platforms that report no native scan code (offscreen) still name the common keys.
int VirtualKeyOfQtKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same ASCII codes
    // Both ranges run in order without gaps, so Key_F5 gives VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
        return VK_RETURN;
    // Qt uses Key_Enter for the keypad and Key_Return for the main key, so the two get different
    // codes here.
    case Qt::Key_Enter:
        return VK_SEPARATOR;
    case Qt::Key_Space:
        return VK_SPACE;
    // Qt's key value does not tell left from right, so modifiers are reported as the left one.
    case Qt::Key_Shift:
        return VK_LSHIFT;
    case Qt::Key_Control:
        return VK_LCONTROL;
    case Qt::Key_Alt:
        return VK_LMENU;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    default:
        return 0;
    }
}

int MouseBitOfQtButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 0x01;
    case Qt::RightButton:
        return 0x02;
    case Qt::MiddleButton:
        return 0x04;
    case Qt::BackButton:
        return 0x08;
    case Qt::ForwardButton:
        return 0x10;
    // 0 makes eventFilter skip the report, while the event itself still goes on to the controls.
    default:
        return 0;
    }
}

class OwnWindowCapture final : public QObject, public InputCapture {
public:
    bool Start(Sink sink) override {
        // Refuses a second start, an empty sink and a missing application. eventFilter calls the
        // sink unchecked, so it must be set before the filter is installed.
        if (!qApp || !sink || started_)
            return false;
        sink_ = std::move(sink);
        qApp->installEventFilter(this);
        started_ = true;
        return true;
    }
    void Stop() override {
        if (!started_)
            return;
        qApp->removeEventFilter(this);
        started_ = false;
        // Ends a grab along with the capture, so a later Start begins with keys passing through.
        swallow_ = false;
    }
    GrabResult GrabKeyboard() override {
        // No system grab is made: the flag just changes what eventFilter returns, so it takes
        // effect while the filter is installed.
        swallow_ = true;
        return GrabResult::Grabbed;
    }
    void UngrabKeyboard() override { swallow_ = false; }
    bool SeesOnlyOwnWindow() const override { return true; }
    ~OwnWindowCapture() override { Stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event passes the filter once per receiver it bubbles to; the hook reports a
        // press and a release once.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            InputEvent input;
            input.kind = InputEvent::Kind::Key;
            input.down = event->type() == QEvent::KeyPress;
            // X keycodes are evdev codes plus 8, so a value of 8 or less names no key. If the scan
            // code gives nothing, the Qt key is tried next.
            input.code =
                key->nativeScanCode() > 8 ? VirtualKeyOfXKeycode(static_cast<int>(key->nativeScanCode())) : 0;
            if (input.code == 0)
                input.code = VirtualKeyOfQtKey(key->key());
            input.time = static_cast<std::uint32_t>(key->timestamp());
            if (input.code != 0)
                sink_(input);
            // While grabbed, keys stop here even if they had no code and were not reported.
            return swallow_;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            InputEvent input;
            input.kind = InputEvent::Kind::Button;
            input.down = event->type() == QEvent::MouseButtonPress;
            input.code = MouseBitOfQtButton(mouse->button());
            input.time = static_cast<std::uint32_t>(mouse->timestamp());
            // Screen coordinates, rounded to whole pixels.
            const QPoint at = mouse->globalPosition().toPoint();
            input.x = at.x();
            input.y = at.y();
            if (input.code != 0)
                sink_(input);
            return false; // clicks always reach the controls
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    Sink sink_;
    bool started_ = false;
    bool swallow_ = false;
};

} // namespace

void SetInputCaptureBackend(CaptureBackend backend) {
    // Affects captures created afterwards; existing ones carry on as they are.
    chosenBackend.store(backend);
}

std::unique_ptr<InputCapture> CreateOwnWindowCapture() {
    return std::make_unique<OwnWindowCapture>();
}

std::unique_ptr<InputCapture> CreateInputCapture() {
    const CaptureBackend backend = chosenBackend.load();
    const bool x11 = backend == CaptureBackend::X11 ||
                     (backend == CaptureBackend::Auto && QGuiApplication::platformName() == "xcb");
    // X11 may still be unavailable and yield null, even when it was chosen explicitly. The
    // own-window capture then takes over, so the caller does not get null.
    if (x11)
        if (std::unique_ptr<InputCapture> capture = OpenX11InputCapture())
            return capture;
    return CreateOwnWindowCapture();
}

} // namespace kivo
