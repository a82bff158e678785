#include "core/platform/file_lock.h"

#include <cerrno>
#include <thread>

#include <sys/file.h>

namespace kd::platform {

LockOutcome FileLock::lock(LockMode mode, std::optional<std::chrono::milliseconds> wait,
                           std::chrono::milliseconds poll)
{
    const int fd = static_cast<int>(file_.native());
    const int how = mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH;
    if (!wait) {
        while (::flock(fd, how) != 0) {
            if (errno != EINTR)
                return LockOutcome{LockState::kFailed, errno};
        }
        held_ = true;
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + *wait;
    while (::flock(fd, how | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockOutcome{LockState::kFailed, errno};
        if (std::chrono::steady_clock::now() >= until)
            return LockOutcome{LockState::kBusy, 0};
        std::this_thread::sleep_for(poll);
    }
    held_ = true;
    return {};
}

void FileLock::unlock()
{
    if (held_)
        ::flock(static_cast<int>(file_.native()), LOCK_UN);
    held_ = false;
}

} // namespace kd::platform
