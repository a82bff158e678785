#include "module_main.h"

#include "look.h"
#include "qt_texts.h"

#include <QApplication>
#include <QScreen>

namespace kd::ui {

int runModule(int argc, char** argv, const WindowFactory& makeWindow, const ExitStatus& exitStatus)
{
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication qapp(qtArgc, qtArgv);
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
