/*
 * Shows a modal text box, or hands the text to a capture kept in a function-local static; an empty
 * capture counts as none set.
 */
#include "torvane/message_box.h"

#include <QMessageBox>

namespace torvane {
namespace {
MessageCapture& capture()
{
    static MessageCapture c;
    return c;
}
} // namespace

void messageBox(QWidget* parent, const QString& text)
{
    if (capture()) {
        capture()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Torvane"), text, QMessageBox::Ok, parent);
    box.exec();
}

void setMessageCapture(MessageCapture c) { capture() = std::move(c); }

} // namespace torvane
