#pragma once
// The few system calls that replace hotel.ini, in one table, so that a test
// can make a chosen one fail the way a full disk does (ENOSPC part-way
// through a write, a temporary file that cannot be made) without filling a
// real disk.

#include "core/platform/atomic_replace.h"

#include <sys/types.h>

namespace kd::profile {

struct FileCalls {
    // The temporary file made, written, flushed and renamed; the rewrite in
    // place writes and flushes through the same calls.
    platform::ReplaceCalls replace;
    int (*reserve)(int fd, off_t length);  // room for `length` bytes from the start: 0 or an error number
    int (*truncate)(int fd, off_t length);  // ftruncate
};

// The system's own calls.
FileCalls systemFileCalls();
// The calls in use: the system's unless a test put others in.
const FileCalls& fileCalls();
// Puts `calls` in use and returns the ones they replace (tests only).
FileCalls useFileCalls(const FileCalls& calls);

} // namespace kd::profile
