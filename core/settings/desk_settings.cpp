/*
 * Reads and writes single [MAIN] keys through the shared Settings, remembering only the hotel id
 * and its read error.
 */
#include "core/settings/desk_settings.h"

#include "core/text/text.h"

namespace kd {

namespace {
const QByteArray kMain = QByteArrayLiteral("MAIN");
} // namespace

const QByteArray& DeskSettings::hotelId()
{
    if (!hotel_) {
        Result<QByteArray> read = settings_.readValue(kMain, QByteArrayLiteral("hotel"), QByteArray());
        if (read) {
            hotel_ = std::move(*read);
        } else {
            // An empty id is stored on failure too, so a failed read is kept like a good one and
            // not tried again.
            hotel_.emplace();
            hotelError_ = read.error();
        }
    }
    return *hotel_;
}

// Asks for the id first, so the error is known whichever is called first.
const std::optional<kd::Error>& DeskSettings::hotelIdError()
{
    (void)hotelId();
    return hotelError_;
}

std::int16_t DeskSettings::lockType()
{
    return kd::text::lowWord(kd::text::toLong(settings_.read(kMain, QByteArrayLiteral("doortype"), QByteArray())));
}

Status DeskSettings::traceAnswer(const QByteArray& answer)
{
    return settings_.write(kMain, QByteArrayLiteral("DATEMAN"), answer);
}

} // namespace kd
