/*
 * Tells failures apart by errno value and leaves their wording to kd::systemReason.
 */
#include "core/platform/system_error.h"

#include "core/result/system_reason.h"

#include <cerrno>

namespace kd::platform {

int lastError() { return errno; }

std::string reasonText(int error) { return kd::systemReason(error); }

// Generic and system categories both carry errno values here, so the number alone is enough.
std::string reasonText(const std::error_code& error) { return reasonText(error.value()); }

bool isNotFound(int error) { return error == ENOENT; }

bool isNoAccess(int error) { return error == EACCES; }

bool isNoSpace(int error)
{
#ifdef EDQUOT
    // Guarded because not every system defines EDQUOT.
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

} // namespace kd::platform
