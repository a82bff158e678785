#include "quorel/quorel_window.h"

#include "core/records/forms.h"
#include "core/text/text.h"
#include "ui/command_runner.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kd::quorel {

QuorelWindow::QuorelWindow(kd::app::Application& app, kd::DeskSettings& settings, kd::enc::GuestCardEncoder& encoder,
                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint),
      app_(app),
      commands_(settings, encoder, *this),
      checkForm_(kd::records::dw_iclock_card_check())
{
    setObjectName(QStringLiteral("w_quorel"));
    runner_ = new kd::ui::CommandRunner(this);
    kd::ui::setUpWindow(this, QStringLiteral("读卡"), kd::ui::windowBackground());
    kd::ui::resizeToOuterUnits(this, 2510, 848);

    // Created in the design's order; the hidden form has no widget of its
    // own - its one-row model lives here and nothing shows it.
    cancelCardButton_ = kd::ui::placeButton(this, "cb_4", QStringLiteral("注销卡(&Z)"), 1061, 292);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("st_1"));
    status_->setFont(kd::ui::designFont(QStringLiteral("Arial"), 16));
    kd::ui::placeInUnits(status_, 539, 624, 1289, 124);
    status_->hide();
    closeButton_ = kd::ui::placeButton(this, "cb_3", QStringLiteral("关闭(&E)"), 1705, 292);
    cancelButton_ = kd::ui::placeButton(this, "cb_2", QStringLiteral("注销(&Z)"), 1042, 804);
    cancelButton_->setEnabled(false);
    cancelButton_->hide();
    readButton_ = kd::ui::placeButton(this, "cb_1", QStringLiteral("读卡(&D)"), 361, 292);

    setTabOrder(readButton_, closeButton_);
    setTabOrder(closeButton_, cancelCardButton_);
    readButton_->setFocus();
    // 关闭 stays: pressed during a command, it closes the window once it ends.
    runner_->disableWhileRunning({readButton_, cancelCardButton_});

    connect(readButton_, &QPushButton::clicked, this, [this] { runner_->run([this] { commands_.readCard(); }); });
    connect(cancelCardButton_, &QPushButton::clicked, this, [this] { runner_->run([this] { commands_.cancelCard(); }); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { commands_.close(); });
    connect(cancelButton_, &QPushButton::clicked, this,
            [this] { runner_->run([this] { commands_.hiddenButtonClicked(); }); });
}

QuorelWindow::~QuorelWindow()
{
    // A running command still uses the members: it ends first.
    delete runner_;
}

void QuorelWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (opened_)
        return;
    opened_ = true;
    kd::ui::centreOnScreen(this);
    // The open event's work runs once the window is up, before any click.
    QTimer::singleShot(0, this, [this] {
        runner_->run([this] { open(); }, [this] {
            if (quitAfterOpen_)
                close();
        });
    });
}

void QuorelWindow::open()
{
    commands_.open();
    // The hidden form only mirrors the other card windows; nothing reads it.
    checkForm_.setTransaction(app_.sqlca);
    checkForm_.insertRow();
}

void QuorelWindow::showError(const kd::Error& error) { kd::ui::MessageBox::error(this, error); }

void QuorelWindow::showCard(const QByteArray& cardNo, const kd::enc::GuestCard& card)
{
    // Values exactly as the library returned them, blanks included; each is
    // decoded on its own so a stray byte cannot swallow a line feed.
    const QString text = QStringLiteral("卡号：") + kd::text::fromGbk(cardNo) + QStringLiteral("\n房号：")
                         + kd::text::fromGbk(card.room) + QStringLiteral("\n入住时间：")
                         + kd::text::fromGbk(card.checkIn) + QStringLiteral("\n预离时间：")
                         + kd::text::fromGbk(card.checkOut);
    kd::ui::MessageBox::information(this, QStringLiteral("卡片信息"), text);
}

void QuorelWindow::showCancelled()
{
    kd::ui::MessageBox::information(this, QStringLiteral("卡片信息"), QStringLiteral("注销成功!"));
}

void QuorelWindow::setCancelButtonEnabled(bool enabled)
{
    kd::ui::onWindowThread(this, [&] { cancelButton_->setEnabled(enabled); });
}

void QuorelWindow::closeWindow()
{
    kd::ui::onWindowThread(this, [this] { close(); });
}

bool QuorelWindow::commandRunning() const { return runner_->running(); }

void QuorelWindow::closeEvent(QCloseEvent* event)
{
    // Closing while a card is read or cancelled waits for that to end.
    if (!runner_->putOffClose(event))
        QWidget::closeEvent(event);
}

} // namespace kd::quorel
