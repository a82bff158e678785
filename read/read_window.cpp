#include "read/read_window.h"

#include "core/records/forms.h"
#include "ui/command_runner.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace kd::read {

ReadWindow::ReadWindow(kd::DeskSettings& settings, kd::enc::IcCardReader& reader, kd::pms::Pms& pms,
                       QWidget* parent)
    // Close only: the window is neither minimised nor maximised.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      commands_(settings, reader, pms, *this),
      checkForm_(kd::records::dw_iclock_card_check())
{
    setObjectName(QStringLiteral("w_read"));
    runner_ = new kd::ui::CommandRunner(this);
    // A read needs the hotel id start-up reads: nothing runs before it.
    runner_->holdUntilStarted();
    runner_->setOnBusyChanged([this] { refreshBusy(); });
    kd::ui::setUpWindow(this, QStringLiteral("读卡"), kd::ui::windowBackground());
    kd::ui::resizeToOuterUnits(this, 2510, 1152);
    kd::ui::centreOnScreen(this);

    // Created in this order, and so destroyed in it too.
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("st_1"));
    status_->setFont(kd::ui::designFont(QStringLiteral("Arial"), 16));
    status_->setFocusPolicy(Qt::NoFocus);
    kd::ui::placeInUnits(status_, 535, 336, 1289, 124);

    // The check form this window carries but never shows or fills.
    checkFormView_ = new QWidget(this);
    checkFormView_->setObjectName(QStringLiteral("dw_1"));
    checkFormView_->setProperty("dataObject", checkForm_.definition().name);
    kd::ui::placeInUnits(checkFormView_, 334, 40, 2025, 524);
    checkFormView_->hide();

    // What the window waits for - the card on the encoder, or the PMS - so
    // a read that takes its time never looks like a window with no card.
    waiting_ = new QLabel(this);
    waiting_->setObjectName(QStringLiteral("st_waiting"));
    waiting_->setFont(kd::ui::textFont(10));
    waiting_->setFocusPolicy(Qt::NoFocus);
    waiting_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    waiting_->setWordWrap(true);
    waiting_->setGeometry(waitingRect());

    closeButton_ = kd::ui::placeButton(this, "cb_3", QStringLiteral("关闭(&E)"), 1527, 512);
    cancelButton_ = kd::ui::placeButton(this, "cb_2", QStringLiteral("注销(&Z)"), 1024, 512);
    cancelButton_->setEnabled(false);
    cancelButton_->hide();
    readButton_ = kd::ui::placeButton(this, "cb_1", QStringLiteral("读卡(&D)"), 704, 520);

    setTabOrder(readButton_, closeButton_);
    readButton_->setFocus();

    connect(readButton_, &QPushButton::clicked, this, [this] { runner_->run([this] { commands_.readCard(); }); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { commands_.close(); });
    // cb_2 has no command.
}

ReadWindow::~ReadWindow()
{
    // A running command still uses the members: it ends first.
    delete runner_;
}

bool ReadWindow::commandRunning() const { return runner_->busy(); }

QRect ReadWindow::waitingRect() { return kd::ui::unitsRect(535, 720, 1289, 180); }

void ReadWindow::setWaiting(const QString& text)
{
    QMetaObject::invokeMethod(this, [this, text] { waiting_->setText(text); }, Qt::QueuedConnection);
}

// 读卡 is disabled while its press would be dropped; 关闭 stays, as its press
// closes the window once the running step has ended.
void ReadWindow::refreshBusy()
{
    const bool busy = runner_->busy();
    readButton_->setEnabled(!busy);
    if (!busy)
        waiting_->clear();
}

void ReadWindow::closeEvent(QCloseEvent* event)
{
    // Closing while the card is read or reported waits for that to end.
    if (!runner_->putOffClose(event))
        QWidget::closeEvent(event);
}

void ReadWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (opened_)
        return;
    opened_ = true;
    // The open event's work runs once the window is up, before any click.
    QTimer::singleShot(0, this, [this] { runner_->runStartUp([this] { commands_.open(); }); });
}

// A box ends the wait it reports on.
void ReadWindow::showError(const kd::Error& error)
{
    setWaiting(QString());
    kd::ui::MessageBox::error(this, error);
}

void ReadWindow::showPortNotOpened(std::int32_t code)
{
    setWaiting(QString());
    kd::ui::MessageBox::information(this, QString::number(code), QStringLiteral("打开串口出错！"));
}

void ReadWindow::endWithError(const kd::Error& error)
{
    setWaiting(QString());
    std::fprintf(stderr, "keydesk: %s\n", error.message.c_str());
    closeWindow();
}

void ReadWindow::closeWindow()
{
    kd::ui::onWindowThread(this, [this] { close(); });
}

} // namespace kd::read
