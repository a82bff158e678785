#pragma once
// Reading the desk's journal the one way keydesk-journal reads it, for its
// table and its report alike: the rotated files oldest first, then
// journal.jsonl, each opened as the journal opens it; a line that is not JSON
// (or longer than kMaxLineBytes) is counted, never a reason to stop, and so is a file the journal itself
// would not take (a link, a FIFO, a foreign file): named and skipped.

#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kd::journal {

// The longest line read: the journal's own lines are far shorter (a few
// hundred bytes; the longest texts are error messages naming a file). A
// longer line is counted as unreadable and skipped, never kept.
inline constexpr qsizetype kMaxLineBytes = 64 * 1024;

// "room" is the room as the clerk knows it (only lock knows it); "door" the
// door code on a guest card or the door number an IC card gives. Matched
// without the blanks a library pads them with.
struct Filter {
    QString room;
    QString door;
    QString from;  // yyyy-MM-dd, inclusive; empty: no bound
    QString to;

    bool keeps(const QJsonObject& entry) const;
};

bool isDate(const QString& text);

// A cell of a table of entries: numbers as they stand, texts on one line.
QString cell(const QJsonObject& entry, const char* key);
// "2026-12-15T10:45:16.123+08:00" -> "2026-12-15 10:45:16+08:00".
QString shortTime(QString time);

// journal.<K>.jsonl ... journal.1.jsonl, journal.jsonl: oldest first. Links,
// FIFOs and folders under those names are listed too, to be named when they
// are refused.
QStringList journalFiles(const QDir& folder);

struct Refused {
    QString file;
    QString why;
};

struct ReadSummary {
    bool found = false;       // the folder holds a journal file at all
    int unread = 0;           // lines that are not a JSON object
    QList<Refused> refused;   // files not read, in the order met
};

// Hands every entry `filter` keeps to `take`, oldest first.
ReadSummary readJournal(const QDir& folder, const Filter& filter, const std::function<void(const QJsonObject&)>& take);

} // namespace kd::journal
