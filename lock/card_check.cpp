/*
 * Decides whether a card read back carries the door code and check-out it was meant to. Door codes
 * are compared as GBK bytes with their blanks evened out; the check-out text first goes through
 * readCardTime, whose result also sets how finely the two times are compared. Findings collect in
 * two lists, and the verdict is chosen from them at the end.
 */
#include "lock/card_check.h"

#include "core/text/text.h"

#include <QRegularExpression>

namespace kd::lock {

namespace {

// Blanks and tabs around a text, and runs of them inside, as one blank.
QByteArray normalised(const QByteArray& text)
{
    return text.simplified();
}

QString shown(const QByteArray& gbk)
{
    const QString s = kd::text::fromGbk(normalised(gbk));
    // A blank door code gets a placeholder, so neither side of a "≠" text is empty.
    return s.isEmpty() ? QStringLiteral("（空）") : s;
}

QString shown(const CardTime& t)
{
    return t.at.toString(t.withSeconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

std::optional<CardTime> readCardTime(const QByteArray& text)
{
    // Date and time as digit groups: 2024-03-15 12:00[:00], 2024/3/15 12:00,
    // 2024.03.15T12:00, or all digits 202403151200[00].
    static const QRegularExpression separated(
        QStringLiteral(R"(^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})[ T](\d{1,2}):(\d{2})(?::(\d{2}))?$)"));
    static const QRegularExpression packed(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})?$)"));
    // Latin-1 turns each byte into one character, so bytes outside ASCII simply fail both
    // patterns.
    const QString s = QString::fromLatin1(normalised(text));
    QRegularExpressionMatch m = separated.match(s);
    if (!m.hasMatch())
        m = packed.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const bool withSeconds = m.hasCaptured(6);
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), withSeconds ? m.captured(6).toInt() : 0);
    // The patterns check digit counts only: 2024-02-30 12:00 matches, but gives an invalid date
    // and is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return CardTime{QDateTime(date, time), withSeconds};
}

CardCheck compareCards(const CardMeant& meant, const kd::enc::GuestCard& read)
{
    QStringList differs;
    QStringList unreadable;

    const QByteArray room = normalised(read.room);
    if (room.isEmpty())
        unreadable << QStringLiteral("门号");
    else if (room != normalised(meant.door))
        differs << QStringLiteral("门号 %1 ≠ %2").arg(shown(read.room), shown(meant.door));

    const std::optional<CardTime> onCard = readCardTime(read.checkOut);
    if (!onCard) {
        unreadable << QStringLiteral("离店时间");
    } else {
        // A form without seconds is compared to the minute.
        const auto cut = [&](const QDateTime& t) {
            // A card reading 12:00 equals a meant 12:00:30; one reading 12:00:00 does not.
            return onCard->withSeconds ? t : QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
        };
        if (cut(onCard->at) != cut(meant.checkOut))
            differs << QStringLiteral("离店时间 %1 ≠ %2")
                           .arg(shown(*onCard), shown(CardTime{meant.checkOut, onCard->withSeconds}));
    }

    // A difference outranks an unreadable text: a blank door code with a wrong check-out gives
    // Differs, and the detail leaves the blank out.
    if (!differs.isEmpty())
        return {CardCheck::Verdict::Differs, differs.join(QStringLiteral("；"))};
    if (!unreadable.isEmpty())
        return {CardCheck::Verdict::Unreadable, unreadable.join(QStringLiteral("、"))};
    return {CardCheck::Verdict::Match, QString()};
}

} // namespace kd::lock
