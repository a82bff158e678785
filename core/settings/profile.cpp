#include "core/settings/profile.h"

#include "core/platform/file_lock.h"
#include "core/platform/system_error.h"
#include "core/settings/locked_file.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace kd::profile {

namespace {

// Another writer holds the lock only for one read-modify-write of a small
// file; waiting longer than this means something is wrong, so the write
// fails rather than hanging the module.
constexpr int kLockTimeoutMs = 10000;
// A reader waits less: it only steps aside for a rewrite in place.
constexpr int kReadWaitMs = 2000;

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kLf = QByteArrayLiteral("\n");

Error unreadable(int code, const QString& file, const char* why)
{
    return Error{code, QStringLiteral("无法读取 %1：%2").arg(QFileInfo(file).absoluteFilePath(), QString::fromUtf8(why))
                           .toStdString()};
}

Error unreadable(const QString& file, const Error& refused)
{
    return unreadable(refusalCode(refused), file, refused.message.c_str());
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// A GBK double-byte character starts with 0x81..0xFE; its second byte
// (0x40..0xFE) may look like "[", "]", "\" or an ASCII letter, so those
// bytes must never be taken for syntax or case-folded on their own.
bool isLeadByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

QByteArray trimmedSpaces(const QByteArray& s, qsizetype begin, qsizetype end)
{
    while (begin < end && isSpace(s[begin]))
        ++begin;
    while (end > begin && isSpace(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// Names compare as Windows does: letter case of ASCII letters is ignored,
// the bytes of double-byte characters must be equal.
QByteArray foldName(const QByteArray& name)
{
    QByteArray out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (isLeadByte(out[i]) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        const char c = out[i];
        if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

enum class Kind { Other, Section, Key };

struct Line {
    qsizetype begin = 0;
    qsizetype contentEnd = 0;  // before the line end
    qsizetype end = 0;         // after the line end
    Kind kind = Kind::Other;
    QByteArray name;           // section or key name, trimmed
    qsizetype valueBegin = 0;  // key lines: first byte after "=" and its blanks
    qsizetype afterEquals = 0; // key lines: first byte after "="
};

Line classify(const QByteArray& data, qsizetype begin, qsizetype contentEnd, qsizetype end)
{
    Line line{begin, contentEnd, end, Kind::Other, {}, 0, 0};
    qsizetype i = begin;
    while (i < contentEnd && isSpace(data[i]))
        ++i;
    if (i == contentEnd || data[i] == ';' || data[i] == '#')
        return line;
    if (data[i] == '[') {
        for (qsizetype j = i + 1; j < contentEnd; ++j) {
            if (isLeadByte(data[j]) && j + 1 < contentEnd) {
                ++j;
            } else if (data[j] == ']') {
                line.kind = Kind::Section;
                line.name = trimmedSpaces(data, i + 1, j);
                return line;
            }
        }
        return line;  // "[" without "]": not understood, kept as it is
    }
    // "=" (0x3D) is never the second byte of a GBK character. The search
    // stays inside this line: scanning on to the end of the file for every
    // line without "=" made reading quadratic in the file's size.
    const auto* at = static_cast<const char*>(
        std::memchr(data.constData() + i, '=', static_cast<std::size_t>(contentEnd - i)));
    if (!at)
        return line;
    const qsizetype eq = at - data.constData();
    QByteArray name = trimmedSpaces(data, i, eq);
    if (name.isEmpty())
        return line;
    line.kind = Kind::Key;
    line.name = std::move(name);
    line.afterEquals = eq + 1;
    line.valueBegin = eq + 1;
    while (line.valueBegin < contentEnd && isSpace(data[line.valueBegin]))
        ++line.valueBegin;
    return line;
}

struct Match {
    std::optional<Line> section;        // header line of the first matching section
    std::optional<Line> key;            // first matching key line inside it
    std::optional<Line> lastInSection;  // where a new key goes after: last key line, or the header
};

// One pass over the lines, keeping only the few a read or a write needs: a
// file of millions of short lines costs no more memory than its text.
Match find(const QByteArray& data, const QByteArray& section, const QByteArray& key)
{
    Match m;
    // Blanks around the names asked for count as little as those in the file.
    const QByteArray wantSection = foldName(trimmedSpaces(section, 0, section.size()));
    const QByteArray wantKey = foldName(trimmedSpaces(key, 0, key.size()));
    // Notepad saves UTF-8 with a byte-order mark: it belongs to no line, so
    // "[MAIN]" right after it is still a section, and it stays on write.
    qsizetype begin = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (begin < data.size()) {
        const qsizetype lf = data.indexOf('\n', begin);
        const qsizetype end = lf < 0 ? data.size() : lf + 1;
        qsizetype contentEnd = lf < 0 ? data.size() : lf;
        if (lf > begin && data[lf - 1] == '\r')
            --contentEnd;
        Line line = classify(data, begin, contentEnd, end);
        begin = end;
        if (line.kind == Kind::Section) {
            if (m.section)
                break;  // only the first matching section counts
            if (foldName(line.name) == wantSection)
                m.section = m.lastInSection = std::move(line);
        } else if (line.kind == Kind::Key && m.section) {
            if (!m.key && foldName(line.name) == wantKey)
                m.key = line;
            m.lastInSection = std::move(line);
        }
    }
    return m;
}

// The line end for lines we add: CRLF when the file has any CRLF line or no
// line end at all (a new file is written the Windows way), else LF.
QByteArray dominantLineEnd(const QByteArray& data)
{
    if (data.contains(kCrLf) || !data.contains('\n'))
        return kCrLf;
    return kLf;
}

QByteArray withValue(const QByteArray& data, const Match& m, const QByteArray& section, const QByteArray& key,
                     const QByteArray& stored)
{
    if (m.key) {
        const Line& line = *m.key;
        // The new value goes straight after "=": blanks there may be the old
        // value's own leading blanks, and keeping them would grow the value
        // on every write.
        QByteArray out = data.left(line.afterEquals);
        out += stored;
        out += data.mid(line.contentEnd);
        return out;
    }
    const QByteArray eol = dominantLineEnd(data);
    const QByteArray keyLine = key + '=' + stored + eol;
    if (m.section) {
        const Line& after = *m.lastInSection;
        QByteArray out = data.left(after.end);
        if (after.end == after.contentEnd)
            out += eol;  // it was the last line and had no line end
        out += keyLine;
        out += data.mid(after.end);
        return out;
    }
    QByteArray out = data;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += eol;
    out += '[' + section + ']' + eol + keyLine;
    return out;
}

// True when `c` occurs as a byte of its own, not as the second byte of a
// double-byte character.
bool containsSingleByte(const QByteArray& s, char c)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isLeadByte(s[i]) && i + 1 < s.size())
            ++i;
        else if (s[i] == c)
            return true;
    }
    return false;
}

// True when the last byte is a lead byte with no second byte of its own:
// written as a header, it would take the closing "]" for its second byte.
bool endsInLoneLeadByte(const QByteArray& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isLeadByte(s[i])) {
            if (i + 1 == s.size())
                return true;
            ++i;
        }
    }
    return false;
}

// A name we write must read back as the same section or key line.
bool validSectionName(const QByteArray& name)
{
    const QByteArray trimmed = trimmedSpaces(name, 0, name.size());
    return !trimmed.isEmpty() && !name.contains('\r') && !name.contains('\n') && !containsSingleByte(name, ']')
        && !endsInLoneLeadByte(trimmed);
}

bool validKeyName(const QByteArray& name)
{
    const QByteArray trimmed = trimmedSpaces(name, 0, name.size());
    return !trimmed.isEmpty() && !name.contains('\r') && !name.contains('\n') && !name.contains('=')
        && trimmed[0] != ';' && trimmed[0] != '#' && trimmed[0] != '[';
}

} // namespace

Result<QByteArray> readValue(const QString& file, const QByteArray& section, const QByteArray& key,
                             const QByteArray& defaultValue)
{
    // Never waits on what stands under the name: a FIFO (or a link to one)
    // opens at once and is then refused with a device or anything else that
    // is no regular file, before the lock is asked for.
    platform::OpenHow how;
    how.neverWait = true;
    platform::File f = platform::openFile(QFile::encodeName(file).toStdString(), how);
    if (!f) {
        if (const int why = platform::lastError(); platform::isNotRegularError(why))
            return unreadable(kNotRegular, file, "不是普通文件");
        // Missing, or not to be opened: the default, as the profile service does.
        return defaultValue;
    }
    if (const Status checked = platform::checkSmallFile(f, kMaxFileBytes); !checked)
        return unreadable(file, checked.error());
    // A writer that had to rewrite the file in place holds its lock while
    // doing so: wait for it (briefly), so a half-written file is never read.
    // A lock that stays is not waited out; the file is read as it stands.
    platform::FileLock lock(std::move(f));
    (void)lock.lock(platform::LockMode::kShared, std::chrono::milliseconds(kReadWaitMs));
    try {
        const Result<std::string> text = platform::readSmallFile(lock.file(), kMaxFileBytes);
        if (!text)
            return unreadable(file, text.error());
        const QByteArray data = QByteArray::fromStdString(*text);
        const Match m = find(data, section, key);
        if (!m.key)
            return defaultValue;
        return trimmedSpaces(data, m.key->valueBegin, m.key->contentEnd);
    } catch (const std::bad_alloc&) {
        return unreadable(kCannotRead, file, "内存不足");
    }
}

QByteArray read(const QString& file, const QByteArray& section, const QByteArray& key,
                const QByteArray& defaultValue)
{
    Result<QByteArray> value = readValue(file, section, key, defaultValue);
    return value ? std::move(*value) : defaultValue;
}

Status write(const QString& file, const QByteArray& section, const QByteArray& key,
             const QByteArray& value)
{
    // Names come from the program, never from outside; one that could break
    // the file's structure is refused rather than written.
    if (!validSectionName(section) || !validKeyName(key))
        return Error{kInvalidName, "invalid section or key name"};

    Result<LockedFile> locked = LockedFile::open(file, kLockTimeoutMs);
    if (!locked)
        return locked.error();
    try {
        Result<QByteArray> data = locked->readAll();
        if (!data)
            return data.error();
        const QByteArray updated = withValue(*data, find(*data, section, key),
                                             trimmedSpaces(section, 0, section.size()),
                                             trimmedSpaces(key, 0, key.size()), escapeValue(value));
        return locked->replace(updated);
    } catch (const std::bad_alloc&) {
        return Error{kCannotWrite,
                     QStringLiteral("无法写入 %1：内存不足；文件保持原样").arg(locked->path()).toStdString()};
    }
}

QByteArray escapeValue(const QByteArray& value)
{
    // Only CR, LF and NUL are replaced: they would end the line (and could
    // add keys or sections) or cut the value for a C reader. None of them is
    // ever the second byte of a GBK character, so every other byte - a
    // backslash included, which is the trail byte of many characters - is
    // stored exactly as given.
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace kd::profile
