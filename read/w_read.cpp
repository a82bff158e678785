/*
 * Puts the card reading window on screen and passes control both ways between it and ReadCommands.
 * The first showing and the two visible buttons start commands, each handed to runCommand, and the
 * commands answer through message and closeWindow, which this class implements as their view. The
 * window owns the settings, encoder and PMS objects that the commands hold by reference, so these
 * must live as long as the commands do.
 */
#include "read/w_read.h"

#include "ui/command_guard.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/module_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kd::read {

namespace {

// Every button here has the same font and size, so callers give only the position, in the same
// units as the labels. The parent owns the button and deletes it.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(kd::ui::designFont(QStringLiteral("Arial"), 12));
    kd::ui::placeInUnits(b, x, y, 457, 164);
    return b;
}

} // namespace

// All three pointers must be set: commands_ takes references to what they point to, dereferenced
// during construction.
WRead::WRead(kd::app::Globals& globals, std::unique_ptr<kd::Settings> settings,
             std::unique_ptr<kd::enc::IcEncoder> encoder, std::unique_ptr<kd::pms::Pms> pms, QWidget* parent)
    // Close only: the window is neither minimised nor maximised.
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      settings_(std::move(settings)),
      encoder_(std::move(encoder)),
      pms_(std::move(pms)),
      commands_(globals, *settings_, *encoder_, *pms_, *this),
      checkForm_(kd::records::dw_iclock_card_check())
{
    setObjectName(QStringLiteral("w_read"));
    kd::ui::setUpWindow(this, QStringLiteral("读卡"), kd::ui::windowBackground());
    kd::ui::resizeToOuterUnits(this, 2510, 1152);
    kd::ui::centreOnScreen(this);

    // Created in this order, and so destroyed in it too.
    st_1 = new QLabel(this);
    st_1->setObjectName(QStringLiteral("st_1"));
    st_1->setFont(kd::ui::designFont(QStringLiteral("Arial"), 16));
    st_1->setFocusPolicy(Qt::NoFocus);
    kd::ui::placeInUnits(st_1, 535, 336, 1289, 124);

    // The check form this window carries but never shows or fills.
    dw_1 = new QWidget(this);
    dw_1->setObjectName(QStringLiteral("dw_1"));
    dw_1->setProperty("dataObject", checkForm_.definition().name);
    kd::ui::placeInUnits(dw_1, 334, 40, 2025, 524);
    dw_1->hide();

    cb_3 = makeButton(this, "cb_3", QStringLiteral("关闭(&E)"), 1527, 512);
    cb_2 = makeButton(this, "cb_2", QStringLiteral("注销(&Z)"), 1024, 512);
    cb_2->setEnabled(false);
    cb_2->hide();
    cb_1 = makeButton(this, "cb_1", QStringLiteral("读卡(&D)"), 704, 520);

    // The hidden cb_2 stays out of the tab order, and the focus on cb_1 lets the keyboard repeat a
    // read.
    setTabOrder(cb_1, cb_3);
    cb_1->setFocus();

    connect(cb_1, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { commands_.readCard(); }); });
    connect(cb_3, &QPushButton::clicked, this, [this] { kd::ui::runCommand([this] { commands_.close(); }); });
    // cb_2 has no command.
}

WRead::~WRead() = default;

void WRead::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event again whenever a hidden window is shown; the flag keeps that from
    // starting a second read.
    if (opened_)
        return;
    opened_ = true;
    // The open event's work runs once the window is up, before any click.
    QTimer::singleShot(0, this, [this] { kd::ui::runCommand([this] { commands_.open(); }); });
}

void WRead::message(const QString& title, const QString& text)
{
    kd::ui::MessageBox::information(this, title, text);
}

void WRead::closeWindow() { close(); }

} // namespace kd::read
