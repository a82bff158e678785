// keydesk-journal: shows the last entries of the desk's journal of card
// operations (core/journal) as a table, oldest first, for the administrator
// and the auditors, or writes them up as a report (--report: a chart per day
// and per hour, and the failures). Reads the rotated files too; a line that
// is not JSON is counted, never a reason to stop, and so is a file the
// journal itself would not take (a link, a FIFO, a foreign file): named on
// one line and skipped.

#include "core/journal/fields.h"
#include "core/site/site.h"
#include "core/text/printable.h"
#include "core/text/text.h"
#include "journal_reader/reading.h"
#include "journal_reader/report.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>

#include <cstdio>
#include <deque>

using namespace kd::journal;

namespace {

// The exit codes besides 0. Code 1 means at least one journal file was refused, even when the
// table or report came out; lines that could not be read do not change the code. Code 2 also
// covers entries that span too many days, found only after reading.
constexpr int kBadArguments = 2;
constexpr int kUnreadable = 1;
constexpr int kReportNotWritten = 3;

// Writes the text as it is, so a value from outside has to go through shown() first.
void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

// A value from the journal, its folder or the command line, as the terminal
// is given it: what would move the cursor or reorder the line written out
// (core/text/printable.h).
QString shown(const QString& value) { return QString::fromStdString(kd::text::printable(value.toStdString())); }

// Where the modules keep the journal: the state folder when one is set, else
// the desk folder the launchers start them in, else the working directory.
QString defaultFolder()
{
    // The setting is only tested here, and an empty one counts as not set; stateFolder() works out
    // the path itself.
    if (const auto state = kd::site::value(QStringLiteral("state_dir"), "KEYDESK_STATE_DIR"); state && !state->isEmpty())
        return kd::site::stateFolder();
    if (const auto desk = kd::site::value(QStringLiteral("desk_dir"), "KEYDESK_DESK_DIR"); desk && !desk->isEmpty())
        return QDir(*desk).absolutePath();
    return kd::site::stateFolder();
}

// Works in passes: all cells are built, then all widths measured, then the lines printed, since
// the width of a column depends on its longest cell in any row.
void printTable(const std::deque<QJsonObject>& entries)
{
    // Every key but the id of a kept report, which says nothing to a reader.
    static const char* const keys[] = {kTimeKey,    kProgramKey,  kOperationKey, kOutcomeKey,
                                       kRoomKey,    kDoorKey,     kCheckInKey,   kCheckOutKey,
                                       kCardNoKey,  kCodeKey,     kPmsStatusKey, kDetailKey};
    // The headings are an ordinary first row, so they count for the widths too. They stand in the
    // order of keys and must match it in number, because widths is sized from this row and indexed
    // by the cells of the others.
    QList<QStringList> rows{{QStringLiteral("time"), QStringLiteral("program"), QStringLiteral("operation"),
                             QStringLiteral("outcome"), QStringLiteral("room"), QStringLiteral("door"),
                             QStringLiteral("check-in"), QStringLiteral("check-out"), QStringLiteral("card"),
                             QStringLiteral("code"), QStringLiteral("PMS"), QStringLiteral("detail")}};
    for (const QJsonObject& entry : entries) {
        QStringList row;
        for (const char* key : keys)
            row.append(cell(entry, key));
        // Cell 0 is the time because kTimeKey comes first in keys.
        row[0] = shortTime(row[0]);
        // Done before measuring, so that the widths count the characters printed, escapes
        // included, and not those of the raw value.
        for (QString& text : row)
            text = shown(text);
        rows.append(row);
    }
    QList<int> widths(rows.front().size(), 0);
    for (const QStringList& row : rows) {
        // Counted in terminal columns and not in QChars, as a Chinese character, for one, fills
        // two columns.
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], kd::text::terminalColumns(row[i]));
    }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus a gap of two: in a column 4 wide, the cell "12" gets
            // 4 - 2 + 2 = 4 blanks. The last column needs no padding.
            if (i + 1 < row.size())
                line += QString(widths[i] - kd::text::terminalColumns(row[i]) + 2, QLatin1Char(' '));
        }
        // An entry with an empty detail would otherwise end in the padding of the columns before
        // it.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        print(stdout, line + QLatin1Char('\n'));
    }
}

} // namespace

// Checks all arguments before touching the journal, then reads it once: each entry the filter
// keeps goes either to the table's queue or into the report. The table and the report's summary
// line go to standard output, every complaint to standard error, so the output can be piped on.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the last entries of the desk's journal of card operations, oldest first.\n"
        "The journal is read from --folder, else the state folder (KEYDESK_STATE_DIR or\n"
        "state_dir in keydesk.conf), else the desk folder (KEYDESK_DESK_DIR or desk_dir),\n"
        "else the working directory. Rotated files (journal.N.jsonl) are read too.\n"
        "--report writes the matching entries up instead: cards issued, read, checked,\n"
        "cancelled and failed per day and per hour of the day, and the failures."));
    parser.addHelpOption();
    const QCommandLineOption last(QStringLiteral("n"), QStringLiteral("Show the last <N> entries (default 20; 0: all)."),
                                  QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption room(QStringLiteral("room"),
                                  QStringLiteral("Only entries for room <R>, as the order names it (lock's cards)."),
                                  QStringLiteral("R"));
    const QCommandLineOption door(QStringLiteral("door"),
                                  QStringLiteral("Only entries for door <D>: the door code on a guest card, or "
                                                 "the door number read from an IC card."),
                                  QStringLiteral("D"));
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("Only entries of day <YYYY-MM-DD>."),
                                  QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Only entries from day <YYYY-MM-DD> on."),
                                  QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Only entries up to day <YYYY-MM-DD>."),
                                QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Read the journal in <DIR>."), QStringLiteral("DIR"));
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Write a report of the matching entries to <FILE>: a page with the chart and the failures "
                       "(FILE.html), or the chart alone (FILE.svg). -n does not apply."),
        QStringLiteral("FILE"));
    parser.addOptions({last, room, door, date, from, to, folderOption, reportOption});

    // Returns the exit code, so a caller can complain and leave in one statement. The reason may
    // quote an argument and is therefore cleaned by shown().
    const auto refuse = [](const QString& why) {
        print(stderr, QStringLiteral("keydesk-journal: %1\nTry \"keydesk-journal --help\".\n").arg(shown(why)));
        return kBadArguments;
    };
    // parse() hands an error back, where process() would print it and exit with a code of its own.
    // It also leaves --help to be handled here.
    if (!parser.parse(app.arguments()))
        return refuse(parser.errorText());
    // Comes before the checks of the values, so --help is answered even beside a bad -n or date.
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front()));
    // toInt() clears the flag for text such as "abc" or "1.5" and for a number too large for an
    // int. Zero passes and means no limit.
    bool number = false;
    const int count = parser.value(last).toInt(&number);
    if (!number || count < 0)
        return refuse(QStringLiteral("-n wants a whole number of entries, not \"%1\"").arg(parser.value(last)));
    // Trimmed because the filter trims the journal's value and then wants an exact match: " 101"
    // would otherwise match nothing. An empty field filters nothing.
    Filter filter{parser.value(room).trimmed(), parser.value(door).trimmed(), parser.value(from), parser.value(to)};
    if (parser.isSet(date)) {
        if (parser.isSet(from) || parser.isSet(to))
            return refuse(QStringLiteral("--date goes alone, without --from or --to"));
        // Both bounds are inclusive, so the same day twice selects just that day.
        filter.from = filter.to = parser.value(date);
    }
    // The filter compares days as text, which gives the order of dates only when all are written
    // in full: "2026-1-5" would sort after "2026-12-01".
    for (const QString& day : {filter.from, filter.to}) {
        if (!day.isEmpty() && !isDate(day))
            return refuse(QStringLiteral("\"%1\" is not a date YYYY-MM-DD").arg(day));
    }

    const QString reportFile = parser.value(reportOption);
    // FILE.html or FILE.svg, nothing else: what the ending says is what is written.
    const bool svg = reportFile.endsWith(QLatin1String(".svg"));
    if (parser.isSet(reportOption)) {
        if (!svg && !reportFile.endsWith(QLatin1String(".html")))
            return refuse(QStringLiteral("--report wants a file ending in .html or .svg, not \"%1\"").arg(reportFile));
        // With both bounds given, the span is known before anything is read. With one left open it
        // depends on the entries and is checked after the reading.
        if (!filter.from.isEmpty() && !filter.to.isEmpty()) {
            // Plus one because both ends count: the same day twice gives 0 + 1 = 1. When --from is
            // a day after --to, the sum is -1 + 1 = 0 and is refused below.
            const qint64 days = QDate::fromString(filter.from, Qt::ISODate).daysTo(QDate::fromString(filter.to, Qt::ISODate)) + 1;
            if (days < 1)
                return refuse(QStringLiteral("--from %1 comes after --to %2").arg(filter.from, filter.to));
            if (days > kMostDays)
                return refuse(QStringLiteral("a report covers at most %1 days, not %2").arg(kMostDays).arg(days));
        }
    }

    const QDir folder(parser.isSet(folderOption) ? parser.value(folderOption) : defaultFolder());
    std::deque<QJsonObject> kept;
    Report report;
    // The callback runs once for each entry the filter keeps, oldest first. A report takes them
    // all, whatever -n says.
    const ReadSummary read = readJournal(folder, filter, [&](const QJsonObject& entry) {
        if (parser.isSet(reportOption)) {
            report.add(entry);
            return;
        }
        kept.push_back(entry);
        // Keeps a sliding window of the newest matches: with -n 3, a fourth entry pushes out the
        // first, so memory stays bounded however long the journal is. With -n 0 nothing is
        // dropped.
        if (count > 0 && kept.size() > static_cast<std::size_t>(count))
            kept.pop_front();
    });
    // Without a journal the table has nothing to show and that is no failure. A report is written
    // all the same, with no entries in it.
    if (!read.found) {
        print(stderr, QStringLiteral("no journal in %1\n").arg(shown(folder.absolutePath())));
        if (!parser.isSet(reportOption))
            return 0;
    }
    for (const Refused& refused : read.refused)
        print(stderr, QStringLiteral("cannot read %1: %2\n").arg(shown(refused.file), shown(refused.why)));
    // Settled before any output, since a refused file must show in the exit code even when the
    // rest was printed well.
    const int status = read.refused.isEmpty() ? 0 : kUnreadable;

    if (parser.isSet(reportOption)) {
        // Must follow the reading, because an open bound is filled with the first or last day
        // seen, and must precede the day count below.
        report.setRange(filter.from, filter.to);
        if (report.dayCount() > kMostDays)
            return refuse(QStringLiteral("the entries span %1 days, a report at most %2: choose them with --from and --to")
                              .arg(report.dayCount())
                              .arg(kMostDays));
        // Stays empty when neither is given; the HTML page then says "every room and door".
        QStringList scope;
        if (!filter.room.isEmpty())
            scope.append(QStringLiteral("room %1").arg(filter.room));
        if (!filter.door.isEmpty())
            scope.append(QStringLiteral("door %1").arg(filter.door));
        report.scope = scope.join(QStringLiteral(", "));
        // The rendering functions take these fields from the report, so they have to be set before
        // the text is made.
        report.folder = folder.absolutePath();
        report.made = QDateTime::currentDateTime();
        report.unread = read.unread;
        report.refused = read.refused;
        const QString text = svg ? chartSvg(report, true) : reportHtml(report);
        if (const kd::Status written = writeReport(reportFile, text.toUtf8()); !written) {
            print(stderr, QStringLiteral("cannot write %1: %2\n")
                              .arg(shown(reportFile), shown(QString::fromStdString(written.error().message))));
            return kReportNotWritten;
        }
        // Sums the categories only: reports delivered or queued, other operations and entries
        // without a readable time are not in this number.
        const kd::journal::Counts& totals = report.totals();
        int counted = 0;
        for (const int n : totals)
            counted += n;
        // One multi-argument arg(): a name holding "%2" stays as it is.
        print(stdout, QStringLiteral("%1: %2, %3 operations, %4 failed\n")
                          .arg(shown(reportFile),
                               report.dayCount() == 1 ? QStringLiteral("1 day")
                                                      : QStringLiteral("%1 days").arg(report.dayCount()),
                               QString::number(counted),
                               QString::number(totals[static_cast<std::size_t>(Category::kFailed)])));
    } else if (kept.empty()) {
        // Reached only when a journal was found. A filter that matches nothing is no error and
        // leaves the status alone.
        print(stderr, QStringLiteral("no matching entries in %1\n").arg(shown(folder.absolutePath())));
    } else {
        printTable(kept);
    }
    // Told last and for table and report alike; it does not change the exit code.
    if (read.unread > 0)
        print(stderr, read.unread == 1 ? QStringLiteral("1 line could not be read\n")
                                       : QStringLiteral("%1 lines could not be read\n").arg(read.unread));
    return status;
}
