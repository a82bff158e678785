// keydesk-journal: shows the last entries of the desk's journal of card
// operations (core/journal) as a table, oldest first, for the administrator
// and the auditors. Reads the rotated files too; a line that is not JSON is
// counted, never a reason to stop, and so is a file the journal itself would
// not take (a link, a FIFO, a foreign file): named on one line and skipped.

#include "core/journal/fields.h"
#include "core/journal/journal.h"
#include "core/site/site.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cstdio>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kBadArguments = 2;
constexpr int kUnreadable = 1;

void print(FILE* to, const QString& text) { std::fputs(text.toUtf8().constData(), to); }

// Columns a terminal gives a character: two for East Asian wide and
// full-width characters (Chinese text), none for combining marks.
int columns(char32_t c)
{
    if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
        (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
        (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int displayWidth(const QString& text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += columns(c);
    return width;
}

// A cell of the table: numbers as they stand, texts on one line.
QString cell(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(value.toInteger());
    QString text = value.toString();
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

// "2026-12-15T10:45:16.123+08:00" -> "2026-12-15 10:45:16+08:00".
QString shortTime(QString time)
{
    if (time.size() > 19 && time.at(10) == QLatin1Char('T') && time.at(19) == QLatin1Char('.')) {
        qsizetype end = 20;
        while (end < time.size() && time.at(end).isDigit())
            ++end;
        time.remove(19, end - 19);
    }
    if (time.size() > 10 && time.at(10) == QLatin1Char('T'))
        time[10] = QLatin1Char(' ');
    return time;
}

// journal.<K>.jsonl ... journal.1.jsonl, journal.jsonl: oldest first. Links,
// FIFOs and folders under those names are listed too, to be named when they
// are refused.
QStringList journalFiles(const QDir& folder)
{
    QMap<int, QString> rotated;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        if (const std::optional<int> n = kd::journal::rotatedNumber(name.toStdString()))
            rotated.insert(*n, folder.filePath(name));
    }
    QStringList files;
    for (auto it = rotated.constEnd(); it != rotated.constBegin();)
        files.append(*--it);
    const QString current = folder.filePath(QString::fromUtf8(kd::journal::kFileName));
    if (struct stat info {}; ::lstat(QFile::encodeName(current).constData(), &info) == 0)
        files.append(current);
    return files;
}

// Why a journal file was not read, for the administrator.
QString refusal(const kd::Error& error)
{
    switch (error.code) {
    case kd::journal::kLink: return QStringLiteral("a symbolic link, not followed");
    case kd::journal::kNotRegular: return QStringLiteral("not a regular file");
    case kd::journal::kForeignOwner: return QStringLiteral("owned by another user and not by the folder's group");
    case kd::journal::kOthersMayWrite: return QStringLiteral("anyone may write it");
    case kd::journal::kNoAccess: return QStringLiteral("permission denied");
    default: return QString::fromStdString(error.message);
    }
}

// Where the modules keep the journal: the state folder when one is set, else
// the desk folder the launchers start them in, else the working directory.
QString defaultFolder()
{
    if (const auto state = kd::site::value(QStringLiteral("state_dir"), "KEYDESK_STATE_DIR"); state && !state->isEmpty())
        return kd::site::stateFolder();
    if (const auto desk = kd::site::value(QStringLiteral("desk_dir"), "KEYDESK_DESK_DIR"); desk && !desk->isEmpty())
        return QDir(*desk).absolutePath();
    return kd::site::stateFolder();
}

// "room" is the room as the clerk knows it (only lock knows it); "door" the
// door code on a guest card or the door number an IC card gives. Matched
// without the blanks a library pads them with.
struct Filter {
    QString room;
    QString door;
    QString from;  // yyyy-MM-dd, inclusive; empty: no bound
    QString to;

    static bool matches(const QJsonObject& entry, const char* key, const QString& wanted)
    {
        return wanted.isEmpty() || entry.value(QLatin1String(key)).toString().trimmed() == wanted;
    }

    bool keeps(const QJsonObject& entry) const
    {
        if (!matches(entry, kd::journal::kRoomKey, room) || !matches(entry, kd::journal::kDoorKey, door))
            return false;
        const QString date = entry.value(QLatin1String(kd::journal::kTimeKey)).toString().left(10);
        return (from.isEmpty() || date >= from) && (to.isEmpty() || date <= to);
    }
};

bool isDate(const QString& text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

void printTable(const std::deque<QJsonObject>& entries)
{
    using namespace kd::journal;
    // Every key but the id of a kept report, which says nothing to a reader.
    static const char* const keys[] = {kTimeKey,    kProgramKey,  kOperationKey, kOutcomeKey,
                                       kRoomKey,    kDoorKey,     kCheckInKey,   kCheckOutKey,
                                       kCardNoKey,  kCodeKey,     kPmsStatusKey, kDetailKey};
    QList<QStringList> rows{{QStringLiteral("time"), QStringLiteral("program"), QStringLiteral("operation"),
                             QStringLiteral("outcome"), QStringLiteral("room"), QStringLiteral("door"),
                             QStringLiteral("check-in"), QStringLiteral("check-out"), QStringLiteral("card"),
                             QStringLiteral("code"), QStringLiteral("PMS"), QStringLiteral("detail")}};
    for (const QJsonObject& entry : entries) {
        QStringList row;
        for (const char* key : keys)
            row.append(cell(entry, key));
        row[0] = shortTime(row[0]);
        rows.append(row);
    }
    QList<int> widths(rows.front().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += QString(widths[i] - displayWidth(row[i]) + 2, QLatin1Char(' '));
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        print(stdout, line + QLatin1Char('\n'));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the last entries of the desk's journal of card operations, oldest first.\n"
        "The journal is read from --folder, else the state folder (KEYDESK_STATE_DIR or\n"
        "state_dir in keydesk.conf), else the desk folder (KEYDESK_DESK_DIR or desk_dir),\n"
        "else the working directory. Rotated files (journal.N.jsonl) are read too."));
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
    parser.addOptions({last, room, door, date, from, to, folderOption});

    const auto refuse = [](const QString& why) {
        print(stderr, QStringLiteral("keydesk-journal: %1\nTry \"keydesk-journal --help\".\n").arg(why));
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
    bool number = false;
    const int count = parser.value(last).toInt(&number);
    if (!number || count < 0)
        return refuse(QStringLiteral("-n wants a whole number of entries, not \"%1\"").arg(parser.value(last)));
    Filter filter{parser.value(room).trimmed(), parser.value(door).trimmed(), parser.value(from), parser.value(to)};
    if (parser.isSet(date)) {
        if (parser.isSet(from) || parser.isSet(to))
            return refuse(QStringLiteral("--date goes alone, without --from or --to"));
        filter.from = filter.to = parser.value(date);
    }
    for (const QString& day : {filter.from, filter.to}) {
        if (!day.isEmpty() && !isDate(day))
            return refuse(QStringLiteral("\"%1\" is not a date YYYY-MM-DD").arg(day));
    }

    const QDir folder(parser.isSet(folderOption) ? parser.value(folderOption) : defaultFolder());
    const QStringList files = journalFiles(folder);
    if (files.isEmpty()) {
        print(stderr, QStringLiteral("no journal in %1\n").arg(folder.absolutePath()));
        return 0;
    }

    std::deque<QJsonObject> kept;
    int unread = 0;
    int status = 0;
    for (const QString& name : files) {
        // Opened as the journal opens it, so a FIFO planted under a journal
        // name cannot hold the reader, nor a link show another file's lines.
        const kd::Result<int> opened = kd::journal::openFile(QFile::encodeName(name).toStdString(), O_RDONLY);
        QFile file;
        if (!opened) {
            print(stderr, QStringLiteral("cannot read %1: %2\n").arg(name, refusal(opened.error())));
            status = kUnreadable;
            continue;
        }
        if (!file.open(*opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            print(stderr, QStringLiteral("cannot read %1: %2\n").arg(name, file.errorString()));
            status = kUnreadable;
            continue;
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                ++unread;
                continue;
            }
            if (!filter.keeps(document.object()))
                continue;
            kept.push_back(document.object());
            if (count > 0 && kept.size() > static_cast<std::size_t>(count))
                kept.pop_front();
        }
    }

    if (kept.empty())
        print(stderr, QStringLiteral("no matching entries in %1\n").arg(folder.absolutePath()));
    else
        printTable(kept);
    if (unread > 0)
        print(stderr, unread == 1 ? QStringLiteral("1 line could not be read\n")
                                  : QStringLiteral("%1 lines could not be read\n").arg(unread));
    return status;
}
