#include "core/pms/doorcard.h"
#include "core/pms/pms.h"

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
    order.leaveOn = kd::text::readDate(order.leaveDate);
    if (const auto at = kd::text::readTime(order.leaveTime))
        order.leaveAt = QTime(at->hour(), at->minute());
    return order;
}

kd::Result<DoorCardOrder> readDoorCardOrder(const QByteArray& answer)
{
    constexpr qsizetype kOrderBytes = 49;
    const qsizetype nul = answer.left(kOrderBytes).indexOf('\0');
    if (nul >= 0)
        return kd::Error{kUnreadableOrder,
                         QStringLiteral("PMS 的门卡订单无法使用：应答第 %1 个字节是空字节（NUL），未读入订单。")
                             .arg(nul + 1)
                             .toStdString()};
    return decodeDoorCard(answer);
}

} // namespace kd::pms
