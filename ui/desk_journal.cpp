#include "ui/desk_journal.h"

#include "core/site/site.h"

namespace kd::ui {

DeskJournal::DeskJournal(MessageBox::Icon icon)
    : journal_(kd::site::stateFolder().toStdString()),
      recorder_(journal_,
                [icon](const kd::Error& e) {
                    MessageBox::information(nullptr, QStringLiteral("信息"), QString::fromStdString(e.message), icon);
                })
{
}

} // namespace kd::ui
