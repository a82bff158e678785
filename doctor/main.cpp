// keydesk-doctor: the administrator's check of a desk. Looks at what a card
// flow needs, in its order - the site file, the desk folder and hotel.ini,
// the PMS, the encoder libraries (and Wine for a maker's Windows DLL), the
// journal and the kept reports - and prints a table: item, state, what was
// found, what to do. Changes nothing: no file is made or written, nothing
// is sent to the PMS, no library function is called. Run it as a clerk
// (what the clerk's programs meet) and as root.
//
// Exit status: 0 all ready, 1 something to do (a fault or a warning), 2 bad
// arguments.

#include "doctor/checks.h"
#include "doctor/print.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

constexpr int kBadArguments = 2;

void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks that this desk is ready to issue cards, for the user running it, and prints\n"
        "one line a check: item, state (ready, warning, fault, skipped), what was found and\n"
        "what to do. Changes nothing. The desk folder is --desk, else KEYDESK_DESK_DIR, else\n"
        "(a training desk, ENCODER_LIB_DIR set) the working folder, else desk_dir in\n"
        "keydesk.conf, else /var/lib/keydesk."));
    parser.addHelpOption();
    const QCommandLineOption deskOption(QStringLiteral("desk"), QStringLiteral("Check the desk folder <DIR>."),
                                        QStringLiteral("DIR"));
    parser.addOption(deskOption);
    const auto refuse = [](const QString& why) {
        print(stderr, QStringLiteral("keydesk-doctor: %1\nTry \"keydesk-doctor --help\".\n").arg(why));
        return kBadArguments;
    };
    if (!parser.parse(app.arguments()))
        return refuse(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front()));

    const std::optional<QString> desk =
        parser.isSet(deskOption) ? std::optional<QString>(parser.value(deskOption)) : std::nullopt;
    const kd::doctor::Rows rows = kd::doctor::checkAll(kd::doctor::deskFromEnvironment(desk));
    std::fputs(kd::doctor::table(rows).c_str(), stdout);
    return kd::doctor::exitStatus(rows);
}
