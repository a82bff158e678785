#include "core/settings/locked_file.h"

#include "core/result/system_reason.h"
#include "core/settings/file_calls.h"
#include "core/settings/profile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::profile {

namespace {

int reserveRoom(int fd, off_t length)
{
    // Room without changing the size: if it cannot be had, the file is as
    // it was. Where the file system cannot keep room past the end, the
    // portable call (which may write zeros past the end) stands in.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    return ::posix_fallocate(fd, 0, length);
}

FileCalls& callsInUse()
{
    static FileCalls calls = systemFileCalls();
    return calls;
}

} // namespace

FileCalls systemFileCalls()
{
    return FileCalls{&::mkstemp, &::pwrite, &reserveRoom, &::ftruncate, &::fsync, &::rename};
}

const FileCalls& fileCalls() { return callsInUse(); }

FileCalls useFileCalls(const FileCalls& calls)
{
    const FileCalls replaced = callsInUse();
    callsInUse() = calls;
    return replaced;
}

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

QString reason(int error) { return QString::fromLocal8Bit(kd::systemReason(error)); }

Error failure(int code, const QString& what, const QString& path, int error)
{
    return Error{code, utf8(what.arg(path, reason(error)))};
}

Error readOnly(const QString& path)
{
    return Error{kCannotWrite, utf8(QStringLiteral("无法写入 %1：文件是只读的").arg(path))};
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0, or why not all of `bytes` could be written.
int writeAll(int fd, const QByteArray& bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = fileCalls().writeAt(fd, bytes.constData() + done,
                                              static_cast<size_t>(bytes.size() - done), at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

// Why the new text could not be written: a system error number, or
// kGroupNotKept.
constexpr int kGroupNotKept = -1;

QString whyText(int why)
{
    return why == kGroupNotKept ? QStringLiteral("无法保留文件的组和权限") : reason(why);
}

// Whether a folder that refuses the temporary file or its rename for `why`
// leaves the rewrite in place as the way to go. Only refusals of access
// (a locked-down or sticky folder, a read-only mount of the folder, a file
// mounted on its own, a group that cannot be given) do: a full disk or
// quota would make the rewrite in place break off just the same, and any
// other failure is no reason to give up the atomic rename.
bool inPlaceWillDo(int why)
{
    switch (why) {
    case kGroupNotKept:
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EXDEV: return true;
    default: return false;
    }
}

// Gives the temporary file `like`'s group and mode, and its owner when this
// writer may (root, or the owner itself). Another writer of a file shared by
// a group becomes its owner: the group and the mode are what let the desk in,
// so they must stay exactly; when they cannot, the file is not replaced.
// Returns why not, or 0.
int keepGroupAndMode(int temp, const struct stat& like)
{
    // Owner and group first: a change of either may clear set-id bits.
    if (::fchown(temp, like.st_uid, like.st_gid) != 0 && ::fchown(temp, static_cast<uid_t>(-1), like.st_gid) != 0)
        return errno == EPERM ? kGroupNotKept : errno;
    // A set-group-id bit the writer may not give is dropped without an error.
    struct stat made {};
    if (::fchmod(temp, like.st_mode & 07777) != 0 || ::fstat(temp, &made) != 0)
        return errno == EPERM ? kGroupNotKept : errno;
    if (made.st_gid != like.st_gid || (made.st_mode & 07777) != (like.st_mode & 07777))
        return kGroupNotKept;
    return 0;
}

} // namespace

Result<LockedFile> LockedFile::open(const QString& file, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int why = errno;
            struct stat existing {};
            if (why == EACCES && ::stat(QFile::encodeName(file).constData(), &existing) == 0
                && (existing.st_mode & 0222) == 0)
                return readOnly(QFileInfo(file).canonicalFilePath());
            return failure(kCannotOpen, QStringLiteral("无法打开 %1 写入：%2"), QFileInfo(file).absoluteFilePath(),
                           why);
        }
        // Links resolved, so the temporary file goes beside the real file and
        // the link itself is never replaced.
        LockedFile locked(QFileInfo(file).canonicalFilePath(), fd);
        if (locked.path_.isEmpty())
            locked.path_ = QFileInfo(file).absoluteFilePath();

        // Short, even polls: a writer holds the lock for about a millisecond,
        // and a doubling back-off would let a waiter sleep through many free
        // moments while others keep taking the lock.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return failure(kLocked, QStringLiteral("无法锁定 %1：%2"), locked.path_, errno);
            if (Clock::now() >= deadline)
                return Error{kLocked, utf8(QStringLiteral("%1 被另一程序占用超过 %2 秒，未能写入。")
                                               .arg(locked.path_)
                                               .arg(timeoutMs / 1000))};
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        // Another writer may have renamed a new file over the one we
        // waited on: its lock guards nothing any more.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(locked.path_).constData(), &named) == 0
            && sameFile(held, named))
            return locked;
        if (Clock::now() >= deadline)
            return Error{kLocked, utf8(QStringLiteral("%1 被另一程序反复替换，未能写入。").arg(locked.path_))};
    }
}

LockedFile::LockedFile(LockedFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

LockedFile::~LockedFile()
{
    if (fd_ >= 0)
        ::close(fd_);  // also releases the lock
}

Result<QByteArray> LockedFile::readAll() const
{
    QByteArray data;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(kCannotRead, QStringLiteral("无法读取 %1：%2"), path_, errno);
        if (n == 0)
            return data;
        data.append(buffer, n);
        at += n;
    }
}

Status LockedFile::replace(const QByteArray& contents)
{
    struct stat current {};
    if (::fstat(fd_, &current) != 0)
        return failure(kCannotWrite, QStringLiteral("无法写入 %1：%2"), path_, errno);
    // Windows refuses to write a read-only profile file; so do we, also
    // for root, who could otherwise replace it.
    if ((current.st_mode & 0222) == 0)
        return readOnly(path_);
    // A rename would split a hard-linked file from its other names.
    if (current.st_nlink > 1)
        return rewriteInPlace(contents, current.st_size, {});

    const FileCalls& sys = fileCalls();
    const QFileInfo info(path_);
    QByteArray tempName = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.')
                                            + info.fileName() + QStringLiteral(".XXXXXX"));
    const int temp = sys.makeTemp(tempName.data());
    if (temp < 0) {
        const int why = errno;
        return inPlaceWillDo(why) ? rewriteInPlace(contents, current.st_size, whyText(why)) : untouched(why);
    }
    ::fcntl(temp, F_SETFD, FD_CLOEXEC);

    int why = keepGroupAndMode(temp, current);
    if (why == 0)
        why = writeAll(temp, contents, 0);
    if (why == 0 && sys.sync(temp) != 0)
        why = errno;
    // What was flushed is what the file holds, before it stands for hotel.ini.
    struct stat written {};
    if (why == 0 && ::fstat(temp, &written) != 0)
        why = errno;
    if (why == 0 && written.st_size != static_cast<off_t>(contents.size()))
        why = EIO;
    // A network file system may say only now that the text did not fit.
    if (::close(temp) != 0 && why == 0)
        why = errno;
    const bool made = why == 0;
    if (made && sys.rename(tempName.constData(), QFile::encodeName(path_).constData()) == 0)
        return {};
    if (made)
        why = errno;
    ::unlink(tempName.constData());
    // Only a refused group or mode (while making the temporary file) or a
    // refused rename sends the text in place: a temporary file that could
    // not be written tells nothing about the folder.
    if (inPlaceWillDo(why) && (made || why == kGroupNotKept))
        return rewriteInPlace(contents, current.st_size, whyText(why));
    return untouched(why);
}

Status LockedFile::untouched(int why) const
{
    return Error{kCannotWrite, utf8(QStringLiteral("无法写入 %1：%2；文件保持原样").arg(path_, whyText(why)))};
}

Status LockedFile::rewriteInPlace(const QByteArray& contents, off_t oldSize, const QString& whyNotReplaced)
{
    // Not atomic: the new text is written over the old one and the rest cut
    // off, under the same lock, so other writers still never interleave. The
    // room comes first, so that a full disk refuses the write before a byte
    // of the old text is gone instead of breaking it off part-way.
    const FileCalls& sys = fileCalls();
    const auto refused = [&](int why, bool oldTextKept) -> Status {
        QString message = QStringLiteral("无法写入 %1：%2").arg(path_, reason(why));
        if (oldTextKept)
            message += QStringLiteral("；文件保持原样");
        if (!whyNotReplaced.isEmpty())
            message += QStringLiteral("（也无法以新文件替换：%1）").arg(whyNotReplaced);
        return Error{kCannotWrite, utf8(message)};
    };
    const auto size = static_cast<off_t>(contents.size());
    if (size > 0) {
        if (const int why = sys.reserve(fd_, size); why != 0) {
            // The stand-in for a file system that keeps no room past the end
            // may have made the file longer.
            if (sys.truncate(fd_, oldSize) != 0)
                return refused(why, false);
            return refused(why, true);
        }
    }
    if (const int why = writeAll(fd_, contents, 0); why != 0)
        return refused(why, false);
    if (sys.truncate(fd_, size) != 0 || sys.sync(fd_) != 0)
        return refused(errno, false);
    return {};
}

} // namespace kd::profile
