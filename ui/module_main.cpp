/*
 * Brings a card module up in dependency order, QApplication, icon and texts, shared state, then
 * window, and blocks in the event loop until it ends.
 */
#include "module_main.h"

#include "display.h"
#include "look.h"
#include "messagebox.h"
#include "qt_texts.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

namespace kd::ui {

bool quitAfterOpenAsked()
{
    // Unset or non-numeric text reads as 0, so it counts as not asked.
    if (qEnvironmentVariableIntValue("KEYDESK_QUIT_AFTER_OPEN") != 1)
        return false;
    // With a hook set, question() returns the stored test answer, false unless setTestAnswer
    // changed it.
    MessageBox::setTestHook([](const ShownMessage& m) {
        std::fprintf(stderr, "%s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
    });
    return true;
}

int runModule(int argc, char** argv, const WindowFactory& makeWindow, const ExitStatus& exitStatus)
{
    // A program's main opens the display first thing (openDisplay); one that
    // has not is opened here.
    std::unique_ptr<QApplication> opened;
    if (!QCoreApplication::instance())
        opened = openDisplay(argc, argv);
    QApplication::setWindowIcon(appIcon());
    useChineseQtTexts();

    // Locals die in reverse order: the window goes before the state its factory received, and both
    // before a QApplication opened here.
    kd::app::Application app;
    QApplication::setApplicationName(app.appName());
    std::unique_ptr<QWidget> window = makeWindow(app);
    window->setAttribute(Qt::WA_QuitOnClose, true);
    window->show();
    const int status = QApplication::exec();
    return exitStatus ? exitStatus() : status;
}

} // namespace kd::ui
