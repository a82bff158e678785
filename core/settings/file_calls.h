#pragma once
// The few system calls that replace hotel.ini, in one table, so that a test
// can make a chosen one fail the way a full disk does (ENOSPC part-way
// through a write, a temporary file that cannot be made) without filling a
// real disk.

#include <sys/types.h>

namespace kd::profile {

struct FileCalls {
    int (*makeTemp)(char* pattern);                                         // mkstemp
    ssize_t (*writeAt)(int fd, const void* data, size_t size, off_t at);   // pwrite
    int (*reserve)(int fd, off_t length);  // room for `length` bytes from the start: 0 or an error number
    int (*truncate)(int fd, off_t length);                                  // ftruncate
    int (*sync)(int fd);                                                    // fsync
    int (*rename)(const char* from, const char* to);
};

// The system's own calls.
FileCalls systemFileCalls();
// The calls in use: the system's unless a test put others in.
const FileCalls& fileCalls();
// Puts `calls` in use and returns the ones they replace (tests only).
FileCalls useFileCalls(const FileCalls& calls);

} // namespace kd::profile
