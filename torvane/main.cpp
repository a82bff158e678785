// The encoder test tool: one dialog over the NewICDll library.

#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "core/journal/journalled.h"
#include "torvane/torvane_window.h"
#include "ui/desk_journal.h"
#include "ui/qt_texts.h"
#include "ui/window_name.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    // The dialog goes by its desktop entry's name (keydesk-torvane): on X11
    // "-name" makes it the first half of WM_CLASS, which docks match to the
    // entry's StartupWMClass; on Wayland the desktop file name is the match.
    QByteArray name = kd::ui::windowName(argc > 0 ? argv[0] : "Torvane");
    char nameOption[] = "-name";
    std::vector<char*> qtArgv(argv, argv + argc);
    qtArgv.insert(qtArgv.end(), {nameOption, name.data(), nullptr});
    int qtArgc = argc + 2;
    QApplication app(qtArgc, qtArgv.data());
    QApplication::setDesktopFileName(QString::fromLocal8Bit(name));
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    // The settings root the tool has always named; it stores no settings.
    QApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    kd::ui::useChineseQtTexts();

    // The library runs in the encoder host: whatever it does, the window stays.
    // The host starts now, while the window is built; it loads the library
    // only when the first call needs it.
    kd::enc::HostCaller newIc("NewICDll");
    if (const kd::Status started = newIc.start(); !started)
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
    const auto binding = kd::enc::makeNewIcDll(newIc);
    // Test cards too go to the desk's journal: written, read, cancelled.
    kd::ui::DeskJournal journal;
    kd::journal::JournalledIcTest library(*binding, journal.recorder(), "Torvane");
    kd::torvane::TorvaneWindow window(library);
    // The dialog's result is not used: the program ends when the dialog does.
    window.exec();
    return 0;
}
