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
#include <QStringList>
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
    // 制卡 works on the order start-up loads: a press before it has ended
    // waits for it (one press; more would write more cards).
    runner_->holdUntilStarted(true);
    runner_->setOnBusyChanged([this] { refreshBusy(); });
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

    // The suite's own words have lines of their own in the free corners
    // either side of st_1, so st_1 says only what a press did: the card's
    // flow on the left (what the window waits for, the read-back's word,
    // the kept reports), the desk's files on the right (hotel.ini's trace,
    // the journal, the reports folder).
    const auto line = [this](const char* name, const QColor& colour, const QRect& place, Qt::Alignment align) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFont(kd::ui::textFont(9));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
        label->setFocusPolicy(Qt::NoFocus);
        label->setWordWrap(true);
        label->setAlignment(align | Qt::AlignTop);
        label->setGeometry(place);
        return label;
    };
    notices_ = line("st_notice", QColor(255, 236, 160), noticeRect(), Qt::AlignLeft);
    deskNotices_ = line("st_desk", QColor(255, 236, 160), deskRect(), Qt::AlignLeft);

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
    // dw_1 and cb_1 share their tab order: the card command is the one the
    // clerk comes for.
    makeCardButton_->setFocus();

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

QRect LockWindow::noticeRect() { return kd::ui::unitsRect(9, 824, 610, 356); }

QRect LockWindow::deskRect() { return kd::ui::unitsRect(1934, 824, 440, 356); }

// A box ends what the step waited for: the line must not say "正在写卡…"
// beside the box that says how the write ended.
void LockWindow::message(const QString& title, const QString& text)
{
    setWaiting(QString());
    kd::ui::MessageBox::information(this, title, text);
}

void LockWindow::showError(const kd::Error& error)
{
    setWaiting(QString());
    kd::ui::MessageBox::error(this, error);
}

void LockWindow::setStatus(const QString& text)
{
    kd::ui::onWindowThread(this, [&] { status_->setText(text); });
}

void LockWindow::setWaiting(const QString& text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        waiting_ = text;
        refreshNotices();
    }, Qt::QueuedConnection);
}

void LockWindow::setNotice(Notice kind, const QString& text, const QString& detail)
{
    showNotice(kind, text, detail);
}

void LockWindow::showNotice(Notice kind, const QString& notice, const QString& detail)
{
    QMetaObject::invokeMethod(this, [this, kind, notice, detail] {
        noticeTexts_[kind] = notice;
        if (!detail.isEmpty())
            (ofTheDesk(kind) ? deskNotices_ : notices_)->setToolTip(detail);
        refreshNotices();
    }, Qt::QueuedConnection);
}

bool LockWindow::ofTheDesk(Notice kind)
{
    return kind == Notice::ReportFiles || kind == Notice::Trace || kind == Notice::Journal;
}

void LockWindow::refreshNotices()
{
    QStringList flow;
    if (!waiting_.isEmpty())
        flow << waiting_;
    if (runner_->pressHeld())
        flow << QStringLiteral("已按制卡，\n订单到后即制卡");
    QStringList desk;
    for (const auto& [kind, text] : noticeTexts_)
        if (!text.isEmpty())
            (ofTheDesk(kind) ? desk : flow) << text;
    notices_->setText(flow.join(QLatin1Char('\n')));
    deskNotices_->setText(desk.join(QLatin1Char('\n')));
}

// 制卡 looks as it acts: disabled while its press would be dropped (a card
// is being made, or a press already waits for start-up); during start-up
// its first press is taken. 关闭 stays: its press is taken, and closes the
// window once the running step has ended.
void LockWindow::refreshBusy()
{
    const bool running = runner_->running();
    const bool takesPress = !running || (runner_->startingUp() && !runner_->pressHeld());
    makeCardButton_->setEnabled(makeCardWanted_ && takesPress);
    if (!running)
        waiting_.clear();
    refreshNotices();
}

void LockWindow::setMakeCardEnabled(bool enabled)
{
    kd::ui::onWindowThread(this, [&] {
        makeCardWanted_ = enabled;
        refreshBusy();
    });
}

bool LockWindow::confirm(const QString& title, const QString& text)
{
    setWaiting(QString());
    // Cancelling a card is the answer Enter gives: a card can always be
    // written again. Escape and × answer nothing - a reflex to dismiss the box
    // must neither leave a wrong card active nor cancel one unasked.
    return kd::ui::MessageBox::question(this, title, text, kd::ui::MessageBox::Answer::Yes,
                                        kd::ui::MessageBox::Escape::Never);
}

} // namespace kd::lock
