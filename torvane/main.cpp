// The encoder test tool: one dialog over the NewICDll library.

#include "core/encoder/host_caller.h"
#include "core/encoder/jobs.h"
#include "core/journal/journalled.h"
#include "torvane/torvane_window.h"
#include "ui/desk_journal.h"
#include "ui/display.h"
#include "ui/qt_texts.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Without a window the tool ends here, before anything else. The tool
    // takes no command line: Qt sees only its name and the dialog's, which
    // goes by its desktop entry's name (keydesk-torvane; see window_name.h).
    const auto qt = kd::ui::openDisplay(argc, argv);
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
