#pragma once
// hotel.ini: profile (INI) files as the Windows profile service reads and
// writes them, kept byte-exact. Section and key names match without regard to
// letter case; blanks around names and values are ignored on read; CRLF or LF
// line ends; values are GBK bytes.
//
// A write changes only the value of its key: every other line - comments,
// unknown sections and keys, order, bytes, line ends - stays as it was.
// Writers are serialised by an advisory lock on the file itself (a symbolic
// link is followed to the file it names), so no extra file is ever needed in
// its folder. The new text goes to a temporary file in the same folder that
// is flushed and renamed over the old one; when the folder refuses the
// temporary file (a program folder the clerk may not write), the file is
// rewritten in place, which is not atomic.
//
// Lines a write adds end the way the file's lines do: CRLF when the file has
// any CRLF line, LF when it has only LF lines. A new file is written with CRLF,
// as on Windows. A new key goes after the last key line of its section; a new
// section goes at the end of the file. When the same section or key appears
// twice, the first one is read and written.
//
// Values are stored on one line: on write, a carriage return is stored as
// "\r", a line feed as "\n" and a NUL byte as "\0"; every other byte is stored
// exactly as given, backslashes included. The stored form is a faithful trace
// a Windows profile reader or a person can read, but it is not exactly
// reversible: a value holding the two characters "\n" and one holding a line
// break are stored alike. read() returns the stored text as it stands.

#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kd::profile {

// The most a profile file may hold. hotel.ini holds a few short keys and the
// PMS's latest answer (at most 1 MiB, escaped); anything near this is not a
// profile file, and is refused before a byte of it is kept.
inline constexpr std::uint64_t kMaxFileBytes = 64u << 20;

// Error codes of readValue() and write().
enum WriteError {
    kInvalidName = 1,  // a name that would break the file's structure
    kLocked,           // another writer kept the lock too long
    kCannotOpen,       // the file cannot be opened for writing
    kCannotRead,
    kCannotWrite,      // neither replaced nor rewritten in place
    kNotRegular,       // a FIFO, a device, a folder: never waited on, never read
    kTooLarge,         // more than kMaxFileBytes
};

// The value, or the default when the file or the key is missing (or the
// file cannot be opened at all). The file is opened without ever waiting
// (a link is followed, but a FIFO at its end holds nothing up) and read only
// when it is a regular file of at most kMaxFileBytes; otherwise the error
// names the file and the reason.
Result<QByteArray> readValue(const QString& file, const QByteArray& section, const QByteArray& key,
                             const QByteArray& defaultValue);
// readValue(), with the default for a file it refuses.
QByteArray read(const QString& file, const QByteArray& section,
                const QByteArray& key, const QByteArray& defaultValue);

// Fails - naming the file and the reason - when the file could not be
// written: another writer kept the lock for seconds, the file could not be
// opened, read or written, it is no regular file or is too large, or a name would break the file's structure (empty,
// a line break, "]" in a section or "=" in a key). Unless an in-place rewrite
// broke off part-way, the old file is then left whole.
Status write(const QString& file, const QByteArray& section, const QByteArray& key,
             const QByteArray& value);

QByteArray escapeValue(const QByteArray& value);

} // namespace kd::profile
