#pragma once

#include "platform/SleepWatch.h"

#include <QObject>

namespace kivo {

// SleepWatch over Qt's D-Bus binding (the program's event loop is Qt's, so the signal arrives
// on the UI thread without a thread of our own).
class DBusSleepWatch : public QObject, public SleepWatch {
    Q_OBJECT
public:
    explicit DBusSleepWatch(std::function<void(bool suspending)> onSleep);
    bool IsListening() const override { return listening_; }

private slots:
    void OnPrepareForSleep(bool start);

private:
    std::function<void(bool)> onSleep_;
    bool listening_ = false;
};

} // namespace kivo
