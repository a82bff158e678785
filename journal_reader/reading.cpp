#include "journal_reader/reading.h"

#include "core/journal/fields.h"
#include "core/journal/journal.h"

#include "core/platform/file.h"
#include "core/platform/system_error.h"

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QMap>

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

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

// One line as read: blank lines are skipped, a line that is not a JSON
// object is counted.
void takeLine(const QByteArray& text, ReadSummary& summary, const Filter& filter,
              const std::function<void(const QJsonObject&)>& take)
{
    const QByteArray line = text.trimmed();
    if (line.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        ++summary.unread;
        return;
    }
    if (filter.keeps(document.object()))
        take(document.object());
}

// Every line of `file`, in pieces of a fixed size: a line longer than
// kMaxLineBytes is counted as unread and passed over without being kept, so
// a planted file of one endless line costs no more memory than a short one.
// Gives why the file could not be read to its end, or nothing.
std::optional<QString> readLines(const platform::File& file, ReadSummary& summary, const Filter& filter,
                                 const std::function<void(const QJsonObject&)>& take)
{
    QByteArray line;
    bool overlong = false;
    std::vector<char> buffer(kMaxLineBytes);
    for (std::uint64_t at = 0;;) {
        const long long n = platform::readAt(file, buffer.data(), buffer.size(), at);
        if (n < 0)
            return QString::fromStdString(platform::reasonText(platform::lastError()));
        if (n == 0)
            break;
        at += static_cast<std::uint64_t>(n);
        const char* piece = buffer.data();
        const char* const end = piece + n;
        while (piece < end) {
            const auto* lf = static_cast<const char*>(std::memchr(piece, '\n', static_cast<std::size_t>(end - piece)));
            const char* const stop = lf ? lf : end;
            if (!overlong && line.size() + (stop - piece) > kMaxLineBytes) {
                overlong = true;
                line = QByteArray();
            }
            if (!overlong)
                line.append(piece, stop - piece);
            if (!lf)
                break;
            if (overlong)
                ++summary.unread;
            else
                takeLine(line, summary, filter, take);
            line.clear();
            overlong = false;
            piece = lf + 1;
        }
        // A line already too long goes on over a hole of a sparse file
        // without reading its zeros.
        if (overlong)
            at = platform::nextData(file, at);
    }
    // A last line without its line end (a torn write) counts as well.
    if (overlong)
        ++summary.unread;
    else
        takeLine(line, summary, filter, take);
    return std::nullopt;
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
    QString reading;
    // Memory that runs out (entries kept by the caller, say) ends the
    // reading with what was read, the file named, rather than the program.
    try {
        for (const QString& name : files) {
            reading = name;
            // Opened as the journal opens it, so a FIFO planted under a journal
            // name cannot hold the reader, nor a link show another file's lines.
            const kd::Result<int> opened = openFile(QFile::encodeName(name).toStdString(), O_RDONLY);
            if (!opened) {
                summary.refused.append({name, refusal(opened.error())});
                continue;
            }
            const platform::File file(*opened);
            if (const std::optional<QString> why = readLines(file, summary, filter, take))
                summary.refused.append({name, *why});
        }
    } catch (const std::bad_alloc&) {
        summary.refused.append({reading, QStringLiteral("out of memory; the files after it were not read")});
    }
    return summary;
}

} // namespace kd::journal
