// The desk's files on POSIX: open/read/write, fsync and rename, flock.

#include "sim/desk/desk_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::sim::store {

namespace {

std::string errnoText(const char* what, const std::filesystem::path& p)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

} // namespace

std::filesystem::path deskDirectory()
{
    if (const char* dir = std::getenv("CARD_SIM_DIR"); dir && *dir)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "keydesk-sim";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "keydesk-sim";
    return {};
}

std::string pathText(const std::filesystem::path& p)
{
    return p.string();
}

bool readWhole(const std::filesystem::path& p, std::string& out, std::string* error)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            out.clear();
            return true;
        }
        if (error)
            *error = errnoText("cannot open", p);
        return false;
    }
    out.clear();
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoText("cannot read", p);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeAtomically(const std::filesystem::path& p, const std::string& text, std::string* error)
{
    // Only the lock holder writes, so one temporary name is enough; a file
    // left by a crash is simply overwritten.
    const auto tmp = std::filesystem::path(p.string() + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = errnoText("cannot create", tmp);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoText("cannot write", tmp);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename so a crash leaves the old or the new desk,
    // never an empty one.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        if (error)
            *error = errnoText("cannot write", tmp);
        return false;
    }
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        if (error)
            *error = errnoText("cannot replace", p);
        return false;
    }
    return true;
}

DeskLock::DeskLock(const std::filesystem::path& dir)
{
    const auto p = dir / "desk.lock";
    fd_ = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = errnoText("cannot open", p);
        return;
    }
    int r;
    do {
        r = ::flock(fd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        error_ = errnoText("cannot lock", p);
        ::close(fd_);
        fd_ = -1;
    }
}

DeskLock::~DeskLock()
{
    if (fd_ >= 0)
        ::close(fd_);   // closing releases the lock
}

bool DeskLock::held() const
{
    return fd_ >= 0;
}

} // namespace kd::sim::store
