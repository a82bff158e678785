#pragma once
// The system calls through which the reports folder is changed. The queue
// takes them as a value so that a test can make one of them fail the way a
// full or read-only disk does (ENOSPC, EACCES) without needing such a disk.

#include <functional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

namespace kd::pms {

struct FileCalls {
    std::function<ssize_t(int fd, const void* data, size_t size)> write = ::write;
    std::function<int(int fd)> fsync = ::fsync;
    // Within one folder, given by its descriptor.
    std::function<int(int folder, const char* from, const char* to)> rename =
        [](int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); };
    std::function<int(int folder, const char* name)> unlink =
        [](int folder, const char* name) { return ::unlinkat(folder, name, 0); };
};

} // namespace kd::pms
