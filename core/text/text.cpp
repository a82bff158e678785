#include "core/text/text.h"

#include "core/text/printable.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <limits>

namespace kd::text {

namespace {

constexpr char kBlank = ' ';

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A GBK double-byte character: a lead byte 0x81..0xFE, then a second byte
// 0x40..0xFE other than 0x7F. A lead byte without one stands alone.
bool isLeadByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

bool isTrailByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x40 && u <= 0xFE && u != 0x7F;
}

// The part of s between leading and trailing blanks, as [begin, end).
std::pair<qsizetype, qsizetype> blankFreeRange(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == kBlank)
        ++b;
    while (e > b && s[e - 1] == kBlank)
        --e;
    return {b, e};
}

// Reads an optionally signed run of decimal digits; more digits than any
// 32-bit value needs are clamped so the caller's range check still fails.
struct Digits {
    bool ok = false;
    bool negative = false;
    std::int64_t whole = 0;   // magnitude, clamped
    int firstFraction = -1;   // first digit after a decimal point, -1 if none
};

Digits readDigits(const QByteArray& s, bool allowFraction)
{
    Digits d;
    auto [i, end] = blankFreeRange(s);
    if (i < end && (s[i] == '+' || s[i] == '-')) {
        d.negative = s[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    constexpr std::int64_t kClamp = std::int64_t{1} << 40;
    for (; i < end && isDigit(s[i]); ++i) {
        anyDigit = true;
        if (d.whole < kClamp)
            d.whole = d.whole * 10 + (s[i] - '0');
    }
    if (allowFraction && i < end && s[i] == '.') {
        ++i;
        for (; i < end && isDigit(s[i]); ++i) {
            anyDigit = true;
            if (d.firstFraction < 0)
                d.firstFraction = s[i] - '0';
        }
    }
    d.ok = anyDigit && i == end;
    return d;
}

std::int32_t toInt32(std::int64_t signedValue)
{
    if (signedValue < std::numeric_limits<std::int32_t>::min()
        || signedValue > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(signedValue);
}

// Exactly `count` decimal digits at s[from..]; -1 when they are not.
int fixedDigits(const QByteArray& s, qsizetype from, int count)
{
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const qsizetype i = from + k;
        if (i >= s.size() || !isDigit(s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool isAscii(const QByteArray& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Characters, counting a surrogate pair as one.
qsizetype characterCount(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++n)
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    return n;
}

QByteArray twoDigits(int v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

} // namespace

QString fromGbk(const QByteArray& gbk)
{
    // Most texts (hotel ids, door codes, answers) are plain ASCII, which GBK
    // shares; they skip the converter, which is costly to load.
    if (isAscii(gbk))
        return QString::fromLatin1(gbk);
    // The decoder keeps a lone lead byte at the very end waiting for more
    // input and never emits it. A trailing blank is never a second byte, so
    // it forces that byte out as U+FFFD; the blank is then taken off again.
    QStringDecoder decoder("GBK");
    QString text = decoder.decode(gbk + ' ');
    text.chop(1);
    return text;
}

QByteArray toGbk(const QString& text)
{
    // An unpaired surrogate at the end would be swallowed by the encoder;
    // like any other character GBK cannot hold it becomes "?".
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean[i];
        if (c.isHighSurrogate() && i + 1 < clean.size() && clean[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            clean[i] = QLatin1Char('?');
    }
    if (isAscii(clean))
        return clean.toLatin1();
    QStringEncoder encoder("GBK");
    QByteArray gbk = encoder.encode(clean);
    // The converter leaves out, without a trace, the characters Unicode calls
    // default-ignorable (zero-width space, direction marks, variation
    // selectors...) that GBK has no code for. Every character must leave
    // something, so when any went missing each is encoded on its own.
    if (characterCount(fromGbk(gbk)) == characterCount(clean))
        return gbk;
    gbk.clear();
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const qsizetype length = clean[i].isHighSurrogate() ? 2 : 1;  // pairs are whole by now
        const QByteArray one = encoder.encode(QStringView(clean).mid(i, length));
        gbk += one.isEmpty() ? QByteArray("?") : one;
        i += length - 1;
    }
    return gbk;
}

QByteArray utf8ToGbk(const QByteArray& utf8)
{
    return toGbk(QString::fromUtf8(utf8));
}

QByteArray mid(const QByteArray& s, qsizetype start, qsizetype length)
{
    if (start < 1)
        start = 1;
    if (length <= 0 || start > s.size())
        return {};
    const qsizetype from = start - 1;
    return s.mid(from, qMin(length, s.size() - from));
}

QByteArray midToEnd(const QByteArray& s, qsizetype start)
{
    if (start < 1)
        start = 1;
    if (start > s.size())
        return {};
    return s.mid(start - 1);
}

qsizetype positionOf(const QByteArray& gbk, char c)
{
    for (qsizetype i = 0; i < gbk.size(); ++i) {
        if (isLeadByte(gbk[i]) && i + 1 < gbk.size() && isTrailByte(gbk[i + 1])) {
            ++i;  // the pair is one character
            continue;
        }
        if (gbk[i] == c)
            return i + 1;
    }
    return 0;
}

QByteArray trimBlanks(const QByteArray& s)
{
    const auto [b, e] = blankFreeRange(s);
    return s.mid(b, e - b);
}

QByteArray blanks(qsizetype n)
{
    return n > 0 ? QByteArray(n, kBlank) : QByteArray();
}

std::int32_t toLong(const QByteArray& s)
{
    const Digits d = readDigits(s, false);
    if (!d.ok)
        return 0;
    return toInt32(d.negative ? -d.whole : d.whole);
}

std::int32_t toWholeNumber(const QByteArray& s)
{
    const Digits d = readDigits(s, true);
    if (!d.ok)
        return 0;
    // Halves go away from zero: only the first fraction digit decides.
    const std::int64_t magnitude = d.whole + (d.firstFraction >= 5 ? 1 : 0);
    return toInt32(d.negative ? -magnitude : magnitude);
}

std::int16_t lowWord(std::int32_t v)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
}

QByteArray number(std::int64_t v)
{
    return QByteArray::number(static_cast<qlonglong>(v));
}

std::optional<QDate> readDate(const QByteArray& s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    const int y = fixedDigits(s, 0, 4);
    const int m = fixedDigits(s, 5, 2);
    const int d = fixedDigits(s, 8, 2);
    if (y < 0 || m < 0 || d < 0 || !QDate::isValid(y, m, d))
        return std::nullopt;
    return QDate(y, m, d);
}

std::optional<QTime> readTime(const QByteArray& s)
{
    if ((s.size() != 5 && s.size() != 8) || s[2] != ':')
        return std::nullopt;
    const int h = fixedDigits(s, 0, 2);
    const int m = fixedDigits(s, 3, 2);
    int sec = 0;
    if (s.size() == 8) {
        if (s[5] != ':')
            return std::nullopt;
        sec = fixedDigits(s, 6, 2);
    }
    if (h < 0 || m < 0 || sec < 0 || !QTime::isValid(h, m, sec))
        return std::nullopt;
    return QTime(h, m, sec);
}

QByteArray formatDate(const QDate& d)
{
    if (!d.isValid())
        return {};
    return QByteArray::number(d.year()).rightJustified(4, '0') + '-' + twoDigits(d.month()) + '-'
        + twoDigits(d.day());
}

QByteArray formatTime(const QTime& t)
{
    if (!t.isValid())
        return {};
    return twoDigits(t.hour()) + ':' + twoDigits(t.minute()) + ':' + twoDigits(t.second());
}

namespace {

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

} // namespace

int terminalColumns(const QString& text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += columns(c);
    return width;
}

std::string printableGbk(const QByteArray& gbk)
{
    // The characters go through printable() as UTF-8; a byte that is not GBK
    // (or a pair GBK leaves undefined) is written out here, as printable()
    // writes a byte that is not UTF-8.
    std::string out;
    std::string run;
    const auto escape = [&](char byte) {
        out += printable(run);
        run.clear();
        char text[5];
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(byte));
        out += text;
    };
    for (qsizetype i = 0; i < gbk.size(); ++i) {
        if (static_cast<unsigned char>(gbk[i]) < 0x80) {
            run += gbk[i];
        } else if (isLeadByte(gbk[i]) && i + 1 < gbk.size() && isTrailByte(gbk[i + 1])) {
            const QString c = fromGbk(gbk.mid(i, 2));
            if (c == QString(QChar::ReplacementCharacter)) {
                escape(gbk[i]);
                escape(gbk[i + 1]);
            } else {
                run += c.toStdString();
            }
            ++i;
        } else {
            escape(gbk[i]);
        }
    }
    return out + printable(run);
}

} // namespace kd::text
