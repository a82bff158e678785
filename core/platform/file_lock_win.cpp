#include "core/platform/file_lock.h"

#include <thread>

#include <windows.h>

namespace kd::platform {

namespace {

// The first byte stands for the whole file; it need not exist.
bool lockFirstByte(HANDLE h, DWORD flags)
{
    OVERLAPPED at{};
    return ::LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

} // namespace

LockOutcome FileLock::lock(LockMode mode, std::optional<std::chrono::milliseconds> wait,
                           std::chrono::milliseconds poll)
{
    const HANDLE h = reinterpret_cast<HANDLE>(file_.native());
    const DWORD how = mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!wait) {
        if (!lockFirstByte(h, how))
            return LockOutcome{LockState::kFailed, static_cast<int>(::GetLastError())};
        held_ = true;
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + *wait;
    while (!lockFirstByte(h, how | LOCKFILE_FAIL_IMMEDIATELY)) {
        if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING)
            return LockOutcome{LockState::kFailed, static_cast<int>(::GetLastError())};
        if (std::chrono::steady_clock::now() >= until)
            return LockOutcome{LockState::kBusy, 0};
        std::this_thread::sleep_for(poll);
    }
    held_ = true;
    return {};
}

void FileLock::unlock()
{
    if (held_) {
        OVERLAPPED at{};
        ::UnlockFileEx(reinterpret_cast<HANDLE>(file_.native()), 0, 1, 0, &at);
    }
    held_ = false;
}

} // namespace kd::platform
