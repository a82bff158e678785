// keydesk-journal end to end: the built program over a journal of three files
// with a torn line and a line of garbage in it.

#include "tests/journal/reader_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Decodes as UTF-8, because arguments and expected rows may be Chinese, such as 大堂.
QStringList texts(const std::vector<const char*>& list)
{
    QStringList out;
    for (const char* s : list)
        out.append(QString::fromUtf8(s));
    return out;
}

using kd::test::ReaderRun;
using kd::test::runReader;

// A failed ASSERT leaves this helper, not the test that called it. The file is flushed and closed
// when `f` goes out of scope, so the text is on disk before the program starts.
void put(const QString& path, const char* text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), static_cast<qint64>(qstrlen(text)));
}

// Columns a terminal gives `text`, Chinese characters two each.
int displayWidth(const QString& text)
{
    int width = 0;
    // Counts code points, not UTF-16 units, so a character outside the basic plane is one step. 大堂
    // and 8101 both give 4, though their lengths are 2 and 4.
    for (const char32_t c : text.toUcs4())
        width += (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFF60) ? 2 : 1;
    return width;
}

// Each test gets a folder of its own with the same five readable entries, known by their details
// e1 to e5, and the folder goes away with the fixture.
class Reader : public ::testing::Test {
protected:
    // The highest number in a file name holds the oldest entries and journal.jsonl the newest.
    // Reading the files in another order would break the order e1 to e5 that the tests expect.
    void SetUp() override
    {
        // Room as the order names it (lock only); door as the card or the
        // report names it, padded with blanks as libraries return it.
        put(dir.filePath(QStringLiteral("journal.2.jsonl")),
            R"({"time":"2026-12-13T09:00:01.001+08:00","program":"lock","operation":"write","outcome":"ok","room":"8101","door":"0012030001","check_in":"2026-12-13 14:00:00","check_out":"2026-12-15 12:00:00","code":0,"detail":"e1"})"
            "\n");
        // The second line is cut off inside a string and is one of the two unreadable ones. The
        // Chinese outcome of e2 takes two columns a character, so padding by length would push its
        // door out of line. e3 lies in the last millisecond of its day.
        put(dir.filePath(QStringLiteral("journal.1.jsonl")),
            R"({"time":"2026-12-14T10:00:00.500+08:00","program":"quorel","operation":"read","outcome":"已读","door":"0012030001   ","detail":"e2"})"
            "\n"
            R"({"time":"2026-12-14T11:00:00.000+08:00","program":"lo)"
            "\n"
            R"({"time":"2026-12-14T23:59:59.999+08:00","program":"read","operation":"report","outcome":"failed","door":" 010203 ","pms_status":500,"detail":"e3"})"
            "\n");
        // e4 falls on midnight exactly, the other side of the day's border from e3: a filter for
        // the 14th must take e3 and leave e4. The line that is no JSON is the second unreadable
        // one.
        put(dir.filePath(QStringLiteral("journal.jsonl")),
            R"({"time":"2026-12-15T00:00:00.000+08:00","program":"lock","operation":"check","outcome":"mismatch","room":"大堂","door":"0012030099","code":-3,"detail":"e4"})"
            "\n"
            "not json at all\n"
            R"({"time":"2026-12-15T18:30:00.250+08:00","program":"lock","operation":"cancel","outcome":"ok","room":"8101","door":"0012030001","detail":"e5"})"
            "\n");
    }

    // Takes out both folder variables, so settings of the machine that runs the tests cannot lead
    // the program to another journal.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
        env.remove(QStringLiteral("KEYDESK_DESK_DIR"));
        return env;
    }

    QTemporaryDir dir;
};

// The detail of every row, checking on the way that each row's columns line up
// with the heading's. An empty table (no matching entries) gives "<no table>".
QStringList rowsOf(const QString& out)
{
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {QStringLiteral("<no table>")};
    const QString heading = lines.takeFirst();
    // Splitting at blanks works because no column name contains one; "check-in" is written with a
    // hyphen.
    const QStringList names = heading.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("time,program,operation,outcome,room,door,check-in,check-out,card,code,PMS,detail"));
    // Measures in display columns, not characters, so it can be compared with rows that hold
    // Chinese text.
    const auto column = [&](const char* name) {
        return displayWidth(heading.left(heading.indexOf(QLatin1String(name))));
    };
    QStringList details;
    for (const QString& line : lines) {
        // The detail is the last column and the fixture's details have no blanks, so the last word
        // of a row is its id.
        const QString id = line.section(QLatin1Char(' '), -1);
        EXPECT_EQ(displayWidth(line.left(line.lastIndexOf(id))), column("detail")) << line.toStdString();
        // e2 and e3 have no room, hence the check for a match before the column is compared.
        const qsizetype room = line.indexOf(QRegularExpression(QStringLiteral("8101|大堂")));
        if (room >= 0) {
            EXPECT_EQ(displayWidth(line.left(room)), column("room")) << line.toStdString();
        }
        // Not guarded like the room, because each of the five entries has a door. The pattern is
        // the start the lock doors share, so it finds 0012030001 and 0012030099 alike.
        const qsizetype door = line.indexOf(QRegularExpression(QStringLiteral("00120300|010203")));
        EXPECT_EQ(displayWidth(line.left(door)), column("door")) << line.toStdString();
        details.append(id);
    }
    return details;
}

// `arguments` come before --folder on the command line; `rows` are the details expected, oldest
// first.
struct ReaderCase {
    const char* name;
    std::vector<const char*> arguments;
    std::vector<const char*> rows;
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class Filters : public Reader, public ::testing::WithParamInterface<ReaderCase> {};

// No match is not an error: exit code 0 and an empty table. The two unreadable lines are reported
// in each case, whatever the filter or -n leaves to show.
TEST_P(Filters, ShowTheLastMatchingEntriesOldestFirst)
{
    const ReaderRun run = runReader(texts(GetParam().arguments) + QStringList{QStringLiteral("--folder"), dir.path()},
                              environment());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(rowsOf(run.out), texts(GetParam().rows)) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("2 lines could not be read"))) << run.err.toStdString();
}

// Filters come before -n: up to the 14th e1, e2 and e3 match and the last one is e3, while cutting
// to one entry first would leave e5 and then nothing. Room and door must both match when both are
// given: e1 and e5 do, and -n 1 keeps e5. The tests are named by index, since googletest does not
// take the blanks and commas of the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filters,
    ::testing::Values(
        ReaderCase{"all three files", {}, {"e1", "e2", "e3", "e4", "e5"}},
        ReaderCase{"the last two", {"-n", "2"}, {"e4", "e5"}},
        ReaderCase{"one room, blanks ignored", {"--room", " 8101"}, {"e1", "e5"}},
        ReaderCase{"a room in Chinese", {"--room", "大堂"}, {"e4"}},
        ReaderCase{"one door code, the card's padding ignored", {"--door", "0012030001"}, {"e1", "e2", "e5"}},
        ReaderCase{"a door number read, blanks ignored", {"--door", "010203 "}, {"e3"}},
        ReaderCase{"a room is not a door", {"--door", "8101"}, {"<no table>"}},
        ReaderCase{"a door is not a room", {"--room", "0012030001"}, {"<no table>"}},
        ReaderCase{"room and door", {"--room", "8101", "--door", "0012030001", "-n", "1"}, {"e5"}},
        ReaderCase{"one day", {"--date", "2026-12-14"}, {"e2", "e3"}},
        ReaderCase{"from a day on", {"--from", "2026-12-14"}, {"e2", "e3", "e4", "e5"}},
        ReaderCase{"up to a day, the last one", {"--to", "2026-12-14", "-n", "1"}, {"e3"}},
        ReaderCase{"door and days", {"--door", "0012030001", "--from", "2026-12-14", "--to", "2026-12-15"},
                   {"e2", "e5"}}),
    [](const auto& p) { return std::to_string(p.index); });

TEST_F(Reader, TimeShownToTheSecondWithItsOffset)
{
    const ReaderRun run = runReader({QStringLiteral("--folder"), dir.path(), QStringLiteral("-n"), QStringLiteral("1")},
                              environment());
    // The line break in front ties the time to the start of a row. The journal's .250 is dropped
    // and its +08:00 kept, so the time is not converted to the zone of the machine.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\n2026-12-15 18:30:00+08:00  lock"))) << run.out.toStdString();
}

// Without --folder: the state folder the modules use.
TEST_F(Reader, FindsTheStateFolder)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("KEYDESK_STATE_DIR"), dir.path());
    // Points nowhere, so the entry can only be found through the state folder.
    env.insert(QStringLiteral("KEYDESK_DESK_DIR"), QStringLiteral("/nonexistent"));
    const ReaderRun run = runReader({QStringLiteral("-n"), QStringLiteral("1")}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(rowsOf(run.out), QStringList{QStringLiteral("e5")}) << run.out.toStdString();
}

TEST_F(Reader, RefusesBadArgumentsWithTwo)
{
    // A day that does not exist, --date together with --from, another date format, a negative
    // count, a word for a count, an unknown option and a stray file name.
    const std::vector<const char*> cases[] = {
        {"--date", "2026-02-30"},
        {"--date", "2026-12-14", "--from", "2026-12-01"},
        {"--from", "15.12.2026"},
        {"-n", "-1"},
        {"-n", "many"},
        {"--bogus"},
        {"journal.jsonl"},
    };
    for (const auto& c : cases) {
        const QStringList arguments = texts(c);
        // The folder is good in each case, so the refusal can only come from the arguments under
        // test.
        const ReaderRun run = runReader(arguments + QStringList{QStringLiteral("--folder"), dir.path()}, environment());
        EXPECT_EQ(run.exitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        // A refusal prints nothing on standard output, so a caller that pipes the table gets no
        // half result; the message goes to standard error.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("--help"))) << run.err.toStdString();
    }
    // Help that was asked for is a success and goes to standard output, unlike the hint after a
    // bad argument.
    const ReaderRun help = runReader({QStringLiteral("--help")}, environment());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--room <R>"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--door <D>"))) << help.out.toStdString();
}

} // namespace
