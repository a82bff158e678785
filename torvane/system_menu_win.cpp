/*
 * Adds an About entry to a window's system menu and recognises its command when that comes back as
 * WM_SYSCOMMAND.
 */
#include "torvane/system_menu.h"

#include <QWidget>

#include <windows.h>

namespace kd::torvane {

namespace {

// The system-menu command that opens the About box.
constexpr unsigned kAboutCommand = 0x0010;

} // namespace

void addAboutToSystemMenu(QWidget& window, const QString& entry)
{
    if (HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE); menu && !entry.isEmpty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kAboutCommand, reinterpret_cast<LPCWSTR>(entry.utf16()));
    }
}

bool isAboutChosen(const QByteArray&, void* message)
{
    const auto* msg = static_cast<const MSG*>(message);
    // Windows uses the low four bits of wParam itself, so 0x0013 must still match 0x0010.
    return msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == kAboutCommand;
}

} // namespace kd::torvane
