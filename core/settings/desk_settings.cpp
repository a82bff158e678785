#include "core/settings/desk_settings.h"

#include "core/text/text.h"

namespace kd {

namespace {
const QByteArray kMain = QByteArrayLiteral("MAIN");
} // namespace

const QByteArray& DeskSettings::hotelId()
{
    if (!hotel_)
        hotel_ = settings_.read(kMain, QByteArrayLiteral("hotel"), QByteArray());
    return *hotel_;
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
