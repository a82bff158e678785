#include "core/platform/local_time.h"

namespace kd::platform {

long localTime(std::time_t t, std::tm& local)
{
    if (::localtime_s(&local, &t) == 0) {
        // The local fields read as UTC, less the moment itself.
        std::tm copy = local;
        return static_cast<long>(::_mkgmtime(&copy) - t);
    }
    ::gmtime_s(&local, &t);
    return 0;
}

} // namespace kd::platform
