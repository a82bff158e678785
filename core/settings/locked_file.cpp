#include "core/settings/locked_file.h"

#include "core/result/system_reason.h"
#include "core/settings/file_calls.h"
#include "core/settings/profile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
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

int refusalCode(const Error& refused)
{
    switch (refused.code) {
    case platform::kFileNotRegular: return kNotRegular;
    case platform::kFileTooLarge: return kTooLarge;
    default: return kCannotRead;
    }
}

FileCalls systemFileCalls()
{
    return FileCalls{platform::systemReplaceCalls(), &reserveRoom, &::ftruncate};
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

Error notWritable(int code, const QString& path, const std::string& why)
{
    return Error{code, utf8(QStringLiteral("无法写入 %1：%2").arg(path, QString::fromStdString(why)))};
}

Error notWritable(const QString& path, const Error& refused)
{
    return notWritable(refusalCode(refused), path, refused.message);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0, or why not all of `bytes` could be written over the file from its start.
int writeAll(const platform::File& file, const QByteArray& bytes)
{
    if (::lseek(static_cast<int>(file.native()), 0, SEEK_SET) != 0)
        return errno;
    for (qsizetype done = 0; done < bytes.size();) {
        std::size_t written = 0;
        if (const int why = fileCalls().replace.write(file, bytes.constData() + done,
                                                      static_cast<std::size_t>(bytes.size() - done), written);
            why != 0)
            return why;
        if (written == 0)
            return EIO;
        done += static_cast<qsizetype>(written);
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
int keepGroupAndMode(const platform::File& file, const struct stat& like)
{
    const int temp = static_cast<int>(file.native());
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
    const std::filesystem::path named = QFile::encodeName(file).toStdString();
    for (;;) {
        // Never waits on a FIFO (or a link to one); what is no regular file,
        // or too large to be hotel.ini, is refused before the lock is asked
        // for, by what the open descriptor is.
        platform::OpenHow how{platform::Access::kReadWrite, true, 0666};
        how.neverWait = true;
        platform::File opened = platform::openFile(named, how);
        if (!opened) {
            const int why = errno;
            struct stat existing {};
            if (why == EACCES && ::stat(named.c_str(), &existing) == 0 && (existing.st_mode & 0222) == 0)
                return readOnly(QFileInfo(file).canonicalFilePath());
            if (platform::isNotRegularError(why))
                return notWritable(kNotRegular, QFileInfo(file).absoluteFilePath(), "不是普通文件");
            return failure(kCannotOpen, QStringLiteral("无法打开 %1 写入：%2"), QFileInfo(file).absoluteFilePath(),
                           why);
        }
        if (const Status checked = platform::checkSmallFile(opened, kMaxFileBytes); !checked)
            return notWritable(QFileInfo(file).absoluteFilePath(), checked.error());
        // Links resolved, so the temporary file goes beside the real file and
        // the link itself is never replaced.
        LockedFile locked(QFileInfo(file).canonicalFilePath(), std::move(opened));
        if (locked.path_.isEmpty())
            locked.path_ = QFileInfo(file).absoluteFilePath();

        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        const platform::LockOutcome held = locked.lock_.lock(platform::LockMode::kExclusive, left);
        if (held.state == platform::LockState::kFailed)
            return failure(kLocked, QStringLiteral("无法锁定 %1：%2"), locked.path_, held.error);
        if (held.state == platform::LockState::kBusy)
            return Error{kLocked, utf8(QStringLiteral("%1 被另一程序占用超过 %2 秒，未能写入。")
                                           .arg(locked.path_, QString::number(timeoutMs / 1000)))};

        // Another writer may have renamed a new file over the one we
        // waited on: its lock guards nothing any more.
        struct stat heldFile {};
        struct stat namedFile {};
        if (::fstat(locked.fd(), &heldFile) == 0
            && ::stat(QFile::encodeName(locked.path_).constData(), &namedFile) == 0 && sameFile(heldFile, namedFile))
            return locked;
        if (Clock::now() >= deadline)
            return Error{kLocked, utf8(QStringLiteral("%1 被另一程序反复替换，未能写入。").arg(locked.path_))};
    }
}

Result<QByteArray> LockedFile::readAll() const
{
    // Checked again under the lock: the file may have grown meanwhile.
    const Result<std::string> data = platform::readSmallFile(lock_.file(), kMaxFileBytes);
    if (!data)
        return Error{refusalCode(data.error()), utf8(QStringLiteral("无法读取 %1：%2").arg(
                                                    path_, QString::fromStdString(data.error().message)))};
    return QByteArray::fromStdString(*data);
}

Status LockedFile::replace(const QByteArray& contents)
{
    struct stat current {};
    if (::fstat(fd(), &current) != 0)
        return failure(kCannotWrite, QStringLiteral("无法写入 %1：%2"), path_, errno);
    // Windows refuses to write a read-only profile file; so do we, also
    // for root, who could otherwise replace it.
    if ((current.st_mode & 0222) == 0)
        return readOnly(path_);
    // A rename would split a hard-linked file from its other names.
    if (current.st_nlink > 1)
        return rewriteInPlace(contents, current.st_size, {});

    platform::ReplaceOptions options;
    options.prepare = [&current](const platform::File& temp) { return keepGroupAndMode(temp, current); };
    options.calls = fileCalls().replace;
    const platform::ReplaceOutcome replaced = platform::replaceFile(
        QFile::encodeName(path_).toStdString(), std::string_view(contents.constData(), contents.size()), options);
    const int why = replaced.error;
    switch (replaced.failed) {
    case platform::ReplaceStep::kNone: return {};
    // Only a folder that refuses the temporary file or its rename, or a
    // refused group or mode, sends the text in place: a temporary file that
    // could not be written tells nothing about the folder.
    case platform::ReplaceStep::kCreate:
    case platform::ReplaceStep::kRename:
        return inPlaceWillDo(why) ? rewriteInPlace(contents, current.st_size, whyText(why)) : untouched(why);
    case platform::ReplaceStep::kPrepare:
        return why == kGroupNotKept ? rewriteInPlace(contents, current.st_size, whyText(why)) : untouched(why);
    default: return untouched(why);
    }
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
        if (const int why = sys.reserve(fd(), size); why != 0) {
            // The stand-in for a file system that keeps no room past the end
            // may have made the file longer.
            if (sys.truncate(fd(), oldSize) != 0)
                return refused(why, false);
            return refused(why, true);
        }
    }
    if (const int why = writeAll(lock_.file(), contents); why != 0)
        return refused(why, false);
    if (sys.truncate(fd(), size) != 0)
        return refused(errno, false);
    if (const int why = sys.replace.sync(lock_.file()); why != 0)
        return refused(why, false);
    return {};
}

} // namespace kd::profile
