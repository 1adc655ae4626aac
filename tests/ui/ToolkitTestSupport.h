#pragma once

// A dialog that records what reaches it, and small helpers for the toolkit tests (Qt's
// offscreen platform; QApplication comes from the test main).

#include "ui/toolkit/ControlFactory.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace kivo::test {

inline constexpr int kWaitMs = 30000; // generous: the sanitizer build on a busy machine is slow

struct Notification {
    int id;
    int code;
    WParam wparam;
    LParam lparam;
    bool operator==(const Notification&) const = default;
};

struct Message {
    std::uint32_t message;
    WParam wparam;
    LParam lparam;
    bool onUiThread;
};

class RecordingDialog : public MDialog {
public:
    std::function<void(RecordingDialog&, const Rect&)> build;
    std::function<void(int id, int code)> onNotify;
    std::function<void(std::uint32_t)> onMessage;
    std::vector<Notification> notes; // UI thread
    std::vector<Message> messages;   // UI thread
    std::vector<int> timerTicks;     // UI thread
    int initDialogCalls = 0;
    std::vector<Rect> sizes;

    using MDialog::OnUserCloseWindow;

    bool CreateAt(int width = 480, int height = 320) {
        return Create(nullptr, "Test", kStylePopup, 0, Rect{0, 0, width, height});
    }
    bool CreateShown(int width = 480, int height = 320) {
        if (!CreateAt(width, height))
            return false;
        ShowWindow(kShowDefault);
        return QTest::qWaitForWindowExposed(toolkit_detail::WidgetOf(this));
    }

protected:
    void InitUI(const Rect& client) override {
        if (build)
            build(*this, client);
    }
    void UISize(const Rect& client) override { sizes.push_back(client); }
    void OnInitDialog() override { ++initDialogCalls; }
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override {
        notes.push_back({id, code, wparam, lparam});
        if (onNotify)
            onNotify(id, code);
    }
    bool OnWindowMessage(std::uint32_t message, WParam wparam, LParam lparam) override {
        messages.push_back({message, wparam, lparam, toolkit_detail::OnUiThread()});
        if (onMessage)
            onMessage(message);
        return true;
    }
    void OnTimer(int id) override { timerTicks.push_back(id); }
};

inline QWidget* W(const MControl* control) {
    return toolkit_detail::WidgetOf(control);
}
inline QWidget* W(const MWindow* window) {
    return toolkit_detail::WidgetOf(window);
}

inline void Click(MControl* control, QPoint at = QPoint(-1, -1)) {
    QWidget* w = W(control);
    if (at.x() < 0)
        at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Number of distinct colours in an image (stops counting at `limit`).
inline int DistinctColors(const QImage& image, int limit = 64) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(image.pixel(x, y));
            if (int(seen.size()) >= limit)
                return limit;
        }
    return int(seen.size());
}

// Share of pixels inside `area` that differ clearly between two images of the same size.
inline double ChangedShare(const QImage& a, const QImage& b, const QRect& area) {
    int changed = 0, total = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            ++total;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                12)
                ++changed;
        }
    return total ? double(changed) / total : 0.0;
}

// Processes events until `done` or the generous limit; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = kWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace kivo::test
