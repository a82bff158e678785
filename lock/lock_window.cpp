#include "lock/lock_window.h"

#include "core/app/application.h"
#include "core/records/forms.h"
#include "ui/command_runner.h"
#include "ui/data_form_view.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kd::lock {

namespace {

// The designed outer size, in layout units.
constexpr int kWidthUnits = 2423;
constexpr int kHeightUnits = 1308;
constexpr int kStartWithoutPaintMs = 500;

} // namespace

QColor LockWindow::background() { return QColor(46, 74, 106); }

LockWindow::LockWindow(kd::app::Application& app, IssueDesk desk, IssueCommands::Clock clock, QWidget* parent)
    // Close only: the window is neither minimised nor maximised.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(kd::records::dw_iclock_make_card_floor_guest1()),
      commands_(desk, form_, app.sqlca, *this, std::move(clock))
{
    setObjectName(QStringLiteral("w_lock"));
    runner_ = new kd::ui::CommandRunner(this);
    // 制卡 works on the order start-up loads: nothing runs before it.
    runner_->holdUntilStarted();
    kd::ui::setUpWindow(this, QStringLiteral("制门锁卡"), background());

    // Created in the window's control order: st_1, dw_1, cb_3, cb_2, cb_1.
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("st_1"));
    status_->setFont(kd::ui::designFont(QStringLiteral("微软雅黑"), 16, 400));
    QPalette statusPal = status_->palette();
    statusPal.setColor(QPalette::WindowText, Qt::white);
    status_->setPalette(statusPal);
    status_->setFocusPolicy(Qt::NoFocus);
    kd::ui::placeInUnits(status_, 626, 844, 1289, 124);

    formView_ = new kd::ui::DataFormView(form_, this);
    formView_->setObjectName(QStringLiteral("dw_1"));
    kd::ui::placeInUnits(formView_, 366, 24, 1563, 792);

    closeButton_ = kd::ui::makeButton(this, "cb_3", QStringLiteral("关闭(&C)"), 10);
    kd::ui::placeInUnits(closeButton_, 1349, 1016, 425, 128);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);

    // Kept for its place in the control list; it can be neither seen nor pressed.
    copyButton_ = kd::ui::makeButton(this, "cb_2", QStringLiteral("复制(&C)"), 12);
    kd::ui::placeInUnits(copyButton_, 1029, 1180, 457, 164);
    copyButton_->setEnabled(false);
    copyButton_->hide();

    makeCardButton_ = kd::ui::makeButton(this, "cb_1", QStringLiteral("制卡(&Z)"), 10);
    kd::ui::placeInUnits(makeCardButton_, 677, 1016, 425, 128);
    connect(makeCardButton_, &QPushButton::clicked, this,
            [this] { runner_->run([this] { commands_.makeCard(); }); });

    setTabOrder(formView_, makeCardButton_);
    setTabOrder(makeCardButton_, closeButton_);

    kd::ui::resizeToOuterUnits(this, kWidthUnits, kHeightUnits);
    kd::ui::centreOnScreen(this);
}

// The form view reads form_ until it goes; children would otherwise outlive
// the members, being destroyed by the QWidget base afterwards.
LockWindow::~LockWindow()
{
    // A running command still uses the members: it ends first.
    delete runner_;
    delete formView_;
}

// Start-up waits until the window has been painted once, so the order never
// lands in a window the clerk has not seen yet. A window that is not painted
// soon (hidden behind others, say) starts anyway.
void LockWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    QTimer::singleShot(kStartWithoutPaintMs, this, &LockWindow::openOnce);
}

void LockWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (shown_ && !opened_)
        QTimer::singleShot(0, this, &LockWindow::openOnce);
}

void LockWindow::openOnce()
{
    if (opened_)
        return;
    opened_ = true;
    open();
}

void LockWindow::open()
{
    runner_->runStartUp([this] { commands_.start(); }, [this] {
        if (quitAfterOpen_)
            close();
    });
}

bool LockWindow::commandRunning() const { return runner_->busy(); }

void LockWindow::closeEvent(QCloseEvent* event)
{
    if (!runner_->putOffClose(event))
        QWidget::closeEvent(event);
}

void LockWindow::message(const QString& title, const QString& text)
{
    kd::ui::MessageBox::information(this, title, text);
}

void LockWindow::showError(const kd::Error& error) { kd::ui::MessageBox::error(this, error); }

void LockWindow::setStatus(const QString& text)
{
    kd::ui::onWindowThread(this, [&] {
        statusText_ = text;
        refreshStatus();
    });
}

void LockWindow::showNotice(const QString& notice, const QString& detail)
{
    QMetaObject::invokeMethod(this, [this, notice, detail] {
        notice_ = notice;
        status_->setToolTip(detail);
        refreshStatus();
    }, Qt::QueuedConnection);
}

void LockWindow::refreshStatus()
{
    const bool both = !statusText_.isEmpty() && !notice_.isEmpty();
    status_->setText(statusText_ + (both ? QStringLiteral("  ") : QString()) + notice_);
}

void LockWindow::setMakeCardEnabled(bool enabled)
{
    kd::ui::onWindowThread(this, [&] { makeCardButton_->setEnabled(enabled); });
}

bool LockWindow::confirm(const QString& title, const QString& text)
{
    // Cancelling a card is the safe answer: it can always be written again.
    return kd::ui::MessageBox::question(this, title, text, kd::ui::MessageBox::Answer::Yes);
}

} // namespace kd::lock
