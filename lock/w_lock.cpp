#include "lock/w_lock.h"

#include "core/records/forms.h"
#include "ui/command_guard.h"
#include "ui/data_form_view.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kd::lock {

namespace {

// The designed outer size, in layout units.
constexpr int kWidthUnits = 2423;
constexpr int kHeightUnits = 1308;
constexpr int kStartWithoutPaintMs = 500;

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& caption, int points)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setFont(kd::ui::designFont(QStringLiteral("Arial"), points, 400));
    b->setAutoDefault(false);
    return b;
}

} // namespace

QColor w_lock::background() { return QColor(46, 74, 106); }

w_lock::w_lock(kd::app::Application& app, kd::Settings& settings, kd::pms::Pms& pms,
               kd::enc::LockEncoder& encoder, IssueCommands::Clock clock, QWidget* parent)
    // Close only: the window is neither minimised nor maximised.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(kd::records::dw_iclock_make_card_floor_guest1()),
      commands_(app, settings, pms, encoder, form_, *this, std::move(clock))
{
    setObjectName(QStringLiteral("w_lock"));
    kd::ui::setUpWindow(this, QStringLiteral("制门锁卡"), background());

    // Created in the window's control order: st_1, dw_1, cb_3, cb_2, cb_1.
    st_1 = new QLabel(this);
    st_1->setObjectName(QStringLiteral("st_1"));
    st_1->setFont(kd::ui::designFont(QStringLiteral("微软雅黑"), 16, 400));
    QPalette statusPal = st_1->palette();
    statusPal.setColor(QPalette::WindowText, Qt::white);
    st_1->setPalette(statusPal);
    st_1->setFocusPolicy(Qt::NoFocus);
    kd::ui::placeInUnits(st_1, 626, 844, 1289, 124);

    dw_1 = new kd::ui::DataFormView(form_, this);
    dw_1->setObjectName(QStringLiteral("dw_1"));
    kd::ui::placeInUnits(dw_1, 366, 24, 1563, 792);

    cb_3 = makeButton(this, "cb_3", QStringLiteral("关闭(&C)"), 10);
    kd::ui::placeInUnits(cb_3, 1349, 1016, 425, 128);
    connect(cb_3, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { close(); }); });

    // Kept for its place in the control list; it can be neither seen nor pressed.
    cb_2 = makeButton(this, "cb_2", QStringLiteral("复制(&C)"), 12);
    kd::ui::placeInUnits(cb_2, 1029, 1180, 457, 164);
    cb_2->setEnabled(false);
    cb_2->hide();

    cb_1 = makeButton(this, "cb_1", QStringLiteral("制卡(&Z)"), 10);
    kd::ui::placeInUnits(cb_1, 677, 1016, 425, 128);
    connect(cb_1, &QPushButton::clicked, this,
            [this] { kd::ui::runCommand([this] { commands_.makeCard(); }); });

    setTabOrder(dw_1, cb_1);
    setTabOrder(cb_1, cb_3);

    kd::ui::resizeToOuterUnits(this, kWidthUnits, kHeightUnits);
    kd::ui::centreOnScreen(this);
}

// The form view reads form_ until it goes; children would otherwise outlive
// the members, being destroyed by the QWidget base afterwards.
w_lock::~w_lock() { delete dw_1; }

// Start-up blocks the window while the PMS answers, so it waits until the
// window has been painted once: the clerk sees the window and the busy
// cursor rather than nothing. A window that is not painted soon (hidden
// behind others, say) starts anyway.
void w_lock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    QTimer::singleShot(kStartWithoutPaintMs, this, &w_lock::openOnce);
}

void w_lock::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (shown_ && !opened_)
        QTimer::singleShot(0, this, &w_lock::openOnce);
}

void w_lock::openOnce()
{
    if (opened_)
        return;
    opened_ = true;
    open();
}

void w_lock::open()
{
    kd::ui::runCommand([this] { commands_.start(); });
    if (quitAfterOpen_)
        QTimer::singleShot(0, this, &QWidget::close);
}

void w_lock::message(const QString& title, const QString& text)
{
    kd::ui::MessageBox::information(this, title, text);
}

void w_lock::setStatus(const QString& text) { st_1->setText(text); }

void w_lock::setMakeCardEnabled(bool enabled) { cb_1->setEnabled(enabled); }

} // namespace kd::lock
