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
        // Only a written trace may be pointed to: a message must not send the
        // clerk to hotel.ini for an answer that is not there.
        const Status written = settings_.traceAnswer(answer->body);
        answer->traced = written.ok();
        if (!written && onFailure_)
            onFailure_(written.error());
    }
    return answer;
}

} // namespace kd::pms
