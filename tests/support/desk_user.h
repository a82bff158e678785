#pragma once
// Runs a piece of a test as an ordinary desk user. Tests of file permissions
// mean nothing as root, who ignores file modes, and CI runs as root: there the
// piece runs in a forked child that has dropped to "nobody" first. Files it
// must reach need modes that let others in.

#include <csignal>
#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kd::test {

// Runs `piece` in a forked child and returns what it returned, or a text
// starting with "child:" when the child could not run it. `alarmSeconds`
// (0: none) ends a child that is still busy then, and the result is "hung",
// so a piece that would block fails its test instead of holding up the
// suite. With `withStderr` what the piece writes on standard error comes
// first in the result.
struct InChild {
    unsigned alarmSeconds = 0;
    bool withStderr = false;
    bool asDeskUser = false;  // drop to "nobody" first
};

inline std::string inChild(const std::function<std::string()>& piece, InChild how = {})
{
    int out[2];
    if (::pipe(out) != 0)
        return "child: no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "child: no fork";
    if (pid == 0) {
        ::close(out[0]);
        if (how.withStderr)
            ::dup2(out[1], STDERR_FILENO);
        if (how.alarmSeconds != 0)
            ::alarm(how.alarmSeconds);
        constexpr uid_t kNobody = 65534;
        const bool dropped =
            !how.asDeskUser || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
        const std::string result = dropped ? piece() : std::string("child: cannot drop privileges");
        const ssize_t n = ::write(out[1], result.data(), result.size());
        ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (how.alarmSeconds != 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "hung";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child: failed: " + result;
}

// Returns what `piece` returned, or a text starting with "child:" when the
// child could not run it.
inline std::string asDeskUser(const std::function<std::string()>& piece)
{
    if (::geteuid() != 0)
        return piece();
    return inChild(piece, InChild{.asDeskUser = true});
}

} // namespace kd::test
