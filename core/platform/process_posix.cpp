// Child processes on POSIX: posix_spawn, the child's end seen on a process
// descriptor where Linux has one, collected with waitpid.

#include "core/platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kd::platform {

using Clock = std::chrono::steady_clock;

namespace {

// Without a process descriptor a wait looks at the child this often.
constexpr int kPollMs = 20;

// Milliseconds from now to `until` for poll(), rounded up, at least 0.
int msUntil(Clock::time_point until)
{
    // 1.2 ms left gives 2. Rounding down would turn the last fraction of a millisecond into 0 and
    // make waitUntil() spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

// Readable when the process ends, whoever else holds its descriptors; -1
// where the kernel has none.
int processDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    // A kernel without the call gives -1, which sends waitUntil() to its timed polling.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

std::string signalName(int sig)
{
    // The name comes without its prefix, "SEGV" for 11, or null for an unknown signal, which
    // leaves just the number.
    const char* name = ::sigabbrev_np(sig);
    return "信号 " + std::to_string(sig) + (name ? std::string(" SIG") + name : std::string());
}

} // namespace

// What a Process owns of its child. `pid` is above 0 only until the end is collected, and it is
// not signalled after that, because the system may give the number to another process. `status`
// stays empty when the end went unseen.
struct Process::State {
    pid_t pid = -1;  // -1 once collected
    int pidfd = -1;
    std::optional<int> status;

    // Collects the end if it came (or waits for it, `block`).
    bool reap(bool block)
    {
        if (pid <= 0)
            return true;
        int gotStatus = 0;
        pid_t got = -1;
        do {
            got = ::waitpid(pid, &gotStatus, block ? 0 : WNOHANG);
        } while (got < 0 && errno == EINTR);
        // 0 comes only with WNOHANG, for a child that still runs.
        if (got == 0)
            return false;
        if (got == pid)
            status = gotStatus;
        pid = -1;  // collected, or not ours to wait for any more (ECHILD)
        return true;
    }

    ~State()
    {
        // SIGKILL cannot be caught, so the blocking reap that follows comes to an end and leaves
        // no zombie.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            reap(true);
        }
        if (pidfd >= 0)
            ::close(pidfd);
    }
};

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

Result<Process> Process::start(const ProcessStart& how)
{
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (how.environment) {
        env = *how.environment;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    const std::string program = how.program.native();
    std::vector<std::string> args{program};
    args.insert(args.end(), how.arguments.begin(), how.arguments.end());
    // The pointers are taken once `args` is complete, since growth could move the strings; both
    // vectors must outlive the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open across exec even where the source descriptor is
    // close-on-exec.
    if (how.input != kNoHandle)
        posix_spawn_file_actions_adddup2(&actions, static_cast<int>(how.input), 0);
    if (how.output != kNoHandle)
        posix_spawn_file_actions_adddup2(&actions, static_cast<int>(how.output), 1);
    if (how.error != kNoHandle)
        posix_spawn_file_actions_adddup2(&actions, static_cast<int>(how.error), 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), how.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly and not through errno.
    if (spawned != 0)
        return Error{spawned == ENOEXEC ? kNotExecutable : kCannotStart, std::strerror(spawned)};
    auto state = std::make_unique<State>();
    state->pid = pid;
    // An ended child keeps its pid until it is collected, so this works even if it has already
    // finished.
    state->pidfd = processDescriptor(pid);
    return Process(std::move(state));
}

bool Process::ended()
{
    return state_->reap(false);
}

bool Process::waitUntil(Clock::time_point deadline)
{
    for (;;) {
        // Looking at the child before the clock lets a deadline already past still report an end
        // that has come.
        if (state_->reap(false))
            return true;
        if (Clock::now() >= deadline)
            return false;
        // The result of poll is not needed: after an end, a timeout or a signal the loop asks
        // reap() again.
        pollfd end{state_->pidfd, POLLIN, 0};
        if (state_->pidfd >= 0)
            ::poll(&end, 1, msUntil(deadline));
        else
            ::poll(nullptr, 0, std::min(msUntil(deadline), kPollMs));
    }
}

void Process::kill()
{
    if (state_->pid > 0) {
        ::kill(state_->pid, SIGKILL);
        state_->reap(true);
    }
}

std::optional<std::string> Process::endText() const
{
    // This is the raw waitpid value, so the W macros must tell a signal from an exit before they
    // unpack it.
    const std::optional<int>& status = state_->status;
    if (status && WIFSIGNALED(*status))
        return signalName(WTERMSIG(*status));
    if (status && WIFEXITED(*status))
        return "退出码 " + std::to_string(WEXITSTATUS(*status));
    return std::nullopt;
}

std::optional<int> Process::exitCode() const
{
    const std::optional<int>& status = state_->status;
    if (status && WIFEXITED(*status))
        return WEXITSTATUS(*status);
    return std::nullopt;
}

NativeHandle Process::endHandle() const
{
    // The descriptor stays State's to close, so it is good only as long as that state lives.
    return state_->pidfd >= 0 ? state_->pidfd : kNoHandle;
}

namespace {

// Shared by the handler, which writes, and takeEndRequest(), which reads; -1 until endRequests()
// makes the pipe.
int endPipe[2] = {-1, -1};

void onEndRequest(int signal)
{
    const auto byte = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here; a full pipe loses nothing that matters.
    const int saved = errno;
    (void)!::write(endPipe[1], &byte, 1);
    // The handler may run between a failed call and the check of its errno, so the old value is
    // put back.
    errno = saved;
}

} // namespace

NativeHandle endRequests()
{
    // A repeated call returns the same descriptor and installs nothing again.
    if (endPipe[0] >= 0)
        return endPipe[0];
    // The pipe comes before the handlers, which write to it. O_NONBLOCK keeps a handler from
    // hanging on a full pipe and takeEndRequest() from waiting on an empty one.
    if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return kNoHandle;
    struct sigaction action {};
    action.sa_handler = &onEndRequest;
    sigemptyset(&action.sa_mask);
    // Interrupted calls such as a blocking read resume by themselves; poll still returns EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return endPipe[0];
}

int takeEndRequest()
{
    unsigned char byte = 0;
    // 0 means that no request was waiting, as no signal has that number; SIGTERM arrives as 15.
    return ::read(endPipe[0], &byte, 1) == 1 ? byte : 0;
}

} // namespace kd::platform
