#include "core/pms/pms.h"

#include "core/settings/settings.h"

#include <utility>

namespace kd::pms {

DatemanTrace::DatemanTrace(Transport& inner, Settings& settings, Failure onFailure)
    : inner_(inner), settings_(settings), onFailure_(std::move(onFailure))
{
}

Result<Reply> DatemanTrace::send(Method method, const QByteArray& pathAndQuery)
{
    Result<Reply> reply = inner_.send(method, pathAndQuery);
    // Every reply is kept, error pages too: it is the trace of the module's
    // latest request for whoever looks into hotel.ini.
    if (reply) {
        if (const Status traced = settings_.write(QByteArrayLiteral("MAIN"), QByteArrayLiteral("DATEMAN"), reply->text);
            !traced && onFailure_)
            onFailure_(traced.error());
    }
    return reply;
}

} // namespace kd::pms
