#pragma once
// A settings file held under an exclusive advisory lock for one
// read-modify-write. The lock is on the file itself, so nothing new has to
// be created in its folder; a symbolic link is followed to the file it names,
// so every writer of a shared file takes the same lock.

#include "core/platform/file_lock.h"
#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace kd::profile {

// The profile's error code for a refusal of the platform's small-file calls.
int refusalCode(const Error& refused);

class LockedFile {
public:
    // Opens (creating when missing) and locks `file`, waiting up to
    // `timeoutMs` for another writer. When the file was replaced while this
    // one waited, the new file is opened and locked instead.
    static Result<LockedFile> open(const QString& file, int timeoutMs);

    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) = delete;
    LockedFile(const LockedFile&) = delete;

    Result<QByteArray> readAll() const;
    // Replaces the contents: a temporary file beside it, with the same group
    // and mode, renamed over it; or, when the folder refuses the temporary
    // file or its rename for lack of access, the file has hard links, or its
    // group or mode cannot be given to a new file, a rewrite in place that
    // first reserves the room it needs. A full disk is never a reason for the
    // rewrite in place: the write fails and the file stays as it was.
    Status replace(const QByteArray& contents);

    const QString& path() const { return path_; }

private:
    LockedFile(QString path, platform::File file) : path_(std::move(path)), lock_(std::move(file)) {}
    int fd() const { return static_cast<int>(lock_.file().native()); }
    Status rewriteInPlace(const QByteArray& contents, off_t oldSize, const QString& whyNotReplaced);
    // A failed write that left the file as it was.
    Status untouched(int why) const;

    QString path_;  // the file itself, links resolved
    platform::FileLock lock_;  // the file itself, held open and locked
};

} // namespace kd::profile
