#include "module_main.h"

#include "look.h"
#include "qt_texts.h"
#include "window_name.h"

#include <QApplication>
#include <QScreen>

namespace kd::ui {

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
