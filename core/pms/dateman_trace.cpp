#include "core/pms/pms.h"

#include "core/settings/desk_settings.h"

#include <utility>

namespace kd::pms {

DatemanTrace::DatemanTrace(Pms& inner, DeskSettings& settings, Failure onFailure)
    : inner_(inner), settings_(settings), onFailure_(std::move(onFailure))
{
}

Result<Answer> DatemanTrace::ask(const Request& request)
{
    Result<Answer> answer = inner_.ask(request);
    // Every answer is kept, error pages too: it is the trace of the module's
    // latest request for whoever looks into hotel.ini.
    if (answer) {
        answer->traced = true;
        if (const Status traced = settings_.traceAnswer(answer->body); !traced && onFailure_)
            onFailure_(traced.error());
    }
    return answer;
}

} // namespace kd::pms
