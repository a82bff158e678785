// The door-card answer, any bytes: decoding never fails and cuts inside its
// fields; an order is refused exactly when a NUL lies among its 49 bytes.

#include "core/pms/doorcard.h"
#include "core/pms/pms.h"
#include "core/text/text.h"
#include "tests/fuzz/check.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using kd::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const kd::pms::DoorCardOrder order = kd::pms::decodeDoorCard(answer);
    // Positions count from 1: 13 bytes from 30 end at 42, and 29 bytes from 18 end at 46, so the
    // time field contains the whole door code.
    require(order.doorCode == kd::text::mid(answer, 30, 13), "the door code is bytes 30-42", answer);
    require(order.timeField == kd::text::mid(answer, 18, 29), "the time field is bytes 18-46", answer);
    // The room may be shorter than its span, so this asks only for a run of at most four bytes
    // found somewhere in the first 49.
    require(order.room.size() <= 4 && answer.left(49).contains(order.room), "the room comes from bytes 42-49",
            answer);
    require(order.leaveDate.size() <= 10 && order.leaveTime.size() <= 5, "date and time keep their width",
            answer);

    const kd::Result<kd::pms::DoorCardOrder> read = kd::pms::readDoorCardOrder(answer);
    // A shorter answer is searched whole; a NUL from byte 50 on must not cause a refusal.
    const bool nul = answer.left(49).contains('\0');
    require(read.ok() == !nul, "an order is refused exactly for a NUL among bytes 1-49", answer);
    if (read) {
        require(read->doorCode == order.doorCode && read->timeField == order.timeField
                    && read->room == order.room && read->nights == order.nights
                    && read->leaveDate == order.leaveDate && read->leaveTime == order.leaveTime,
                "a readable order decodes as decodeDoorCard does", answer);
        require(!read->doorCode.contains('\0') && !read->room.contains('\0'),
                "no NUL reaches the encoder", answer);
    } else {
        const QByteArray message = QByteArray::fromStdString(read.error().message);
        // Decoding replaces malformed UTF-8 with U+FFFD, so a message with broken bytes would not
        // come back equal.
        require(read.error().code == kd::pms::kUnreadableOrder && !message.isEmpty()
                    && QString::fromUtf8(message).toUtf8() == message,
                "a refused order says why, in UTF-8", message);
    }
    return 0;
}
