#include "module_main.h"

#include "look.h"
#include "qt_texts.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>

#include <cstdlib>

namespace kd::ui {

namespace {

// The name a module's windows go by: its desktop entry's (keydesk-lock for
// lock, ...), unless the caller names them in RESOURCE_NAME, X11's variable for
// it (the training launcher: keydesk-training). Docks match a window to its
// entry by this name (StartupWMClass on X11, the desktop file name on Wayland).
QByteArray windowName(const char* program)
{
    if (const char* named = std::getenv("RESOURCE_NAME"); named && *named)
        return named;
    return "keydesk-" + QFileInfo(QString::fromLocal8Bit(program)).completeBaseName().toLower().toLocal8Bit();
}

} // namespace

int runModule(int argc, char** argv, const WindowFactory& makeWindow, const ExitStatus& exitStatus)
{
    // Qt sees the program name and the windows' name alone: on X11 "-name"
    // makes it the first half of WM_CLASS (the second stays the application's).
    QByteArray name = windowName(argc > 0 ? argv[0] : "");
    char nameOption[] = "-name";
    int qtArgc = argc > 0 ? 3 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nameOption, name.data(), nullptr};
    QApplication qapp(qtArgc, qtArgv);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(name));
    QApplication::setWindowIcon(appIcon());
    useChineseQtTexts();

    kd::app::Application app;
    QApplication::setApplicationName(app.appName());
    std::unique_ptr<QWidget> window = makeWindow(app);
    window->setAttribute(Qt::WA_QuitOnClose, true);
    window->show();
    const int status = QApplication::exec();
    return exitStatus ? exitStatus() : status;
}

} // namespace kd::ui
