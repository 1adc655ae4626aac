#include "platform/qt/KWinFocusReceiver.h"

namespace kivo {

void KWinFocusReceiver::Activated(const QString& resourceClass, const QString& resourceName,
                                  const QString& desktopFile, int pid, const QString& caption) {
    FocusedProgram program;
    // A desktop file name ("org.kde.konsole") is the Wayland app id; older windows only
    // carry the X11-style class.
    program.appId = (desktopFile.isEmpty() ? resourceClass : desktopFile).toStdString();
    program.instance = resourceName.toStdString();
    if (program.instance == program.appId)
        program.instance.clear();
    program.pid = pid > 0 ? pid : 0;
    program.executable = ExecutableOfProcess(program.pid);
    program.title = caption.toStdString();
    if (changed)
        changed(program);
}

} // namespace kivo
