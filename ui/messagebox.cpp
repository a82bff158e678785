#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "ui/command_runner.h"

namespace kd::ui {

namespace {
MessageBox::Hook& hook()
{
    static MessageBox::Hook h;
    return h;
}
} // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    // A command on its own thread waits here until the box, shown on the
    // window thread, has been closed.
    if (QThread::currentThread() != qApp->thread()) {
        onWindowThread(qApp, [&] { information(parent, title, text, icon); });
        return;
    }
    if (hook()) {
        hook()({title, text});
        return;
    }
    QMessageBox box(icon == Icon::None ? QMessageBox::NoIcon : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    // A command shows a busy cursor while it runs; the clerk needs the arrow
    // to press OK.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

void MessageBox::error(QWidget* parent, const kd::Error& e)
{
    information(parent, QStringLiteral("信息"), QString::fromStdString(e.message));
}

void MessageBox::setTestHook(Hook h) { hook() = std::move(h); }
void MessageBox::clearTestHook() { hook() = nullptr; }

} // namespace kd::ui
