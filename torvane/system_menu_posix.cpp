#include "torvane/system_menu.h"

namespace kd::torvane {

// No system menu a program adds to here.
void addAboutToSystemMenu(QWidget&, const QString&) {}
bool isAboutChosen(const QByteArray&, void*) { return false; }

} // namespace kd::torvane
