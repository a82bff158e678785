#pragma once
// A window's commands run on a command thread of their own, so the window
// keeps painting and answering the system while an encoder call or a PMS
// exchange runs. Each command is straight-line code in its own order; what it
// asks of the window (a status line, the form, a box that waits for OK) is
// handed to the window thread with onWindowThread() and waited for.
//
// One command at a time: while one runs, the window's own controls take no
// input (clicks and keys are dropped, not queued - a queued second 制卡 would
// write a second card), and the busy cursor shows. Its buttons are the
// exception: an enabled button still takes its press, so a window disables
// the buttons whose presses would be dropped (the clerk sees it) and keeps
// those whose press is taken (关闭, which closes once the command ends). The
// same thread runs every command of the window, so each encoder library is
// called from one thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

class QCloseEvent;
class QWidget;

namespace kd::ui {

// Runs `f` on the thread of `context` (the window thread) and returns once it
// has run; directly when called there.
void onWindowThread(QObject* context, const std::function<void()>& f);

class CommandRunner final : public QObject {
public:
    explicit CommandRunner(QWidget* window);
    // Waits for a running command to end.
    ~CommandRunner() override;

    // Starts `command` on the command thread unless one is running; returns
    // whether it started. `afterwards` runs on the window thread once it ended.
    bool run(std::function<void()> command, std::function<void()> afterwards = {});
    bool running() const { return running_; }

    // For a window whose start-up loads what its commands work on: from now
    // until runStartUp()'s command has ended (however it ended), run() starts
    // nothing and the window's controls take no input - a press in that gap
    // is dropped like one during a command, or, with `keepOnePress`, the
    // first one is kept and run as soon as start-up has ended (unless the
    // window is closing by then).
    void holdUntilStarted(bool keepOnePress = false)
    {
        held_ = true;
        keepOnePress_ = keepOnePress;
    }
    // Start-up has not ended yet.
    bool startingUp() const { return held_; }
    // A press made during start-up waits to run.
    bool pressHeld() const { return static_cast<bool>(heldPress_); }
    // Runs the start-up command, held or not, and lifts the hold when it ends.
    bool runStartUp(std::function<void()> command, std::function<void()> afterwards = {});
    // A command is running, or start-up has not ended yet.
    bool busy() const { return running_ || held_; }

    // For the window's closeEvent: while a command runs the window stays
    // open, and closes as soon as the command has ended. True when the close
    // was put off.
    bool putOffClose(QCloseEvent* event);

    // Disables these while a command runs and gives them back their state
    // after: buttons whose presses would be dropped look it.
    void disableWhileRunning(const QList<QWidget*>& widgets);

    // Told on the window thread whenever busy() or pressHeld() changes, so
    // the window can show what it waits for.
    void setOnBusyChanged(std::function<void()> changed) { busyChanged_ = std::move(changed); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool start(std::function<void()> command, std::function<void()> afterwards);
    void finished(const std::function<void()>& afterwards);

    QWidget* window_;
    QThread thread_;
    QObject worker_;  // lives on thread_; commands are posted to it
    std::atomic<bool> running_{false};
    bool closeWhenDone_ = false;
    bool held_ = false;  // window thread only
    bool keepOnePress_ = false;
    std::function<void()> heldPress_;  // kept during start-up, run after it
    std::function<void()> busyChanged_;
    QList<QPointer<QWidget>> disabledWhileRunning_;
    QList<bool> enabledBefore_;
    QPointer<QWidget> focusBefore_;  // the control that had focus as the command began
};

} // namespace kd::ui
