// GBK conversions and the byte-position helpers on arbitrary bytes and on
// arbitrary UTF-16 (unpaired surrogates included): no crash, nothing dropped.

#include "core/text/text.h"
#include "tests/fuzz/check.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

using kd::fuzz::require;

namespace {

qsizetype codePoints(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++n)
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    return n;
}

bool isAscii(const QByteArray& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void bytesToUnicode(const QByteArray& bytes)
{
    const QString text = kd::text::fromGbk(bytes);
    if (isAscii(bytes))
        require(text == QString::fromLatin1(bytes), "ASCII is GBK as it stands", bytes);
    // Every byte is part of some character or becomes U+FFFD: at least one
    // character per two bytes.
    require(codePoints(text) * 2 >= bytes.size(), "fromGbk drops no bytes", bytes);
    // What decodes without a replacement character is valid GBK, and goes
    // back to the very same bytes.
    if (!text.contains(QChar::ReplacementCharacter))
        require(kd::text::toGbk(text) == bytes, "valid GBK round-trips", bytes);
    (void)kd::text::utf8ToGbk(bytes);
}

void unicodeToBytes(const QByteArray& raw)
{
    QString text(raw.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), raw.constData(), static_cast<std::size_t>(text.size()) * 2);
    const QByteArray gbk = kd::text::toGbk(text);
    const QString back = kd::text::fromGbk(gbk);
    // A character GBK cannot hold becomes "?": none is dropped or added.
    require(codePoints(back) == codePoints(text), "toGbk keeps one character per character", raw);
    require(kd::text::toGbk(back) == gbk, "toGbk's output is GBK that round-trips", raw);
}

void positions(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const char c = static_cast<char>(bytes[0] & 0x7F);
    const QByteArray s = bytes.mid(1);
    const qsizetype at = kd::text::positionOf(s, c);
    require(at >= 0 && at <= s.size() && (at == 0 || s[at - 1] == c), "positionOf names the byte", bytes);
    const qsizetype start = static_cast<signed char>(bytes[0]);
    const qsizetype length = bytes.size() > 1 ? static_cast<signed char>(bytes[1]) : 0;
    const QByteArray part = kd::text::mid(s, start, length);
    require(part.size() <= qMax<qsizetype>(length, 0) && s.contains(part), "mid stays inside", bytes);
    require(s.endsWith(kd::text::midToEnd(s, start)), "midToEnd is a tail", bytes);
    require(!kd::text::trimBlanks(s).startsWith(' ') && !kd::text::trimBlanks(s).endsWith(' '),
            "trimBlanks leaves no blank at either end", bytes);
    (void)kd::text::toLong(s);
    (void)kd::text::toWholeNumber(s);
    if (const auto date = kd::text::readDate(s))
        require(kd::text::formatDate(*date) == s, "a date read is written back alike", bytes);
    if (const auto time = kd::text::readTime(s))
        require(kd::text::formatTime(*time).startsWith(s), "a time read is written back alike", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bytesToUnicode(bytes);
    unicodeToBytes(bytes);
    positions(bytes);
    return 0;
}
