#pragma once
// Comparing a guest card as read back from the encoder with what was just
// written onto it: the door code and the check-out, the two things that
// decide which door opens and until when.
//
// The form of the texts a read returns is the library's own. Blanks around a
// door code are ignored, and a check-out is understood in the usual date-time
// forms ("2024-03-15 12:00:00", "2024/03/15 12:00", "202403151200", ...); one
// without seconds is compared to the minute. Texts that say nothing (blank)
// or cannot be understood make the card uncheckable rather than wrong - but a
// door code that can be read and differs is wrong whatever the rest says.

#include "core/encoder/jobs.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kd::lock {

struct CardCheck {
    enum class Verdict { Match, Differs, Unreadable };
    Verdict verdict = Verdict::Unreadable;
    // For Differs: what differs, card first, e.g. "门号 8888 ≠ 8201"; for
    // Unreadable: which text could not be understood.
    QString detail;
};

// What a card was written for: the door code it carries and the check-out,
// as the order gave it.
struct CardMeant {
    QByteArray door;
    QDateTime checkOut;
};

CardCheck compareCards(const CardMeant& meant, const kd::enc::GuestCard& read);

// A card time in one of the forms above; `withSeconds` tells whether it had any.
struct CardTime {
    QDateTime at;
    bool withSeconds = false;
};
std::optional<CardTime> readCardTime(const QByteArray& text);

} // namespace kd::lock
