/*
 * Takes and releases a FileLock through the os:: calls, either with one blocking call or by
 * polling non-blocking ones up to a deadline, and keeps held_ in step so that unlock() releases
 * only what lock() took.
 */
#include "core/platform/file_lock.h"

#include "core/platform/file_lock_os.h"

#include <thread>

namespace kd::platform {

LockOutcome FileLock::lock(LockMode mode, std::optional<std::chrono::milliseconds> wait,
                           std::chrono::milliseconds poll)
{
    if (!wait) {
        if (const int error = os::lockFile(file_, mode, true); error != 0)
            return LockOutcome{LockState::kFailed, error};
        held_ = true;
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + *wait;
    // The lock is tried before the deadline is checked, so a wait of 0 ms still gets one attempt.
    for (int error = 0; (error = os::lockFile(file_, mode, false)) != 0;) {
        if (!os::lockBusy(error))
            return LockOutcome{LockState::kFailed, error};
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
        os::unlockFile(file_);
    held_ = false;
}

} // namespace kd::platform
