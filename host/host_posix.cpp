// The encoder host on POSIX: it ends with the module (the parent-death
// signal) and keeps its channel above the descriptors a library writes to.

#include "host/host_os.h"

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

// The channel moves off standard input to a high descriptor no child of the
// library inherits, above those a library takes for its own files or writes a
// log line to by habit (3, 4, ...). Standard input and descriptor 3 become
// /dev/null and standard output goes where standard error goes, so a library
// that reads, prints or writes to descriptor 3 cannot break a frame. Whatever
// else the module let through is closed.
int takeChannel()
{
    rlimit files{};
    int low = 100;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        && files.rlim_cur <= static_cast<rlim_t>(low))
        low = static_cast<int>(files.rlim_cur) - 1;
    const int channel = ::fcntl(0, F_DUPFD_CLOEXEC, low);
    if (channel < 4)
        return -1;
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3u, static_cast<unsigned>(channel - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(channel + 1), ~0u, 0u);
#endif
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0)
        return -1;
    for (const int fd : {1, 2})
        if (::fcntl(fd, F_GETFD) < 0)
            ::dup2(devNull, fd);
    ::dup2(devNull, 0);
    ::dup2(2, 1);
    if (devNull != 3) {
        ::dup2(devNull, 3);
        ::close(devNull);
    }
    return channel;
}

} // namespace

channel::Handle prepare()
{
#ifdef __linux__
    // Ends with the module even if the module is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    const int channel = takeChannel();
    return channel < 0 ? channel::kNone : channel;
}

void allowDependenciesFrom(const std::filesystem::path&)
{
    // The system loader looks beside the library by its own rules already.
}

} // namespace kd::enc::host
