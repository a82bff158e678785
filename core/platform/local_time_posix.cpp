/*
 * Breaks a moment into local fields with localtime_r, or into UTC if that fails.
 */
#include "core/platform/local_time.h"

namespace kd::platform {

long localTime(std::time_t t, std::tm& local)
{
    if (::localtime_r(&t, &local))
        return local.tm_gmtoff;
    ::gmtime_r(&t, &local);
    return 0;
}

} // namespace kd::platform
