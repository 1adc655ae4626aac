#pragma once

// The object KWin's script calls on every activation (org.kivo.FocusWatch.Activated).

#include "platform/FocusSource.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kivo {

class KWinFocusReceiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kivo.FocusWatch")
public:
    std::function<void(const FocusedProgram&)> changed;

public Q_SLOTS:
    Q_SCRIPTABLE void Activated(const QString& resourceClass, const QString& resourceName,
                                const QString& desktopFile, int pid, const QString& caption);
};

} // namespace kivo
