#include "command_guard.h"

#include <QApplication>
#include <QCursor>

namespace kd::ui {

namespace {
bool running = false;
}

bool commandRunning() { return running; }

bool runCommand(const std::function<void()>& command)
{
    if (running)
        return false;
    running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    command();
    // Input that arrived while the thread was blocked is dispatched now, while
    // the guard still stands, so it cannot start a second command.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::restoreOverrideCursor();
    running = false;
    return true;
}

} // namespace kd::ui
