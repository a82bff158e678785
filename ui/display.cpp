#include "display.h"

#include "window_name.h"

#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kd::ui {

namespace {

QByteArray environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

std::string programName(int argc, char** argv)
{
    const std::string path = argc > 0 && argv[0] ? argv[0] : "keydesk";
    return path.substr(path.find_last_of("/\\") + 1);
}

std::string noDisplayLine(const std::string& program, const QByteArray& why)
{
    return program + ": no display found (" + why.toStdString() +
           "): the window cannot open; nothing was read or sent\n";
}

// What the environment named, for a display Qt could not reach.
QByteArray namedDisplay()
{
    QList<QByteArray> named;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
        if (const QByteArray value = environmentValue(name); !value.isEmpty())
            named.append(name + QByteArray("=") + value);
    return named.isEmpty() ? QByteArrayLiteral("the default display") : named.join(", ");
}

// While Qt connects to the display: its fatal error is turned into our one
// line and status (no abort, no core dump), and what else it says is held, to
// be dropped with a fatal error or passed on once the application is open.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::mutex heldMutex;
std::vector<HeldMessage> held;
std::string fatalLine;

void holdWhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(fatalLine.c_str(), stderr);
        std::fflush(stderr);
        // Nothing of the program has run yet; Qt is half built, so no exit handlers.
        std::_Exit(kExitNoDisplay);
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, context.category ? QByteArray(context.category) : QByteArray(), text});
}

// The command line Qt sees; Qt keeps referring to it while the application lives.
struct QtCommandLine {
    std::string program;
    QByteArray name;
    char nameOption[6] = "-name";
    int argc = 0;
    char* argv[4] = {};
};

} // namespace

QByteArray missingDisplay(const std::function<QByteArray(const char*)>& variable)
{
    // A fallback list ("wayland;offscreen") is fine when any entry needs no
    // display; an entry's options follow a colon ("vnc:size=800x600").
    static const QList<QByteArray> withoutDisplay = {"offscreen", "minimal",  "minimalegl",  "vnc",
                                                     "eglfs",     "linuxfb",  "vkkhrdisplay"};
    for (const QByteArray& entry : variable("QT_QPA_PLATFORM").split(';'))
        if (withoutDisplay.contains(entry.split(':').first().trimmed()))
            return {};
    if (!variable("DISPLAY").isEmpty() || !variable("WAYLAND_DISPLAY").isEmpty())
        return {};
    return QByteArrayLiteral("DISPLAY and WAYLAND_DISPLAY are not set");
}

std::unique_ptr<QApplication> openDisplay(int argc, char** argv)
{
    const std::string program = programName(argc, argv);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The cheap check first: most programs without a display end here.
    if (const QByteArray why = missingDisplay(environmentValue); !why.isEmpty()) {
        std::fputs(noDisplayLine(program, why).c_str(), stderr);
        std::exit(kExitNoDisplay);
    }
#endif
    // A display that is named but cannot be reached is known only once Qt
    // tries it, in QApplication's constructor.
    static QtCommandLine line;
    line.program = argc > 0 && argv[0] ? argv[0] : program;
    line.name = windowName(line.program.c_str());
    line.argc = 3;
    line.argv[0] = line.program.data();
    line.argv[1] = line.nameOption;
    line.argv[2] = line.name.data();
    line.argv[3] = nullptr;

    fatalLine = noDisplayLine(program, namedDisplay() + " could not be reached");
    held.clear();
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileOpening);
    auto app = std::make_unique<QApplication>(line.argc, line.argv);
    qInstallMessageHandler(previous);
    std::vector<HeldMessage> said;
    {
        const std::lock_guard lock(heldMutex);
        said.swap(held);
    }
    for (const HeldMessage& m : said)
        qt_message_output(m.type,
                          QMessageLogContext(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData()),
                          m.text);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(line.name));
    return app;
}

} // namespace kd::ui
