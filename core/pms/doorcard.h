#pragma once
// The door-card answer to getDoorCard: a fixed-position GBK text, cut by byte
// position. Decoding never fails.

#include "core/result/result.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <optional>

namespace kd::pms {

struct DoorCardOrder {
    QByteArray doorCode;   // bytes 30-42, unchanged (ls_roomno99)
    QByteArray timeField;  // bytes 18-46 as received (ls_time)
    QByteArray room;       // bytes 42-49, blanks removed, bytes 2-5, blanks removed (lsroom)
    std::int32_t nights = 0;  // bytes 1-5 (ld_days99)
    QByteArray leaveDate;  // "yyyy-mm-dd" from bytes 18-25 (ls_time1)
    QByteArray leaveTime;  // "hh:mm" from bytes 26-29 (ls_time2)
    // The two read once, here, for everything that needs them; nothing when
    // a text is no date or no time.
    std::optional<QDate> leaveOn;
    std::optional<QTime> leaveAt;  // to the minute

    // The check-out a card for this order carries: a date or a time that
    // cannot be read gives the base date or midnight, so the encoder always
    // gets two well-formed halves.
    QDateTime checkOut() const
    {
        return QDateTime(leaveOn.value_or(QDate(1900, 1, 1)), leaveAt.value_or(QTime(0, 0)));
    }
};

DoorCardOrder decodeDoorCard(const QByteArray& answer);

// An answer with a NUL byte among the bytes an order is cut from (1-49)
// cannot be taken: the encoder library would stop reading the door code at
// the NUL and write a card for another door than the one reported. Every
// other answer decodes as decodeDoorCard() does.
kd::Result<DoorCardOrder> readDoorCardOrder(const QByteArray& answer);

} // namespace kd::pms
