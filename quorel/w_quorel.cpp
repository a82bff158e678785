/*
 * Builds the card window and links its buttons to a CheckCommands object, which reports back
 * through the window's private CheckView side. A click goes through runCommand to the matching
 * command. The first show centres the window and queues the commands' open step for the event
 * loop. The window owns the settings and the encoder that the commands work on.
 */
#include "quorel/w_quorel.h"

#include "ui/command_guard.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kd::quorel {

namespace {
// Every button shares the design's size, in layout units.
constexpr int kButtonWidth = 457;
constexpr int kButtonHeight = 164;
} // namespace

// A null settings or encoder argument selects the default: IniSettings or the LockSDK binding.
// Both members are therefore set before the body builds the commands from them.
w_quorel::w_quorel(kd::app::Application& app, std::unique_ptr<kd::Settings> settings,
                   std::unique_ptr<kd::enc::LockEncoder> encoder)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      settings_(settings ? std::move(settings) : std::make_unique<kd::IniSettings>()),
      encoder_(encoder ? std::move(encoder) : kd::enc::makeLockSdk())
{
    // CheckView is a private base, so the conversion has to happen here; make_unique could not do
    // it from *this.
    CheckView& view = *this;
    commands_ = std::make_unique<CheckCommands>(app, *settings_, *encoder_, view);

    setObjectName(QStringLiteral("w_quorel"));
    kd::ui::setUpWindow(this, QStringLiteral("读卡"), kd::ui::windowBackground());
    kd::ui::resizeToOuterUnits(this, 2510, 848);

    // Created in the design's order; the hidden form has no widget of its
    // own - its one-row model lives in the commands and nothing shows it.
    cb_4 = makeButton("cb_4", QStringLiteral("注销卡(&Z)"), 1061, 292);
    st_1 = new QLabel(this);
    st_1->setObjectName(QStringLiteral("st_1"));
    st_1->setFont(kd::ui::designFont(QStringLiteral("Arial"), 16));
    kd::ui::placeInUnits(st_1, 539, 624, 1289, 124);
    st_1->hide();
    cb_3 = makeButton("cb_3", QStringLiteral("关闭(&E)"), 1705, 292);
    // At y 804 with a height of 164 this button would end at 968, past the 848-unit window height.
    cb_2 = makeButton("cb_2", QStringLiteral("注销(&Z)"), 1042, 804);
    cb_2->setEnabled(false);
    cb_2->hide();
    cb_1 = makeButton("cb_1", QStringLiteral("读卡(&D)"), 361, 292);

    // Tab goes read, close, cancel, which is neither the creation order nor the left-to-right
    // order.
    setTabOrder(cb_1, cb_3);
    setTabOrder(cb_3, cb_4);
    cb_1->setFocus();

    connect(cb_1, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { commands_->readCard(); }); });
    connect(cb_4, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { commands_->cancelCard(); }); });
    connect(cb_3, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { commands_->close(); }); });
    connect(cb_2, &QPushButton::clicked, this,
            [this] { kd::ui::runCommand([this] { commands_->hiddenButtonClicked(); }); });
}

// Members go in reverse order, so commands_ is destroyed before the encoder and settings it was
// built on.
w_quorel::~w_quorel() = default;

QPushButton* w_quorel::makeButton(const char* name, const QString& caption, int x, int y)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(kd::ui::designFont(QStringLiteral("Arial"), 12));
    b->setAutoDefault(false);
    kd::ui::placeInUnits(b, x, y, kButtonWidth, kButtonHeight);
    return b;
}

void w_quorel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event again after a hide, so the flag limits centring and opening to the
    // first.
    if (opened_)
        return;
    opened_ = true;
    kd::ui::centreOnScreen(this);
    // The open event's work runs once the window is up, before any click.
    QTimer::singleShot(0, this, [this] { kd::ui::runCommand([this] { commands_->open(); }); });
}

void w_quorel::message(const QString& title, const QString& text)
{
    kd::ui::MessageBox::information(this, title, text);
}

// Changes only the enabled state; cb_2 stays hidden.
void w_quorel::setCancelButtonEnabled(bool enabled) { cb_2->setEnabled(enabled); }

void w_quorel::closeWindow() { close(); }

} // namespace kd::quorel
