// The journal's lines, rotation, writers in several processes at once, and
// what a journal that cannot be written says.

#include "core/journal/journal.h"
#include "tests/support/desk_user.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono;
using kd::journal::Entry;
using kd::journal::Journal;
using kd::journal::Rotation;

// Checks the journal from the single formatted line up to several processes sharing one folder.
// Line tests compare formatLine's output byte for byte under a fixed time zone; the file tests
// append through Journal or JournalRecorder in a temporary folder, and many read the result back
// with allLines and detailOf, where the detail text identifies each entry. Time zone, umask and
// folder modes outlast a single call, so the tests that change them put them back. The concurrent
// test forks its writers and reads nothing until all have ended.
bool isJsonObject(const QByteArray& line)
{
    QJsonParseError error{};
    return QJsonDocument::fromJson(line, &error).isObject() && error.error == QJsonParseError::NoError;
}

// Sets TZ for one test; POSIX zone strings need no time zone database.
class Zone {
public:
    explicit Zone(const char* tz)
    {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // once setenv has replaced the variable.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Restores or removes the variable, then calls tzset() again so that the C library's own zone
    // data follows. The object must therefore be a named local that outlives the formatting it is
    // meant for.
    ~Zone()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty text: the first is
    // undone with unsetenv.
    std::optional<std::string> old_;
};

// --- formatLine ----------------------------------------------------------------

// 2026-12-15 02:45:16.123 UTC
const system_clock::time_point kMoment = sys_days{2026y / 12 / 15} + 2h + 45min + 16s + 123ms;
// kMoment under a zone eight hours ahead: 02:45 UTC becomes 10:45. The object is left open; the
// test adds the case's fields and the closing brace.
constexpr const char* kStamp = R"({"time":"2026-12-15T10:45:16.123+08:00")";

struct LineCase {
    const char* name;
    Entry entry;
    // Starts with its own comma, so an entry with no fields set can use an empty text and still
    // give a valid object.
    std::string rest;  // what follows "time"
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, FixedOrderEscapedValidJson)
{
    // POSIX zone strings count the hours to add to local time to reach UTC, so "-8" means ahead of
    // UTC and prints as +08:00.
    const Zone zone("CST-8");
    const std::string line = kd::journal::formatLine(GetParam().entry, kMoment);
    EXPECT_EQ(line, kStamp + GetParam().rest + "}\n");
    // The exact comparison would accept a wrong expectation that matches wrong output; parsing the
    // line checks on its own that it is JSON.
    EXPECT_TRUE(isJsonObject(QByteArray::fromStdString(line))) << line;
}

Entry full()
{
    Entry e;
    e.program = "lock";
    e.operation = "write";
    e.outcome = "ok";
    e.room = "8101";
    e.door = "0012030001";
    e.checkIn = "2026-12-15 14:00:00";
    e.checkOut = "2026-12-17 12:00:00";
    e.cardNo = "00A1B2";
    // Set to zero on purpose: a code of 0 must be written as "code":0, while a number that was
    // never set is left out.
    e.code = 0;
    e.pmsStatus = 200;
    e.report = "r-17";
    e.detail = "房卡已写入";
    return e;
}

Entry detail(std::string text)
{
    Entry e;
    e.detail = std::move(text);
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTest,
    ::testing::Values(
        LineCase{"every field, in order", full(),
                 R"(,"program":"lock","operation":"write","outcome":"ok","room":"8101","door":"0012030001",)"
                 R"("check_in":"2026-12-15 14:00:00","check_out":"2026-12-17 12:00:00","card_no":"00A1B2",)"
                 R"("code":0,"pms_status":200,"report":"r-17","detail":"房卡已写入")"},
        LineCase{"empty texts and unset numbers left out", Entry{}, ""},
        LineCase{"a door without a room (a card read)", [] { Entry e; e.door = "010203"; return e; }(),
                 R"(,"door":"010203")"},
        LineCase{"a negative code", [] { Entry e; e.code = -3; return e; }(), R"(,"code":-3)"},
        LineCase{"quotes and backslashes", detail(R"(say "门" \ C:\x)"), R"(,"detail":"say \"门\" \\ C:\\x")"},
        LineCase{"control characters", detail("a\nb\r\tc\x01\x1f\x7f"),
                 R"(,"detail":"a\u000ab\u000d\u0009c\u0001\u001f\u007f")"},
        LineCase{"C1 controls", detail("x\xC2\x85y"), R"(,"detail":"x\u0085y")"},
        LineCase{"four-byte UTF-8 passes", detail("\xF0\x9F\x94\x91 key"), ",\"detail\":\"\xF0\x9F\x94\x91 key\""},
        LineCase{"a stray byte", detail("a\xFFz"), ",\"detail\":\"a\xEF\xBF\xBDz\""},
        LineCase{"a cut character", detail("\xE6\x88z"), ",\"detail\":\"\xEF\xBF\xBDz\""},
        LineCase{"a cut character at the end", detail("z\xF0\x9F\x94"), ",\"detail\":\"z\xEF\xBF\xBD\""},
        LineCase{"an overlong slash", detail("\xC0\xAF"), ",\"detail\":\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        LineCase{"a surrogate", detail("\xED\xA0\x80"),
                 ",\"detail\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        LineCase{"past U+10FFFF", detail("\xF4\x90\x80\x80"),
                 ",\"detail\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& p) { return std::to_string(p.index); });

TEST(JournalLine, TimeIsLocalWithMillisecondsAndOffset)
{
    // The offset can change the date: 02:45 less 3:30 is 23:15 on the day before. The row with 876
    // µs and 999 ns added lies almost at .124 and must still print .123.
    const struct {
        const char* tz;
        system_clock::time_point time;
        const char* stamp;
    } cases[] = {
        {"CST-8", kMoment, "2026-12-15T10:45:16.123+08:00"},
        {"UTC0", kMoment, "2026-12-15T02:45:16.123+00:00"},
        {"<-0330>3:30", kMoment, "2026-12-14T23:15:16.123-03:30"},
        {"<+0545>-5:45", kMoment, "2026-12-15T08:30:16.123+05:45"},
        {"UTC0", kMoment + 876us + 999ns, "2026-12-15T02:45:16.123+00:00"},  // cut, not rounded
        {"UTC0", sys_days{2026y / 1 / 1}, "2026-01-01T00:00:00.000+00:00"},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so every case starts with the TZ that the process had before.
        const Zone zone(c.tz);
        EXPECT_EQ(kd::journal::formatLine(Entry{}, c.time), std::string(R"({"time":")") + c.stamp + "\"}\n") << c.tz;
    }
}

// --- the files -----------------------------------------------------------------

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// The journal's lines, oldest first: journal.<K>.jsonl ... journal.jsonl.
std::vector<QByteArray> allLines(const QString& folder, int* rotatedFiles = nullptr)
{
    // Counting stops at the first missing number, so a gap would hide the older files behind it.
    // Rotation gives the newest rotated file number 1, hence the walk from the highest number
    // down, with journal.jsonl last.
    std::vector<QByteArray> lines;
    int n = 1;
    while (QFile::exists(QStringLiteral("%1/journal.%2.jsonl").arg(folder).arg(n)))
        ++n;
    if (rotatedFiles)
        *rotatedFiles = n - 1;
    QStringList files;
    for (int i = n - 1; i >= 1; --i)
        files.append(QStringLiteral("%1/journal.%2.jsonl").arg(folder).arg(i));
    files.append(folder + QStringLiteral("/journal.jsonl"));
    for (const QString& file : files) {
        const QByteArray text = contents(file);
        // A missing file yields no lines, as when nothing was written since the last rotation; a
        // current file is not required.
        if (text == "<no file>")
            continue;
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n')) << file.toStdString();
        // The text after the final newline splits off as an empty piece, which is not a line and
        // is dropped.
        for (const QByteArray& line : text.split('\n')) {
            if (!line.isEmpty())
                lines.push_back(line);
        }
    }
    return lines;
}

// A line that does not parse, or has no detail, gives an empty string, so it fails the caller's
// comparison instead of passing unseen.
QString detailOf(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object().value(QLatin1String("detail")).toString();
}

struct RotationCase {
    const char* name;
    bool limited;
    std::int64_t slack;  // the limit is five lines and this many bytes
    int keep;
    int perFile;         // lines in each rotated file
    int files;           // journal.1.jsonl ... journal.<files>.jsonl afterwards
    int first;           // the oldest of the 23 entries still kept
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class RotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationTest, ShiftsFilesAndKeepsWhatItMay)
{
    const RotationCase& c = GetParam();
    // Numbers from 100 to 122 all have three digits, so each entry formats to the same length and
    // the limit can be given in whole lines.
    const auto entry = [](int i) { return detail("entry " + std::to_string(100 + i)); };
    const auto lineSize = static_cast<std::int64_t>(kd::journal::formatLine(entry(0), system_clock::now()).size());
    QTemporaryDir dir;
    Journal journal(dir.path().toStdString(),
                    Rotation{c.limited ? static_cast<std::uint64_t>(5 * lineSize + c.slack) : 0, c.keep});
    for (int i = 0; i < 23; ++i) {
        const kd::Status appended = journal.append(entry(i));
        ASSERT_TRUE(appended) << appended.error().message;
    }
    int files = 0;
    const std::vector<QByteArray> lines = allLines(dir.path(), &files);
    EXPECT_EQ(files, c.files);
    // Looks one number past the expected last file, so an old file that should have been dropped
    // is noticed.
    EXPECT_FALSE(QFile::exists(QStringLiteral("%1/journal.%2.jsonl").arg(dir.path()).arg(c.files + 1)));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(23 - c.first));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(detailOf(lines[i]), QStringLiteral("entry %1").arg(100 + c.first + static_cast<int>(i)));
    // Only rotated files must be full; journal.jsonl holds the remainder.
    for (int n = 1; n <= files; ++n)
        EXPECT_EQ(contents(QStringLiteral("%1/journal.%2.jsonl").arg(dir.path()).arg(n)).count('\n'), c.perFile) << n;
}

// A file moves once its size has reached the limit when the next line arrives. With the limit at
// exactly five lines, 23 entries give four files of 5 and 3 in the current one. One byte more lets
// a sixth line in: 0-5, 6-11 and 12-17 rotate, 18-22 stay, and keeping one file leaves 12 as the
// oldest. Keeping none leaves only 20-22.
INSTANTIATE_TEST_SUITE_P(Limits, RotationTest,
                         ::testing::Values(RotationCase{"no limit", false, 0, 5, 0, 0, 0},
                                           RotationCase{"limit reached exactly, room for all", true, 0, 10, 5, 4, 0},
                                           RotationCase{"keep two", true, -1, 2, 5, 2, 10},
                                           RotationCase{"keep none", true, -1, 0, 5, 0, 20},
                                           RotationCase{"a byte short of the limit", true, 1, 1, 6, 1, 12}),
                         [](const auto& p) { return std::to_string(p.index); });

// What the desk group may do with the folder and files the journal makes
// follows the umask (the launchers' 002).
TEST(JournalFiles, MadeWithTheUmasksModes)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/state/desk");
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early.
    const mode_t old = ::umask(002);
    // The folder and its parent do not exist yet, so the journal has to make both; the limit of
    // one byte makes the second append rotate and so brings the lock file into being.
    Journal journal(folder.toStdString(), Rotation{1, 3});
    const kd::Status first = journal.append(detail("one"));
    const kd::Status second = journal.append(detail("two"));  // rotates
    ::umask(old);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    const auto mode = [](const QString& path) {
        struct stat info {};
        // A path that cannot be examined gives 0, which matches none of the expected modes.
        return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // 0777 less 002 is 0775 for the folder; files start from 0666 and come to 0664, leaving the
    // group able to write.
    EXPECT_EQ(mode(folder), 0775u);
    EXPECT_EQ(mode(folder + QStringLiteral("/journal.jsonl")), 0664u);
    EXPECT_EQ(mode(folder + QStringLiteral("/journal.1.jsonl")), 0664u);
    EXPECT_EQ(mode(folder + QStringLiteral("/journal.lock")), 0664u);
}

// --- writers in several processes --------------------------------------------------

constexpr int kWriters = 6;
constexpr int kAppends = 500;

// Lines from under 100 bytes to over 3 KB, the length told by the line itself.
std::string filler(int writer, int i) { return std::string(static_cast<std::size_t>((i * 131 + writer * 977) % 3200), static_cast<char>('a' + writer)); }

// Runs in a forked child, where a gtest failure would not reach the parent, so the result goes
// back as an exit status. A failed rotation is let through because the line is still written then;
// the parent's count shows whether that held.
int writeMany(const std::string& folder, Rotation rotation, int writer)
{
    Journal journal(folder, rotation);
    for (int i = 0; i < kAppends; ++i) {
        Entry e;
        e.program = "lock";
        e.room = i % 2 ? "大堂" : "8101";
        e.code = i;
        // Writer and number identify the line, and the filler is one repeated letter from a to f,
        // so splitting at colons always gives three parts.
        e.detail = std::to_string(writer) + ":" + std::to_string(i) + ":" + filler(writer, i);
        if (const kd::Status appended = journal.append(e); !appended && appended.error().code != kd::journal::kCannotRotate)
            return 1;
    }
    return 0;
}

struct WritersCase {
    const char* name;
    Rotation rotation;
};

void PrintTo(const WritersCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentTest : public ::testing::TestWithParam<WritersCase> {};

TEST_P(ConcurrentTest, WholeLinesNoneLost)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // _exit leaves without running destructors, so a child does not remove the temporary
        // folder the others still use, nor go on to run the remaining tests.
        if (pid == 0)
            ::_exit(writeMany(folder, GetParam().rotation, w));
        children.push_back(pid);
    }
    // Every writer must have ended before the files are read, or lines still on their way would
    // count as lost.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " status " << status;
    }

    int files = 0;
    const std::vector<QByteArray> lines = allLines(dir.path(), &files);
    // Checked both ways: with a limit there must be more than ten rotated files, or the race was
    // hardly tried; without one there must not be.
    EXPECT_EQ(files > 10, GetParam().rotation.maxBytes > 0) << files << " rotated files";
    std::set<std::pair<int, int>> seen;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(isJsonObject(line)) << "torn line: " << line.left(120).toStdString();
        const QStringList parts = detailOf(line).split(QLatin1Char(':'));
        ASSERT_EQ(parts.size(), 3) << line.left(120).toStdString();
        const int w = parts[0].toInt();
        const int i = parts[1].toInt();
        EXPECT_EQ(parts[2].toStdString(), filler(w, i)) << w << ":" << i;
        EXPECT_TRUE(seen.emplace(w, i).second) << "twice: " << w << ":" << i;
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kAppends));
    // Together with the line count this settles it: 6 × 500 = 3000 lines and as many different
    // pairs mean none lost and none doubled.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kAppends));
}

// One file only, and a limit that rotates about every 40 lines while six
// writers race for it (keep large enough to keep everything).
INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentTest,
                         ::testing::Values(WritersCase{"one file", Rotation{0, 5}},
                                           WritersCase{"rotating", Rotation{64 * 1024, 1000}}),
                         [](const auto& p) { return std::to_string(p.index); });

// --- failures --------------------------------------------------------------------

struct FailureCase {
    const char* name;
    mode_t folderMode;         // of the journal's folder, or of its parent when `missing`
    bool missing;              // the journal's folder does not exist yet
    int fileMode;              // of an existing journal.jsonl; -1: none
    std::uint64_t limit;       // rotation
    int code;
    const char* reason;
    bool lineWritten;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

// Run as an ordinary user (as root, in a child dropped to "nobody"), since
// root ignores file modes.
TEST_P(FailureTest, NamesTheFileAndTheReason)
{
    const FailureCase& c = GetParam();
    QTemporaryDir dir;
    // QTemporaryDir makes a folder only its owner may enter; without this, the child that has
    // given up root could not reach the journal's folder at all.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    const QString parent = dir.path() + QStringLiteral("/desk");
    const QString folder = c.missing ? parent + QStringLiteral("/state") : parent;
    const QString file = folder + QStringLiteral("/journal.jsonl");
    ASSERT_TRUE(QDir().mkpath(parent));
    // With its newline this makes 401 bytes, past the limit of 100 in the rotation row; the text
    // need not be JSON, as only the size matters.
    const QByteArray before(400, 'x');
    if (c.fileMode >= 0) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before + '\n'), before.size() + 1);
        f.close();
        ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), static_cast<mode_t>(c.fileMode)), 0);
        // The desk user's own file: one anyone could write is refused.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(file.toLocal8Bit().constData(), 65534, 65534), 0);
        }
    }
    // Comes after the file has been made, since an ordinary user could no longer create one in a
    // folder of mode 0555.
    ASSERT_EQ(::chmod(parent.toLocal8Bit().constData(), c.folderMode), 0);

    // The outcome travels back as text, the code, a space and the message, so that the parent can
    // check it without sharing memory with the code run as the desk user.
    const std::string outcome = kd::test::asDeskUser([&] {
        Journal journal(folder.toStdString(), Rotation{c.limit, 3});
        const kd::Status s = journal.append(detail("after"));
        return s ? std::string("ok") : std::to_string(s.error().code) + " " + s.error().message;
    });
    // Opened up again before the expectations, so the file can be read and the temporary folder
    // removed even when one of them fails.
    ASSERT_EQ(::chmod(parent.toLocal8Bit().constData(), 0777), 0);

    EXPECT_EQ(outcome.rfind(std::to_string(c.code) + " ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("日志文件 " + file.toStdString()), std::string::npos) << outcome;
    EXPECT_NE(outcome.find(c.reason), std::string::npos) << outcome;
    // For a file that was never made, contents() returns its marker text, which does not have this
    // ending and so counts as "not written".
    EXPECT_EQ(contents(file).endsWith("\"detail\":\"after\"}\n"), c.lineWritten) << contents(file).toStdString();
}

// In the last row the 0644 file can be appended to while the 0555 folder takes no new lock file,
// so rotation fails and the line still goes in. In the first row the same folder mode stops the
// journal file itself from being created, and nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Modes, FailureTest,
    ::testing::Values(
        FailureCase{"read-only folder, no file", 0555, false, -1, 0, kd::journal::kCannotWrite, "没有写入权限", false},
        FailureCase{"read-only file", 0777, false, 0444, 0, kd::journal::kCannotWrite, "没有写入权限", false},
        FailureCase{"folder cannot be made", 0555, true, -1, 0, kd::journal::kCannotWrite, "无法建立", false},
        // Full, and no lock file can be made: the line is kept all the same.
        FailureCase{"cannot rotate", 0555, false, 0644, 100, kd::journal::kCannotRotate, "journal.lock", true}),
    [](const auto& p) { return std::to_string(p.index); });

TEST(JournalRecorder, TellsTheFirstFailureOnlyOnceARun)
{
    QTemporaryDir dir;
    // A folder that is a file refuses root too.
    const QString notAFolder = dir.path() + QStringLiteral("/desk");
    QFile f(notAFolder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Journal journal(notAFolder.toStdString());
    std::vector<std::string> told;
    kd::journal::JournalRecorder recorder(journal, [&told](const kd::Error& e) { told.push_back(e.message); });

    ::testing::internal::CaptureStderr();
    // Three failures on one recorder, each with the same cause; the callback and standard error
    // may have one report between the three calls.
    for (int i = 0; i < 3; ++i)
        recorder.record(detail("x"));
    const std::string errors = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(notAFolder.toStdString() + "/journal.jsonl"), std::string::npos) << told[0];
    // Counting newlines shows that the whole of standard error is one message, and the next check
    // that it is the text the callback was given.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(told[0]), std::string::npos) << errors;
}

TEST(JournalRecorder, RecordsQuietlyWhenAllIsWell)
{
    QTemporaryDir dir;
    Journal journal(dir.path().toStdString());
    int told = 0;
    kd::journal::JournalRecorder recorder(journal, [&told](const kd::Error&) { ++told; });
    recorder.record(full());
    recorder.record(detail("second"));
    // Checked together with the stored lines: silence alone would also be the result of a recorder
    // that dropped everything.
    EXPECT_EQ(told, 0);
    const std::vector<QByteArray> lines = allLines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(detailOf(lines[1]), QStringLiteral("second"));
}

} // namespace
