#include "module_main.h"

#include "display.h"
#include "look.h"
#include "qt_texts.h"

#include <QApplication>
#include <QScreen>

namespace kd::ui {

int runModule(int argc, char** argv, const WindowFactory& makeWindow, const ExitStatus& exitStatus)
{
    // A program's main opens the display first thing (openDisplay); one that
    // has not is opened here.
    std::unique_ptr<QApplication> opened;
    if (!QCoreApplication::instance())
        opened = openDisplay(argc, argv);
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
