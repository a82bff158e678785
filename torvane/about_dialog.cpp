/*
 * Builds a fixed-size box from an icon, a line of text and a button, placing each by dialog units
 * measured from the dialog's own font.
 */
#include "torvane/about_dialog.h"

#include "torvane/dialog_units.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace kd::torvane {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(QStringLiteral("关于 Torvane"));
    setFont(QFont(QStringLiteral("MS Shell Dlg"), 9));
    // Measured after setFont, since every size and position below scales with this font.
    const DialogUnits units(font());
    setFixedSize(units.x(170), units.y(62));

    // The resources are registered by the main dialog, which opens this one.
    const QIcon icon(QStringLiteral(":/torvane/torvane.png"));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("aboutIcon"));
    picture->setGeometry(units.rect(14, 14, 21, 20));
    // The label's size picks the pixmap's, so the geometry has to be set first.
    picture->setPixmap(icon.pixmap(picture->size()));

    auto* name = new QLabel(QStringLiteral("Torvane，1.0 版"), this);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setGeometry(units.rect(42, 14, 114, 8));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("button1"));
    // Ends at 163 across and 55 down, leaving 7 units to the right and bottom edges of the 170 by
    // 62 dialog.
    ok->setGeometry(units.rect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace kd::torvane
