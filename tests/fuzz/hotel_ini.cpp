// hotel.ini read and written on arbitrary files, names and values. A write
// changes the one value and nothing else; the value reads back as stored; a
// second identical write changes nothing; a refused write leaves the file.
//
// Input: byte 0 and 1 give the section and key lengths (low 4 bits; 0 means
// MAIN and DATEMAN, the write every module makes), byte 2 the value length;
// then section, key and value bytes; the rest is the file as found.

#include "core/settings/profile.h"
#include "tests/fuzz/check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

using kd::fuzz::require;

namespace {

// One file, rewritten for every input; in memory where possible, since each
// write is flushed to disk.
const QString& iniPath()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        const QString base = QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
        return std::make_unique<QTemporaryDir>(base + QStringLiteral("/kd-fuzz-ini-XXXXXX"));
    }();
    static const QString path = dir->filePath(QStringLiteral("hotel.ini"));
    return path;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(),
            "the test file can be written");
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    require(f.open(QIODevice::ReadOnly), "the test file can be read");
    return f.readAll();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimmed(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// True when `after` is `before` with one stretch replaced: bytes that hold
// no line end give way to bytes that all lie, in one piece, in `mayAdd`. An
// insertion among equal bytes can be placed several ways, so every start
// up to the first differing byte is tried.
bool oneEditInside(const QByteArray& before, const QByteArray& after, const QByteArray& mayAdd)
{
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    qsizetype head = 0;
    while (head < std::min(n, m) && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < std::min(n, m) && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    for (qsizetype start = head; start >= std::max<qsizetype>(0, head - mayAdd.size()); --start) {
        const qsizetype kept = std::min({tail, n - start, m - start});
        const QByteArray removed = before.mid(start, n - kept - start);
        const QByteArray added = after.mid(start, m - kept - start);
        if (!removed.contains('\n') && mayAdd.contains(added))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype at = 3;
    const auto take = [&](qsizetype n) {
        const QByteArray part = input.mid(at, n);
        at += part.size();
        return part;
    };
    const qsizetype sectionLength = input[0] & 0x0F;
    const qsizetype keyLength = input[1] & 0x0F;
    const QByteArray section = sectionLength ? take(sectionLength) : QByteArray("MAIN");
    const QByteArray key = keyLength ? take(keyLength) : QByteArray("DATEMAN");
    const QByteArray value = take(static_cast<unsigned char>(input[2]));
    const QByteArray before = input.mid(at);

    const QString& path = iniPath();
    put(path, before);
    (void)kd::profile::read(path, section, key, "<default>");

    const kd::Status written = kd::profile::write(path, section, key, value);
    const QByteArray after = contents(path);
    if (!written) {
        require(written.error().code == kd::profile::kInvalidName, "only a name can refuse a write here",
                QByteArray::fromStdString(written.error().message));
        require(after == before, "a refused write leaves the file alone", before);
        return 0;
    }

    // Everything a write may add: a line end closing an unfinished last
    // line, a section header, the key line. Whatever changed must lie
    // inside that, and only inside one old line's value may bytes go.
    const QByteArray stored = kd::profile::escapeValue(value);
    const bool crlf = before.contains("\r\n") || !before.contains('\n');
    const QByteArray eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray mostAdded = eol + '[' + trimmed(section) + ']' + eol + trimmed(key) + '=' + stored + eol;
    require(oneEditInside(before, after, mostAdded), "a write changes the value and its line only", after);

    require(!stored.contains('\r') && !stored.contains('\n') && !stored.contains('\0'),
            "the stored value is one line", stored);
    if (!value.contains('\r') && !value.contains('\n') && !value.contains('\0'))
        require(stored == value, "a one-line value is stored as given", value);
    // Blanks around a value are not part of it when read (as on Windows).
    require(kd::profile::read(path, section, key, "<default>") == trimmed(stored),
            "the value reads back as stored", after);

    require(kd::profile::write(path, section, key, value).ok(), "the same write succeeds again");
    require(contents(path) == after, "the same write again changes nothing", after);
    return 0;
}
