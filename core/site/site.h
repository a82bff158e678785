#pragma once
// The site file keydesk.conf: key = value lines, UTF-8, "#" or ";" starts a
// comment. The first of the files siteFiles() lists that exists is the one
// read. Each key may be overridden by an environment variable.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace kd::site {

// keydesk.conf beside the program, then /etc/keydesk/keydesk.conf.
QStringList siteFiles();
// The first of siteFiles() that exists, or empty. Found, and read, once a run.
QString siteFile();

// Every key of `file` (lower case) with its value; for a key given twice the
// last line wins. Empty when the file is missing.
QHash<QString, QString> valuesIn(const QString& file);
// `key` (lower case) from `file`; nothing when the file or the key is missing.
// A value of blanks is an empty text, not a missing key.
std::optional<QString> valueIn(const QString& file, const QString& key);
// The environment variable `variable` when set and not empty, else `key` from
// the site file.
std::optional<QString> value(const QString& key, const char* variable);

// A yes/no value: 1, yes, true, on (any case) are yes; 0, no, false, off
// and empty are no; anything else is nothing.
std::optional<bool> flagText(const QString& text);
// A yes/no setting as flagText reads it; anything else, or nothing at all, is
// `fallback`.
bool flag(const QString& key, const char* variable, bool fallback);

// The desk's state folder, where the modules keep what is not hotel.ini (the
// journal, the reports waiting for the PMS): KEYDESK_STATE_DIR, else state_dir
// in the site file (relative to the site file's folder), else the working
// directory - the desk folder, beside hotel.ini. Absolute.
QString stateFolder();

// Whether lock reads a written card back before it counts as written:
// KEYDESK_VERIFY_WRITTEN_CARDS, else verify_written_cards; off by default.
bool verifyWrittenCards();

// Whether the programs keep the desk's journal (KEYDESK_JOURNAL, else
// journal) and lock keeps its reports until the PMS took them
// (KEYDESK_KEEP_REPORTS, else keep_reports); both on unless set to no. With
// both off nothing is written beside hotel.ini.
bool journalOn();
bool keepReports();

} // namespace kd::site
