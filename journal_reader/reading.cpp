#include "journal_reader/reading.h"

#include "core/journal/fields.h"
#include "core/journal/journal.h"

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::journal {

namespace {

bool matches(const QJsonObject& entry, const char* key, const QString& wanted)
{
    return wanted.isEmpty() || entry.value(QLatin1String(key)).toString().trimmed() == wanted;
}

// Why a journal file was not read, for the administrator.
QString refusal(const kd::Error& error)
{
    switch (error.code) {
    case kLink: return QStringLiteral("a symbolic link, not followed");
    case kNotRegular: return QStringLiteral("not a regular file");
    case kForeignOwner: return QStringLiteral("owned by another user and not by the folder's group");
    case kOthersMayWrite: return QStringLiteral("anyone may write it");
    case kNoAccess: return QStringLiteral("permission denied");
    default: return QString::fromStdString(error.message);
    }
}

} // namespace

bool Filter::keeps(const QJsonObject& entry) const
{
    if (!matches(entry, kRoomKey, room) || !matches(entry, kDoorKey, door))
        return false;
    const QString date = entry.value(QLatin1String(kTimeKey)).toString().left(10);
    return (from.isEmpty() || date >= from) && (to.isEmpty() || date <= to);
}

bool isDate(const QString& text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

QString cell(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(value.toInteger());
    QString text = value.toString();
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

QString shortTime(QString time)
{
    if (time.size() > 19 && time.at(10) == QLatin1Char('T') && time.at(19) == QLatin1Char('.')) {
        qsizetype end = 20;
        while (end < time.size() && time.at(end).isDigit())
            ++end;
        time.remove(19, end - 19);
    }
    if (time.size() > 10 && time.at(10) == QLatin1Char('T'))
        time[10] = QLatin1Char(' ');
    return time;
}

QStringList journalFiles(const QDir& folder)
{
    QMap<int, QString> rotated;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        if (const std::optional<int> n = rotatedNumber(name.toStdString()))
            rotated.insert(*n, folder.filePath(name));
    }
    QStringList files;
    for (auto it = rotated.constEnd(); it != rotated.constBegin();)
        files.append(*--it);
    const QString current = folder.filePath(QString::fromUtf8(kFileName));
    if (struct stat info {}; ::lstat(QFile::encodeName(current).constData(), &info) == 0)
        files.append(current);
    return files;
}

ReadSummary readJournal(const QDir& folder, const Filter& filter, const std::function<void(const QJsonObject&)>& take)
{
    ReadSummary summary;
    const QStringList files = journalFiles(folder);
    summary.found = !files.isEmpty();
    for (const QString& name : files) {
        // Opened as the journal opens it, so a FIFO planted under a journal
        // name cannot hold the reader, nor a link show another file's lines.
        const kd::Result<int> opened = openFile(QFile::encodeName(name).toStdString(), O_RDONLY);
        if (!opened) {
            summary.refused.append({name, refusal(opened.error())});
            continue;
        }
        QFile file;
        if (!file.open(*opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            summary.refused.append({name, file.errorString()});
            ::close(*opened);
            continue;
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                ++summary.unread;
                continue;
            }
            if (filter.keeps(document.object()))
                take(document.object());
        }
    }
    return summary;
}

} // namespace kd::journal
