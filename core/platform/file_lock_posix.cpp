#include "core/platform/file_lock_os.h"

#include <cerrno>

#include <sys/file.h>

namespace kd::platform::os {

int lockFile(const File& file, LockMode mode, bool block)
{
    const int how = (mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | (block ? 0 : LOCK_NB);
    // A signal cuts a wait short; it is no answer.
    while (::flock(static_cast<int>(file.native()), how) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool lockBusy(int error) { return error == EWOULDBLOCK; }

void unlockFile(const File& file) { ::flock(static_cast<int>(file.native()), LOCK_UN); }

} // namespace kd::platform::os
