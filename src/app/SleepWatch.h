#pragma once

#include <QObject>

#include <functional>

namespace kivo {

// Tells the program when the system is about to suspend and when it has resumed, from
// logind's PrepareForSleep signal on the system bus. Where there is no system bus (containers,
// some test machines) it does nothing. UI thread.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    // `onSleep(true)` before the suspend, `onSleep(false)` after the resume.
    explicit SleepWatch(std::function<void(bool suspending)> onSleep, QObject* parent = nullptr);
    // True when the signal is being listened to.
    bool IsListening() const { return listening_; }

private slots:
    void OnPrepareForSleep(bool start);

private:
    std::function<void(bool)> onSleep_;
    bool listening_ = false;
};

} // namespace kivo
