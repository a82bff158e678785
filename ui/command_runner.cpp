#include "ui/command_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <chrono>
#include <thread>
#include <utility>

namespace kd::ui {

void onWindowThread(QObject* context, const std::function<void()>& f)
{
    if (!context || QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

CommandRunner::CommandRunner(QWidget* window) : QObject(window), window_(window)
{
    thread_.setObjectName(QStringLiteral("commands"));
    worker_.moveToThread(&thread_);
    thread_.start();
    qApp->installEventFilter(this);
}

CommandRunner::~CommandRunner()
{
    qApp->removeEventFilter(this);
    // A command still running may be waiting for the window thread (a box,
    // the status line): keep serving it until the command has ended.
    while (running_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread_.quit();
    thread_.wait();
}

bool CommandRunner::run(std::function<void()> command, std::function<void()> afterwards)
{
    if (held_) {
        if (!keepOnePress_ || heldPress_ || closeWhenDone_)
            return false;
        heldPress_ = [this, command = std::move(command), afterwards = std::move(afterwards)]() mutable {
            start(std::move(command), std::move(afterwards));
        };
        if (busyChanged_)
            busyChanged_();
        return true;
    }
    return start(std::move(command), std::move(afterwards));
}

bool CommandRunner::runStartUp(std::function<void()> command, std::function<void()> afterwards)
{
    return start(std::move(command), [this, afterwards = std::move(afterwards)] {
        held_ = false;
        if (afterwards)
            afterwards();
    });
}

void CommandRunner::disableWhileRunning(const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        disabledWhileRunning_.append(w);
}

bool CommandRunner::start(std::function<void()> command, std::function<void()> afterwards)
{
    if (running_)
        return false;
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!focusBefore_)
        focusBefore_ = window_->focusWidget();
    enabledBefore_.clear();
    for (const QPointer<QWidget>& w : disabledWhileRunning_) {
        enabledBefore_.append(w && w->isEnabled());
        if (w)
            w->setEnabled(false);
    }
    if (busyChanged_)
        busyChanged_();
    QMetaObject::invokeMethod(&worker_, [this, command = std::move(command), afterwards = std::move(afterwards)] {
        command();
        QMetaObject::invokeMethod(this, [this, afterwards] { finished(afterwards); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

void CommandRunner::finished(const std::function<void()>& afterwards)
{
    QApplication::restoreOverrideCursor();
    running_ = false;
    for (qsizetype i = 0; i < disabledWhileRunning_.size() && i < enabledBefore_.size(); ++i)
        if (QWidget* w = disabledWhileRunning_[i])
            w->setEnabled(enabledBefore_[i]);
    if (afterwards)
        afterwards();
    std::function<void()> held = std::exchange(heldPress_, {});
    if (closeWhenDone_) {
        // Closing wins over a press still waiting: the clerk asked to leave.
        closeWhenDone_ = false;
        if (busyChanged_)
            busyChanged_();
        window_->close();
        return;
    }
    if (held && !held_) {
        held();
        return;
    }
    if (busyChanged_)
        busyChanged_();
    // A button disabled while the command ran lost its focus to the next
    // one (关闭, say): it gets it back, so Enter presses what it pressed.
    if (focusBefore_ && qobject_cast<QAbstractButton*>(focusBefore_.data()) && focusBefore_->isEnabled())
        focusBefore_->setFocus();
    focusBefore_.clear();
}

bool CommandRunner::putOffClose(QCloseEvent* event)
{
    if (!running_)
        return false;
    closeWhenDone_ = true;
    event->ignore();
    return true;
}

bool CommandRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (!busy())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    // Text typed through an input method (Chinese is) and a paste from the
    // context menu or a drop edit the form as much as keys do.
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    // A shortcut's override query passes: the keys it asks about are dropped
    // above, and the shortcut reaches only an enabled button.
    // Only the window's own controls: a box the command shows takes input.
    // An enabled button takes its press (run() decides what it does); the
    // window disables those it means to refuse.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (qobject_cast<QAbstractButton*>(widget))
        return false;
    return widget && (widget == window_ || window_->isAncestorOf(widget));
}

} // namespace kd::ui
