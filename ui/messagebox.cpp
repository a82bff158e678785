#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "ui/command_runner.h"

namespace kd::ui {

namespace {
MessageBox::Hook& hook()
{
    static MessageBox::Hook h;
    return h;
}
bool& answer()
{
    static bool a = false;
    return a;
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

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text, Answer preferred)
{
    if (QThread::currentThread() != qApp->thread()) {
        bool yes = false;
        onWindowThread(qApp, [&] { yes = question(parent, title, text, preferred); });
        return yes;
    }
    if (hook()) {
        hook()({title, text});
        return answer();
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setDefaultButton(preferred == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Qt's own translation may be missing: the two answers are the desk's words.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int chosen = box.exec();
    QApplication::restoreOverrideCursor();
    return chosen == QMessageBox::Yes;
}

void MessageBox::setTestHook(Hook h) { hook() = std::move(h); }
void MessageBox::setTestAnswer(bool a) { answer() = a; }
void MessageBox::clearTestHook()
{
    hook() = nullptr;
    answer() = false;
}

} // namespace kd::ui
