#include "torvane/torvane_app.h"

#include "torvane/torvane_dlg.h"
#include "ui/qt_texts.h"

CTorvaneApp::CTorvaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Torvane"));
    // The settings root the tool has always named; it stores no settings.
    setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));
    kd::ui::useChineseQtTexts();
}

int CTorvaneApp::InitInstance()
{
    CTorvaneDlg dlg;
    dlg.exec();
    return 0;
}
