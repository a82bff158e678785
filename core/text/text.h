#pragma once
// Texts inside keydesk are byte strings in GBK (Windows code page 936), the
// encoding of hotel.ini, of the encoder buffers and of every position the
// card formats count. Positions and lengths count bytes and start at 1.
// Unicode (QString) exists only at the window and at HTTP.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <string>
#include <optional>

namespace kd::text {

// GBK bytes -> Unicode. Bytes GBK cannot decode become U+FFFD.
QString fromGbk(const QByteArray& gbk);
// Unicode -> GBK bytes. A character GBK cannot hold becomes "?", as the
// Windows conversion does; nothing is dropped and nothing throws.
QByteArray toGbk(const QString& text);
// Unicode text given as UTF-8 bytes -> GBK (for answers and literals).
QByteArray utf8ToGbk(const QByteArray& utf8);

// Columns a terminal gives `text`: two for East Asian wide and full-width
// characters (Chinese text), none for combining marks, one for the rest -
// what lines up the administrator's tables.
int terminalColumns(const QString& text);
// printable() (core/text/printable.h) for a value in GBK, as hotel.ini holds
// it: its characters as UTF-8, each byte that is not GBK as \xNN.
std::string printableGbk(const QByteArray& gbk);

// `length` bytes from byte position `start` (1-based). Safe past the end:
// a range partly beyond the end is cut short, one wholly beyond is empty.
// start < 1 is treated as 1; length < 0 as 0.
QByteArray mid(const QByteArray& s, qsizetype start, qsizetype length);
// Everything from byte position `start` (1-based) to the end.
QByteArray midToEnd(const QByteArray& s, qsizetype start);
// Byte position (1-based) of the first `c` that stands as a character of its
// own, never the second byte of a double-byte character (which may look like
// '|', '\\' or a letter); 0 when there is none. `c` is an ASCII byte.
qsizetype positionOf(const QByteArray& gbk, char c);
// Removes blanks (byte 32 only, not tabs or other white space) at both ends.
QByteArray trimBlanks(const QByteArray& s);
// A text of n blanks (n <= 0 gives the empty text).
QByteArray blanks(qsizetype n);

// Text -> 32-bit whole number. Blanks around the number are allowed; an
// optional sign; anything else (the empty text, letters, "12abc", a value
// outside 32 bits) gives 0.
std::int32_t toLong(const QByteArray& s);
// Text -> decimal number made whole: fractions are rounded to the nearest
// whole number, halves away from zero ("2.5" -> 3, "-2.5" -> -3). Non-numeric
// or out-of-range text gives 0.
std::int32_t toWholeNumber(const QByteArray& s);
// The low 16 bits of a 32-bit number, read as signed: 70000 -> 4464,
// 65537 -> 1, 32768 -> -32768.
std::int16_t lowWord(std::int32_t v);
// Decimal digits of a number, with a minus sign where negative.
QByteArray number(std::int64_t v);

// "yyyy-mm-dd" (exactly those digits, nothing around them) -> date; nothing
// for a malformed or impossible date.
std::optional<QDate> readDate(const QByteArray& s);
// "hh:mm" or "hh:mm:ss" (two digits each) -> time of day; nothing for a
// malformed one.
std::optional<QTime> readTime(const QByteArray& s);
// Both give the empty text for an invalid date or time.
QByteArray formatDate(const QDate& d);   // "yyyy-mm-dd"
QByteArray formatTime(const QTime& t);   // "hh:mm:ss", 24-hour clock

} // namespace kd::text
