/*
 * Maps the lock calls onto LockFileEx and UnlockFileEx over one fixed range, offset 0 and length
 * 1, so that each lock and unlock names the same region.
 */
#include "core/platform/file_lock_os.h"

#include <windows.h>

namespace kd::platform::os {

namespace {

HANDLE handle(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }

} // namespace

// The first byte stands for the whole file; it need not exist.
int lockFile(const File& file, LockMode mode, bool block)
{
    const DWORD how = (mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)
                      | (block ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    // The zeroed OVERLAPPED puts the range's start at offset 0; unlockFile has to give the same
    // start and length.
    OVERLAPPED at{};
    return ::LockFileEx(handle(file), how, 0, 1, 0, &at) ? 0 : static_cast<int>(::GetLastError());
}

bool lockBusy(int error)
{
    return static_cast<DWORD>(error) == ERROR_LOCK_VIOLATION || static_cast<DWORD>(error) == ERROR_IO_PENDING;
}

void unlockFile(const File& file)
{
    OVERLAPPED at{};
    ::UnlockFileEx(handle(file), 0, 1, 0, &at);
}

} // namespace kd::platform::os
