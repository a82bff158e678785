// The encoder host on POSIX: it ends with the module (the parent-death
// signal) and keeps its channel above the descriptors a library writes to.

#include "host/host_os.h"

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace kd::enc::host {

namespace {

// The channel moves off standard input (and output) to high descriptors no
// child of the library inherits, above those a library takes for its own files or writes a
// log line to by habit (3, 4, ...). Standard input and descriptor 3 become
// /dev/null and standard output goes where standard error goes, so a library
// that reads, prints or writes to descriptor 3 cannot break a frame. Whatever
// else the module let through is closed.
channel::Ends takeChannel(ChannelOn on)
{
    rlimit files{};
    int low = 100;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        && files.rlim_cur <= static_cast<rlim_t>(low))
        low = static_cast<int>(files.rlim_cur) - 2;
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, low);
    const int out = on == ChannelOn::Input ? in : ::fcntl(1, F_DUPFD_CLOEXEC, low + 1);
    if (in < 4 || out < 4)
        return {};
    const unsigned first = static_cast<unsigned>(std::min(in, out));
    const unsigned last = static_cast<unsigned>(std::max(in, out));
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3u, first - 1, 0u);
    if (last > first + 1)
        ::syscall(SYS_close_range, first + 1, last - 1, 0u);
    ::syscall(SYS_close_range, last + 1, ~0u, 0u);
#endif
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        return {};
    for (const int fd : {1, 2})
        if (::fcntl(fd, F_GETFD) < 0)
            ::dup2(devNull, fd);
    ::dup2(devNull, 0);
    ::dup2(2, 1);
    if (devNull != 3) {
        ::dup2(devNull, 3);
        ::close(devNull);
    }
    return {in, out};
}

} // namespace

channel::Ends prepare(ChannelOn on)
{
#ifdef __linux__
    // Ends with the module even if the module is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    return takeChannel(on);
}

void allowDependenciesFrom(const std::filesystem::path&)
{
    // The system loader looks beside the library by its own rules already.
}

} // namespace kd::enc::host
