/*
 * Carries out the file operations with POSIX calls on the descriptor a File holds. Opening wraps
 * what open() returned in a File, and the other operations borrow that descriptor through fd()
 * without taking it over. Status results are 0 or errno, while sizes, modes and offsets each have
 * a fallback value. Reads name their own offset and leave the file position alone; writes go to
 * the current position, or to the end of a file opened to append.
 */
#include "core/platform/file.h"
#include "core/platform/file_os.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::platform {

int File::close()
{
    if (native_ == kNoFile)
        return 0;
    // native_ is emptied before the close, so a second close() returns 0 and cannot hit a number
    // the system has since given to another file.
    const int fd = static_cast<int>(std::exchange(native_, kNoFile));
    // The descriptor is gone whatever close says; EINTR is no failure.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

namespace {

int fd(const File& f) { return static_cast<int>(f.native()); }

} // namespace

File openFile(const std::filesystem::path& p, const OpenHow& how)
{
    int flags = O_CLOEXEC;
    switch (how.access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
    case Access::kAppend: flags |= O_WRONLY | O_APPEND; break;
    case Access::kReadAppend: flags |= O_RDWR | O_APPEND; break;
    }
    if (how.create)
        flags |= O_CREAT;
    // O_NONBLOCK: a FIFO would wait for its other end; it changes nothing
    // for a regular file.
    if (!how.followLinks)
        flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    else if (how.neverWait)
        flags |= O_NONBLOCK | O_NOCTTY;
    // The mode counts only when open() creates the file, and the umask takes bits away: 0666 under
    // umask 022 gives 0644.
    return File(::open(p.c_str(), flags, static_cast<mode_t>(how.mode)));
}

File openFolder(const std::filesystem::path& p)
{
    return File(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// With openFile's O_NOFOLLOW, open() gives ELOOP when the last part of the path is a link; a loop
// of links on the way gives the same error.
bool isLink(int error) { return error == ELOOP; }

// A FIFO without a reader refuses a writer (ENXIO); a folder refuses one (EISDIR).
bool isNotRegularError(int error) { return error == ENXIO || error == EISDIR; }

Trust checkTrust(const File& f, const std::filesystem::path& folder)
{
    struct stat info {};
    if (::fstat(fd(f), &info) != 0)
        return Trust::kUnknown;
    if (!S_ISREG(info.st_mode))
        return Trust::kNotRegular;
    // Another user's file passes only when its group is also the folder's group; an empty `folder`
    // means the current directory.
    if (info.st_uid != ::geteuid()) {
        struct stat held {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &held) != 0 || held.st_gid != info.st_gid)
            return Trust::kForeignOwner;
    }
    if (info.st_mode & S_IWOTH)
        return Trust::kOthersMayWrite;
    return Trust::kTrusted;
}

std::optional<std::uint64_t> fileSize(const File& f)
{
    struct stat info {};
    if (::fstat(fd(f), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t regularFileSize(const std::filesystem::path& p)
{
    struct stat info {};
    // lstat looks at a link itself, so a link gives 0, just as a missing or an empty file does.
    if (::lstat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<unsigned> regularFileMode(const std::filesystem::path& p)
{
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644
    // becomes 0644.
    return static_cast<unsigned>(info.st_mode & 07777);
}

int setFileMode(const File& f, unsigned mode)
{
    return ::fchmod(fd(f), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

namespace os {

int regularAndSize(const File& f, bool& regular, std::uint64_t& size)
{
    struct stat info {};
    if (::fstat(fd(f), &info) != 0)
        return errno;
    regular = S_ISREG(info.st_mode);
    size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return 0;
}

} // namespace os

std::uint64_t nextData(const File& f, std::uint64_t at)
{
    const off_t data = ::lseek(fd(f), static_cast<off_t>(at), SEEK_DATA);
    if (data >= 0)
        return std::max(at, static_cast<std::uint64_t>(data));
    // ENXIO: nothing but a hole (or nothing) from `at` to the end.
    struct stat info {};
    // With `at` 100 in a file of 40 bytes, max keeps 100, so the result does not fall back before
    // `at`.
    if (errno == ENXIO && ::fstat(fd(f), &info) == 0)
        return std::max(at, static_cast<std::uint64_t>(info.st_size));
    // After another failure `at` itself is reported, as if data began there.
    return at;
}

long long readAt(const File& f, void* data, std::size_t size, std::uint64_t at)
{
    ssize_t n = 0;
    do {
        n = ::pread(fd(f), data, size, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    // Fewer bytes than asked for is a normal result, and -1 leaves the cause in errno.
    return n;
}

long long writeOnce(const File& f, const void* data, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::write(fd(f), data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// O_APPEND: the kernel places the whole buffer at the end in one step.
bool appendIsWhole() { return true; }

int renameFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // An existing file at `to` is replaced in one step; a move to another file system fails with
    // EXDEV.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeFile(const std::filesystem::path& p) { return ::unlink(p.c_str()) == 0 ? 0 : errno; }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// Signal 0 delivers nothing and only checks that the process exists. Pid 0 is ruled out first,
// since kill() would take it for the caller's own process group.
bool processRunning(unsigned long pid)
{
    // EPERM: it runs, as someone we may not signal.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace kd::platform
