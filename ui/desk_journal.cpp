#include "ui/desk_journal.h"

#include "core/site/site.h"
#include "ui/messagebox.h"

namespace kd::ui {

DeskJournal::DeskJournal()
    : journal_(kd::site::stateFolder().toStdString()),
      recorder_(journal_, [](const kd::Error& e) { MessageBox::error(nullptr, e); })
{
}

} // namespace kd::ui
