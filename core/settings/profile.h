#pragma once
// hotel.ini: profile (INI) files as the Windows profile service reads and
// writes them, kept byte-exact. Section and key names match without regard to
// letter case; blanks around names and values are ignored on read; CRLF or LF
// line ends; values are GBK bytes.
//
// A write changes only the value of its key: every other line - comments,
// unknown sections and keys, order, bytes, line ends - stays as it was. Writes
// are atomic (temporary file in the same folder, flushed, renamed over) and
// serialised with an advisory lock on "<file>.lock".
//
// Lines a write adds end the way the file's lines do: CRLF when the file has
// any CRLF line, LF when it has only LF lines. A new file is written with CRLF,
// as on Windows. A new key goes after the last key line of its section; a new
// section goes at the end of the file. When the same section or key appears
// twice, the first one is read and written.
//
// Values are stored on one line. On write, a backslash is stored as "\\", a
// carriage return as "\r" and a line feed as "\n", so no value can add a
// line, a key or a section. read() returns the stored text as it stands in
// the file; unescapeValue() turns a written value back into the original.

#include <QByteArray>
#include <QString>

namespace kd::profile {

QByteArray read(const QString& file, const QByteArray& section,
                const QByteArray& key, const QByteArray& defaultValue);

// Returns false (with a reason in *error when given) when the file could not
// be written - another writer kept the lock for seconds, the file could not
// be read or replaced, or a name would break the file's structure (empty, a
// line break, "]" in a section or "=" in a key); the old file is then left
// whole.
bool write(const QString& file, const QByteArray& section,
           const QByteArray& key, const QByteArray& value,
           QString* error = nullptr);

QByteArray escapeValue(const QByteArray& value);
QByteArray unescapeValue(const QByteArray& stored);

} // namespace kd::profile
