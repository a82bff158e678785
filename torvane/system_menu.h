#pragma once
// The About entry in the window's system menu, where the system has one the
// program can add to (Windows); elsewhere the window's context menu carries
// the same entry and these do nothing.

#include <QByteArray>
#include <QString>

class QWidget;

namespace kd::torvane {

// Appends a separator and `entry` to `window`'s system menu.
void addAboutToSystemMenu(QWidget& window, const QString& entry);
// Whether a native event is the system menu's About entry being chosen.
bool isAboutChosen(const QByteArray& eventType, void* message);

} // namespace kd::torvane
