#include "core/pms/doorcard.h"

#include "core/text/text.h"

namespace kd::pms {

using kd::text::mid;
using kd::text::trimBlanks;

DoorCardOrder decodeDoorCard(const QByteArray& answer)
{
    DoorCardOrder order;
    order.doorCode = mid(answer, 30, 13);
    order.timeField = mid(answer, 18, 29);
    // The room field starts on the door code's last byte; after the blanks go,
    // its first byte is not part of the room number.
    order.room = trimBlanks(mid(trimBlanks(mid(answer, 42, 8)), 2, 4));
    order.nights = kd::text::toWholeNumber(trimBlanks(mid(answer, 1, 5)));
    order.leaveDate = mid(answer, 18, 4) + '-' + mid(answer, 22, 2) + '-' + mid(answer, 24, 2);
    order.leaveTime = mid(answer, 26, 2) + ':' + mid(answer, 28, 2);
    return order;
}

} // namespace kd::pms
