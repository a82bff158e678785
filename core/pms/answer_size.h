#pragma once
// How a PMS answer over the size limit is named. An answer that announced its
// size is refused by it before it is read; one sent in pieces tells its size
// only at its end, so all that is known is what had come when it was cut, and
// perhaps not even that (libcurl may cut it before handing any of it over).
// An answer that announces two sizes is refused too.

#include <QString>
#include <QtGlobal>

namespace kd::pms {

inline QString oversizedAnswer(const QString& host, qint64 announced, qint64 received, qint64 limit)
{
    QString size;
    if (announced > 0)
        size = QStringLiteral("%1 字节，").arg(announced);
    else if (received > limit)
        size = QStringLiteral("未声明大小，已收到 %1 字节，").arg(received);
    else
        size = QStringLiteral("未声明大小，");
    return QStringLiteral("PMS 主机 %1 的应答过大（%2超过 %3 字节的上限），未被采用。")
        .arg(host, size, QString::number(limit));
}

// An answer whose Content-Length headers disagree: which body is the
// answer cannot be told, so none of it is taken.
inline QString conflictingLength(const QString& host, qint64 first, qint64 second)
{
    return QStringLiteral("PMS 主机 %1 的应答长度自相矛盾（Content-Length 既是 %2 又是 %3），未被采用。")
        .arg(host, QString::number(first), QString::number(second));
}

} // namespace kd::pms
