#pragma once
// The name a program's windows go by: its desktop entry's (keydesk-lock for
// lock, keydesk-torvane for Torvane), unless the caller names them in
// RESOURCE_NAME, X11's variable for it (the training launcher:
// keydesk-training). Docks match a window to its entry by this name
// (StartupWMClass on X11, the desktop file name on Wayland).

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

namespace kd::ui {

inline QByteArray windowName(const char* program)
{
    if (const char* named = std::getenv("RESOURCE_NAME"); named && *named)
        return named;
    return "keydesk-" + QFileInfo(QString::fromLocal8Bit(program)).completeBaseName().toLower().toLocal8Bit();
}

} // namespace kd::ui
