/*
 * Resolves the two database passwords from the environment, a password file or the value the
 * settings carry. databasePassword picks the source and passes a file's path to readOwnerOnlyFile,
 * which opens it once and lets readOpenFile check and read that one descriptor. Each failure on
 * the file path goes through refused, so a caller sees one error code whatever went wrong. Nothing
 * is cached: every call looks at its source again.
 */
#include "core/db/secrets.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::db {

namespace {

constexpr qsizetype kMaxPasswordFile = 4096;

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

kd::Error refused(const QString& message)
{
    return kd::Error{kPasswordRefused, message.toStdString()};
}

kd::Result<QByteArray> readOpenFile(int fd, const QString& path)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return refused(QString::fromUtf8("无法读取密码文件 %1：%2").arg(path, systemError(errno)));
    if (!S_ISREG(st.st_mode))
        return refused(QString::fromUtf8("密码文件 %1 不是普通文件，已拒绝使用。").arg(path));
    // Either read bit is enough to refuse: mode 0640 fails here, 0600 and 0400 pass.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        return refused(QString::fromUtf8("密码文件 %1 可被其他用户读取，已拒绝使用。"
                                         "请将其设为仅所有者可读（chmod 600）。")
                           .arg(path));

    QByteArray content(kMaxPasswordFile, '\0');
    qsizetype got = 0;
    // read() may give less than was asked for, so the loop runs until the buffer is full or the
    // file ends.
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, static_cast<size_t>(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(QString::fromUtf8("无法读取密码文件 %1：%2").arg(path, systemError(errno)));
        if (n == 0)
            break;
        got += n;
    }
    content.truncate(got);
    // "abc\r\ndef" becomes "abc\r" here and "abc" below. An empty file gives an empty password,
    // not an error.
    const qsizetype eol = content.indexOf('\n');
    if (eol >= 0)
        content.truncate(eol);
    if (content.endsWith('\r'))
        content.chop(1);
    return content;
}

} // namespace

kd::Result<QByteArray> readOwnerOnlyFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Checked on the open descriptor, so the file read is the file checked.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(QString::fromUtf8("无法读取密码文件 %1：%2").arg(path, systemError(errno)));
    kd::Result<QByteArray> result = readOpenFile(fd, path);
    ::close(fd);
    return result;
}

kd::Result<QByteArray> databasePassword()
{
    if (qEnvironmentVariableIsSet("HOTEL_DB_PASSWORD"))
        return qgetenv("HOTEL_DB_PASSWORD");
    const QString file = qEnvironmentVariable("HOTEL_DB_PASSWORD_FILE");
    // A file variable set to the empty text counts as not set, unlike HOTEL_DB_PASSWORD above.
    if (!file.isEmpty())
        return readOwnerOnlyFile(file);
    return QByteArray();
}

QByteArray logPassword(const QByteArray& fromSettings)
{
    if (qEnvironmentVariableIsSet("HOTEL_DB_LOG_PASSWORD"))
        return qgetenv("HOTEL_DB_LOG_PASSWORD");
    return fromSettings;
}

} // namespace kd::db
