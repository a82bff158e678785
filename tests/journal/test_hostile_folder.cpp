// What anything planted in the shared state folder, a torn tail and a full
// disk do to the journal and to keydesk-journal: no line written through a
// link, nothing waited on, every failure told.

#include "core/journal/journal.h"
#include "tests/journal/reader_run.h"
#include "tests/support/desk_user.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kd::journal::Entry;
using kd::journal::Journal;
using kd::journal::Rotation;

// Puts the journal and its reader in front of a hostile or damaged folder and compares what each
// tells with what ends up on disk. The planted rows prepare a state folder and a neighbouring one,
// record a line in a child process so that a blocked open cannot stall the suite, then run the
// reader over what the child left. The torn-tail tests append after a broken last line and parse
// only the bytes that were added. The full-disk rows swap the journal's write call for a failing
// one, then put the real one back and look for a whole next line.
constexpr uid_t kNobody = 65534;

Entry detail(std::string text)
{
    Entry e;
    e.program = "read";
    e.operation = "report";
    e.outcome = "ok";
    e.detail = std::move(text);
    return e;
}

std::string line(const char* text) { return kd::journal::formatLine(detail(text), std::chrono::system_clock::now()); }

// A file that cannot be opened gives a marker text, so a failed comparison tells a missing file
// from an empty one.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// Creates the file or truncates an existing one; a short write counts as failure, so a test never
// starts from a half-planted file.
bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The result is a temporary: a constData() pointer taken from it lasts only to the end of the full
// expression, so it must be used inside the system call itself.
QByteArray c(const QString& path) { return QFile::encodeName(path); }

// What one line through a JournalRecorder did in a child process: what the
// recorder told (standard error and the code it handed on), or "hung" when
// the child was still waiting when its alarm went off - a regression then
// fails the row instead of holding up the suite.
std::string recordInChild(const QString& folder, Rotation rotation, const char* text)
{
    return kd::test::inChild(
        [&] {
            Journal journal(folder.toStdString(), rotation);
            // Stays 0 unless the recorder hands on an error, so "code 0" in the child's answer
            // means that nothing was told.
            int code = 0;
            kd::journal::JournalRecorder recorder(journal, [&code](const kd::Error& e) { code = e.code; });
            recorder.record(detail(text));
            return "code " + std::to_string(code) + "\n";
        },
        kd::test::InChild{.alarmSeconds = 20, .withStderr = true});
}

// The reader inherits the environment of the test process less these two variables, so a value set
// in the shell that runs the suite does not reach it and the folder comes from --folder.
QProcessEnvironment readerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
    env.remove(QStringLiteral("KEYDESK_DESK_DIR"));
    return env;
}

// --- planted files ---------------------------------------------------------------

// The state folder, and a folder outside it that planted links point into:
// target.jsonl holds a journal line of its own; nothing else may appear there.
struct Places {
    QString folder;
    QString outside;
    QString at(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
    QString target() const { return outside + QStringLiteral("/target.jsonl"); }
    // Never created by a test. A link to it dangles, and an open that followed the link and was
    // allowed to create would make the file appear in the outside folder, where the listing finds
    // it.
    QString missing() const { return outside + QStringLiteral("/missing"); }
};

struct PlantedCase {
    const char* name;
    // Runs after the folders, target.jsonl and any old journal line are in place, and before the
    // child writes; false ends the test as a failed setup.
    std::function<bool(const Places&)> plant;
    bool rotationDue;     // journal.jsonl already holds a line past the limit
    bool needsRoot;       // the planted file belongs to another user
    int code;             // what the recorder told; 0: nothing, the line went in
    const char* reason;   // in what it told
    bool lineInJournal;   // the line is in journal.jsonl
    const char* readerRefuses;  // the file keydesk-journal names and skips, and why; nullptr: none
    const char* readerWhy;
};

void PrintTo(const PlantedCase& p, std::ostream* os) { *os << p.name; }

// symlink() does not look at its target, so the same helper makes working and dangling links.
bool linkTo(const QString& target, const QString& link) { return ::symlink(c(target).constData(), c(link).constData()) == 0; }
// Opening a FIFO for writing normally waits until something opens it for reading; with nobody
// reading here, a blocking open would hang until the child's alarm.
bool fifo(const QString& path) { return ::mkfifo(c(path).constData(), 0664) == 0; }
// The mode is set with chmod because creation is cut by the umask: under 022 a wanted 0666 would
// come out as 0644 and the "writable by anyone" rows would test nothing. Changing the mode after
// the file has gone to another user works only as root, which those rows require anyway.
bool ownedBy(const QString& path, uid_t user, gid_t group, mode_t mode)
{
    return put(path, "{\"detail\":\"theirs\"}\n") && ::chown(c(path).constData(), user, group) == 0 && ::chmod(c(path).constData(), mode) == 0;
}
gid_t groupOf(const QString& path)
{
    struct stat info {};
    return ::stat(c(path).constData(), &info) == 0 ? info.st_gid : 0;
}

class PlantedTest : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedTest, NothingWrittenOutsideNothingWaitedOnFailureTold)
{
    const PlantedCase& p = GetParam();
    if (p.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const Places places{dir.filePath(QStringLiteral("state")), dir.filePath(QStringLiteral("outside"))};
    ASSERT_TRUE(QDir().mkpath(places.folder));
    ASSERT_TRUE(QDir().mkpath(places.outside));
    const QByteArray theirs = QByteArray::fromStdString(line("outside"));
    ASSERT_TRUE(put(places.target(), theirs));
    // Written before planting, so the rows with a planted lock or rotated file also have a current
    // file that is due to move.
    if (p.rotationDue) {
        ASSERT_TRUE(put(places.at("journal.jsonl"), QByteArray::fromStdString(line("old"))));
    }
    ASSERT_TRUE(p.plant(places));

    // A limit of one byte is passed by any line already there, so the "old" line makes this append
    // rotate; 0 switches rotation off. Three rotated files may be kept, enough for a planted
    // journal.1.jsonl to survive as journal.2.jsonl.
    const std::string told = recordInChild(places.folder, Rotation{p.rotationDue ? 1u : 0u, 3}, "planted-row");

    ASSERT_NE(told, "hung");
    // Searched for anywhere, since the child's standard error comes first. The newline in the
    // pattern keeps code 1 from matching code 10.
    EXPECT_NE(told.find("code " + std::to_string(p.code) + "\n"), std::string::npos) << told;
    if (p.code != 0) {
        // The message opens with journal.jsonl even when journal.lock is at fault; the lock file
        // is named in the reason, which is matched separately.
        const std::string message = "keydesk journal: 日志文件 " + places.at("journal.jsonl").toStdString();
        EXPECT_EQ(told.rfind(message, 0), 0u) << told;
        EXPECT_NE(told.find(p.reason), std::string::npos) << told;
    }
    // QDir::System adds entries Qt otherwise leaves out, such as FIFOs and dangling links, so that
    // something other than a plain file would show up as well.
    EXPECT_EQ(QDir(places.outside).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("target.jsonl")});
    EXPECT_EQ(contents(places.target()), theirs);
    // The order of the tests matters: isFile() follows links, so links are ruled out first, and
    // contents() is reached only for a regular file because opening a FIFO to read could wait for
    // a writer.
    QFileInfo current(places.at("journal.jsonl"));
    const bool written = !current.isSymLink() && current.isFile() &&
        contents(places.at("journal.jsonl")).endsWith("\"detail\":\"planted-row\"}\n");
    EXPECT_EQ(written, p.lineInJournal) << contents(places.at("journal.jsonl")).toStdString();

    const kd::test::ReaderRun run = kd::test::runReader(
        {QStringLiteral("--folder"), places.folder, QStringLiteral("-n"), QStringLiteral("0")}, readerEnvironment());
    ASSERT_NE(run.exitCode, -1) << "the reader did not end";
    // "outside" is the detail text of target.jsonl, so seeing it in the output would mean that the
    // reader had followed a planted link.
    EXPECT_FALSE(run.out.contains(QStringLiteral("outside"))) << run.out.toStdString();
    EXPECT_EQ(run.out.contains(QStringLiteral("planted-row")), p.lineInJournal) << run.out.toStdString();
    // Refusing one file does not stop the reader: in the journal.1.jsonl rows it exits with 1 and
    // names journal.2.jsonl, yet must still print the planted-row line from the current file.
    if (p.readerRefuses) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot read %1: %2\n")
                                         .arg(places.at(p.readerRefuses), QString::fromUtf8(p.readerWhy))))
            << run.err.toStdString();
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
}

using kd::journal::kCannotRotate;
using kd::journal::kCannotWrite;

// The journal.lock rows expect an error and the line together: failing to rotate must not cost the
// entry. In the journal.1.jsonl rows the planted item moves to journal.2.jsonl, the "old" line to
// journal.1.jsonl, and the new line starts a fresh journal.jsonl. Tests are named by index because
// the descriptions hold spaces and punctuation that gtest does not allow in names.
INSTANTIATE_TEST_SUITE_P(
    Places, PlantedTest,
    ::testing::Values(
        PlantedCase{"journal.jsonl a link to another file",
                    [](const Places& p) { return linkTo(p.target(), p.at("journal.jsonl")); }, false, false,
                    kCannotWrite, "符号链接", false, "journal.jsonl", "a symbolic link, not followed"},
        PlantedCase{"journal.jsonl a link to a missing file",
                    [](const Places& p) { return linkTo(p.missing(), p.at("journal.jsonl")); }, false, false,
                    kCannotWrite, "符号链接", false, "journal.jsonl", "a symbolic link, not followed"},
        PlantedCase{"journal.jsonl a FIFO", [](const Places& p) { return fifo(p.at("journal.jsonl")); }, false,
                    false, kCannotWrite, "不是普通文件", false, "journal.jsonl", "not a regular file"},
        PlantedCase{"journal.jsonl a folder", [](const Places& p) { return QDir().mkdir(p.at("journal.jsonl")); },
                    false, false, kCannotWrite, "不是普通文件", false, "journal.jsonl", "not a regular file"},
        PlantedCase{"journal.jsonl the desk user's own, writable by anyone",
                    [](const Places& p) { return ownedBy(p.at("journal.jsonl"), ::geteuid(), ::getegid(), 0666); },
                    false, false, kCannotWrite, "所有用户都可写", false, "journal.jsonl", "anyone may write it"},
        PlantedCase{"journal.jsonl another user's in the folder's group, writable by anyone",
                    [](const Places& p) { return ownedBy(p.at("journal.jsonl"), kNobody, groupOf(p.folder), 0666); },
                    false,
                    true, kCannotWrite, "所有用户都可写", false, "journal.jsonl", "anyone may write it"},
        PlantedCase{"journal.jsonl another user's and another group's",
                    [](const Places& p) { return ownedBy(p.at("journal.jsonl"), kNobody, kNobody, 0644); }, false,
                    true, kCannotWrite, "属于其他用户", false, "journal.jsonl",
                    "owned by another user and not by the folder's group"},
        // The desk's ordinary case: another clerk made the file, in the desk group.
        PlantedCase{"journal.jsonl another user's in the folder's group",
                    [](const Places& p) {
                        return ownedBy(p.at("journal.jsonl"), kNobody, groupOf(p.folder), 0664);
                    },
                    false, true, 0, "", true, nullptr, nullptr},
        PlantedCase{"journal.lock a FIFO, rotation due", [](const Places& p) { return fifo(p.at("journal.lock")); },
                    true, false, kCannotRotate, "journal.lock 无法打开：不是普通文件", true, nullptr, nullptr},
        PlantedCase{"journal.lock a link to a missing file, rotation due",
                    [](const Places& p) { return linkTo(p.missing(), p.at("journal.lock")); }, true, false,
                    kCannotRotate, "journal.lock 无法打开：是符号链接", true, nullptr, nullptr},
        // Rotation moves the link along by name; nothing is written through it.
        PlantedCase{"journal.1.jsonl a link to another file, rotation due",
                    [](const Places& p) { return linkTo(p.target(), p.at("journal.1.jsonl")); }, true, false, 0, "",
                    true, "journal.2.jsonl", "a symbolic link, not followed"},
        PlantedCase{"journal.1.jsonl a FIFO, rotation due", [](const Places& p) { return fifo(p.at("journal.1.jsonl")); },
                    true, false, 0, "", true, "journal.2.jsonl", "not a regular file"}),
    [](const auto& row) { return std::to_string(row.index); });

// --- torn tails ----------------------------------------------------------------------

struct TailCase {
    const char* name;
    const char* before;    // journal.jsonl's bytes; nullptr: no file
    const char* between;   // what the journal puts before its line
};

void PrintTo(const TailCase& t, std::ostream* os) { *os << t.name; }

class FreshLineTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(FreshLineTest, EachLineStartsOnAFreshLine)
{
    const TailCase& t = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.jsonl"));
    if (t.before) {
        ASSERT_TRUE(put(file, t.before));
    }
    Journal journal(dir.path().toStdString());
    const kd::Status appended = journal.append(detail("new"));
    ASSERT_TRUE(appended) << appended.error().message;
    const QByteArray after = contents(file);
    // The old bytes must still be there unchanged, torn piece included, followed only by the
    // separator the case names; everything after this head is the new line.
    const QByteArray head = QByteArray(t.before ? t.before : "") + t.between;
    ASSERT_TRUE(after.startsWith(head)) << after.toStdString();
    const QByteArray added = after.mid(head.size());
    // One newline and a parse that succeeds show together that the rest is a single complete line,
    // with nothing of the torn piece mixed in.
    EXPECT_EQ(added.count('\n'), 1) << after.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(added).object().value(QLatin1String("detail")).toString(), QStringLiteral("new"))
        << added.toStdString();
}

// A tail of {"ti gets a newline first, giving {"ti, a line break, then the new object. After a
// tail that already ends in a newline, or with no bytes at all, an extra one would leave an empty
// line, so none is expected.
INSTANTIATE_TEST_SUITE_P(Tails, FreshLineTest,
                         ::testing::Values(TailCase{"no file", nullptr, ""}, TailCase{"an empty file", "", ""},
                                           TailCase{"a whole last line", "{\"detail\":\"a\"}\n", ""},
                                           TailCase{"a torn last line", "{\"detail\":\"a\"}\n{\"time\":\"2026-12-1", "\n"},
                                           TailCase{"only a torn line", "{\"ti", "\n"}),
                         [](const auto& row) { return std::to_string(row.index); });

// A power cut left half a line; read's next report is still shown.
TEST(FreshLine, ReaderSkipsTheTornPieceAndShowsTheNextLine)
{
    QTemporaryDir dir;
    const std::string whole = line("before");
    // The newline is the last byte of a formatted line, so the first half carries none and the
    // file ends torn. The append closes that piece, which leaves two readable lines and one the
    // reader counts as unreadable while still exiting with 0.
    ASSERT_TRUE(put(dir.filePath(QStringLiteral("journal.jsonl")),
                    QByteArray::fromStdString(whole + whole.substr(0, whole.size() / 2))));
    Journal journal(dir.path().toStdString());
    ASSERT_TRUE(journal.append(detail("after")));
    const kd::test::ReaderRun run = kd::test::runReader({QStringLiteral("--folder"), dir.path()}, readerEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("before"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("after"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("1 line could not be read"))) << run.err.toStdString();
}

// --- a full disk -------------------------------------------------------------------------

struct DiskCase {
    const char* name;
    // Stands in for the journal's write; its return value is the number of bytes taken, or -1 with
    // errno set.
    Journal::WriteCall write;
    const char* reason;
    bool tornPiece;  // part of the failed line went out
};

void PrintTo(const DiskCase& d, std::ostream* os) { *os << d.name; }

class FullDiskTest : public ::testing::TestWithParam<DiskCase> {};

// The failed line is told once however often it fails; once space returns the
// next line is whole and readable, whatever piece the failure left behind.
TEST_P(FullDiskTest, FailureToldOnceAndTheNextLineIsWhole)
{
    const DiskCase& d = GetParam();
    QTemporaryDir dir;
    Journal journal(dir.path().toStdString());
    std::vector<kd::Error> told;
    kd::journal::JournalRecorder recorder(journal, [&told](const kd::Error& e) { told.push_back(e); });

    recorder.record(detail("before"));
    journal.setWriteCall(d.write);
    ::testing::internal::CaptureStderr();
    // Two failures in a row on one recorder: both lines are attempted, but only the first failure
    // may reach the callback and standard error.
    recorder.record(detail("lost one"));
    recorder.record(detail("lost two"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // A null call brings back the real write, as if space had been freed; the same journal and
    // recorder go on being used.
    journal.setWriteCall(nullptr);
    recorder.record(detail("after"));

    ASSERT_EQ(told.size(), 1u) << errors;
    EXPECT_EQ(told[0].code, kCannotWrite);
    EXPECT_NE(told[0].message.find(d.reason), std::string::npos) << told[0].message;
    EXPECT_EQ(errors, "keydesk journal: " + told[0].message + "\n");

    const QList<QByteArray> lines = contents(dir.filePath(QStringLiteral("journal.jsonl"))).split('\n');
    QStringList readable;
    int torn = 0;
    for (const QByteArray& l : lines) {
        if (l.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(l);
        if (document.isObject())
            readable.append(document.object().value(QLatin1String("detail")).toString());
        else
            ++torn;
    }
    EXPECT_EQ(readable, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    // Telling stops after the first failure but writing does not, so both lost lines leave a piece
    // behind: 2 torn lines when half is taken, 0 when no byte goes out.
    EXPECT_EQ(torn, d.tornPiece ? 2 : 0);
}

long long diskFull(const kd::platform::File&, const void*, std::size_t)
{
    // The expected reason speaks of disk space, so errno has to be set along with the -1 for the
    // journal to have a cause to report.
    errno = ENOSPC;
    return -1;
}

// The system took part of the buffer, as it does when the disk fills mid-write.
long long halfTaken(const kd::platform::File& f, const void* data, std::size_t size)
{
    // Really writes the first half, for example 50 bytes of 100, and returns that count, so the
    // file is left with a true torn piece.
    return kd::platform::writeOnce(f, data, size / 2);
}

// Neither an error nor progress: errno is not set, so the count is all there is to report, and a
// caller that simply retried until everything was taken would never end.
long long noneTaken(const kd::platform::File&, const void*, std::size_t) { return 0; }

INSTANTIATE_TEST_SUITE_P(Writes, FullDiskTest,
                         ::testing::Values(DiskCase{"no space", diskFull, "磁盘空间不足", false},
                                           DiskCase{"half the line taken", halfTaken, "只写入了", true},
                                           DiskCase{"nothing taken", noneTaken, "只写入了 0 /", false}),
                         [](const auto& row) { return std::to_string(row.index); });

} // namespace
