#pragma once
// The card-issuing window "制门锁卡" (objectName w_lock): the order form dw_1,
// the status line st_1 and the buttons. A thin shell over IssueCommands: it
// builds the controls, hands the commands their collaborators and forwards
// its events.

#include "core/records/dataform.h"
#include "lock/issue_commands.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <map>

class QLabel;
class QPushButton;

namespace kd::app {
class Application;
}
namespace kd::ui {
class CommandRunner;
class DataFormView;
}

namespace kd::lock {

class LockWindow : public QWidget, private IssueView {
public:
    using Notice = IssueView::Notice;

    // Everything but the widgets is the caller's and must outlive the window.
    LockWindow(kd::app::Application& app, IssueDesk desk, IssueCommands::Clock clock = &QDateTime::currentDateTime,
               QWidget* parent = nullptr);
    ~LockWindow() override;

    // Whether a command (start-up, 制卡) is running on the command thread, or
    // start-up has not ended yet.
    bool commandRunning() const;

    // See IssueCommands::giveUpWrite. Any thread.
    bool giveUpWrite(std::chrono::milliseconds limit) { return commands_.giveUpWrite(limit); }
    void setBeforeWrite(std::function<void()> hook) { commands_.setBeforeWrite(std::move(hook)); }

    // Closes the window as soon as start-up has finished (a benchmark aid).
    void setQuitAfterOpen(bool quit) { quitAfterOpen_ = quit; }

    // A lasting word on the notice line (the journal cannot be written, say),
    // with `detail` for whoever points at it. Any thread; it never waits.
    void showNotice(Notice kind, const QString& notice, const QString& detail = {});

    // Where the suite's own lines go, in the free corners either side of
    // st_1: the card's flow on the left, the desk's files on the right.
    static QRect noticeRect();
    static QRect deskRect();

    // Dark enough that the white status line reads well on it.
    static QColor background();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void message(const QString& title, const QString& text) override;
    void showError(const kd::Error& error) override;
    void setStatus(const QString& text) override;
    void setWaiting(const QString& text) override;
    void setNotice(Notice kind, const QString& text, const QString& detail = {}) override;
    void setMakeCardEnabled(bool enabled) override;
    bool confirm(const QString& title, const QString& text) override;
    static bool ofTheDesk(Notice kind);
    void refreshNotices();
    void refreshBusy();
    void openOnce();
    void open();

    kd::records::DataForm form_;
    IssueCommands commands_;
    QLabel* status_ = nullptr;                  // st_1
    QLabel* notices_ = nullptr;                 // the card's flow: waits, the read-back's word, kept reports
    QLabel* deskNotices_ = nullptr;             // the desk's files: trace, journal, the reports folder
    kd::ui::DataFormView* formView_ = nullptr;  // dw_1
    QPushButton* closeButton_ = nullptr;        // cb_3
    QPushButton* copyButton_ = nullptr;         // cb_2
    QPushButton* makeCardButton_ = nullptr;     // cb_1
    kd::ui::CommandRunner* runner_ = nullptr;  // start-up and 制卡 run on its thread
    QString waiting_;                   // what the running step waits for
    std::map<Notice, QString> noticeTexts_;
    bool makeCardWanted_ = true;        // as the commands last set it
    bool shown_ = false;
    bool opened_ = false;
    bool quitAfterOpen_ = false;
};

} // namespace kd::lock
