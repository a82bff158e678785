#pragma once
// Runs a piece of a test as an ordinary desk user. Tests of file permissions
// mean nothing as root, who ignores file modes, and CI runs as root: there the
// piece runs in a forked child that has dropped to "nobody" first. Files it
// must reach need modes that let others in.

#include <functional>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kd::test {

// Returns what `piece` returned, or a text starting with "child:" when the
// child could not run it.
inline std::string asDeskUser(const std::function<std::string()>& piece)
{
    if (::geteuid() != 0)
        return piece();
    int out[2];
    if (::pipe(out) != 0)
        return "child: no pipe";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "child: no fork";
    if (pid == 0) {
        ::close(out[0]);
        constexpr uid_t kNobody = 65534;
        const std::string result = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
            ? piece()
            : std::string("child: cannot drop privileges");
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child: failed: " + result;
}

} // namespace kd::test
