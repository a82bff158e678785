// keydesk-journal --report: the chart's structure and counts, the failures
// table, escaping, and where the report may be written - the built program
// over a fixture journal of two files, and the categories it counts by.

#include "journal_reader/report.h"
#include "tests/journal/reader_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using kd::journal::Category;
using kd::test::ReaderRun;
using kd::test::runReader;

// A room and a detail that would break HTML or XML if put in unescaped.
constexpr const char* kHostileRoom = R"(<b>&amp;"8101'</b>)";
// The blank after \x01 is needed: a hex escape takes every hex digit that follows, so "\x01bell"
// would swallow the "be". The room above already contains "&amp;", which comes back unchanged only
// if its ampersand is escaped once more.
constexpr const char* kHostileDetail = "门号 <script>alert(1)</script> & \x01 bell";

void put(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
}

// Gives an empty string when the file cannot be opened, so a missing report fails the check on its
// content and does not stop the test here.
QString read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Issued, read, checked, cancelled, failed.
using Counts = std::array<int, 5>;

// What a report holds, as an XML reader finds it.
struct Parsed {
    QString error;                            // empty: well-formed
    QString svgNamespace;
    // Counted over the whole document, so with a chart by day and one by hour each axis is
    // expected twice.
    int xAxes = 0;
    int yAxes = 0;
    std::vector<std::pair<QString, Counts>> days;   // data-day, counts, in document order
    std::vector<std::pair<QString, Counts>> hours;  // data-hour
    QStringList texts;                        // every <text> and <title>
    std::vector<QStringList> failureRows;     // the cells of table.failures' body
    QStringList elements;                     // every element's name
};

// One pass over the document. The reader knows just the element it stands on, so `chart` and
// `inFailures` remember which chart or table the elements that follow belong to. An HTML page goes
// through the same XML reader, so it has to be well-formed XML too.
Parsed parse(const QString& document)
{
    Parsed p;
    QXmlStreamReader xml(document);
    QString chart;
    bool inFailures = false;
    // atEnd() also turns true on a parse error, so a broken document ends the loop; the error is
    // picked up after it.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Copied, because the reads further down move the reader on and its own name would then be
        // that of another element.
        const QString name = xml.name().toString();
        const QString cls = xml.attributes().value(QStringLiteral("class")).toString();
        p.elements.append(name);
        if (name == QLatin1String("svg"))
            p.svgNamespace = xml.namespaceUri().toString();
        // Set anew at each table, so a later table of another class switches the row collection
        // off again.
        if (name == QLatin1String("table"))
            inFailures = cls == QLatin1String("failures");
        // "chart " is six characters long, so a class of "chart days" leaves "days". The value
        // holds until the next chart starts.
        if (name == QLatin1String("g") && cls.startsWith(QLatin1String("chart ")))
            chart = cls.mid(6);
        if (name == QLatin1String("g") && cls == QLatin1String("axis x"))
            ++p.xAxes;
        if (name == QLatin1String("g") && cls == QLatin1String("axis y"))
            ++p.yAxes;
        if (name == QLatin1String("g") && cls == QLatin1String("bar")) {
            Counts counts{};
            // The position in kAllCategories is the position in Counts, so both must keep the
            // order issued, read, checked, cancelled, failed. A missing attribute reads as 0, just
            // like a count of zero.
            for (std::size_t i = 0; i < counts.size(); ++i)
                counts[i] = xml.attributes()
                                .value(QStringLiteral("data-") + kd::journal::categoryName(kd::journal::kAllCategories[i]))
                                .toInt();
            if (chart == QLatin1String("days"))
                p.days.emplace_back(xml.attributes().value(QStringLiteral("data-day")).toString(), counts);
            else if (chart == QLatin1String("hours"))
                p.hours.emplace_back(xml.attributes().value(QStringLiteral("data-hour")).toString(), counts);
        }
        // Reads on to the end of the element, so it stands after the checks that need the
        // attributes. The copied `name` keeps the row check below from taking what comes next for
        // a table row.
        if (name == QLatin1String("text") || name == QLatin1String("title"))
            p.texts.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        // Takes the whole row at once: readNextStartElement() goes from cell to cell and returns
        // false at the end of the row.
        if (inFailures && name == QLatin1String("tr")) {
            QStringList cells;
            bool heading = false;
            while (xml.readNextStartElement()) {
                p.elements.append(xml.name().toString());
                // One heading cell marks the row as the table's head, which is then left out of
                // failureRows.
                heading = heading || xml.name() == QLatin1String("th");
                // Must consume the cell to its end, or the next readNextStartElement() would go
                // down into this cell and not on to its neighbour.
                cells.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            }
            if (!heading)
                p.failureRows.push_back(cells);
        }
    }
    // Keeps the position with the message, so a failing test points into the generated document.
    if (xml.hasError())
        p.error = QStringLiteral("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
    return p;
}

// The journal and the reports have separate folders, so a test can count what a run left beside
// its report without meeting journal files.
class Report : public ::testing::Test {
protected:
    // On the 13th a write, a check and a read succeed, and the successful report counts as
    // nothing: 1, 1, 1, 0, 0. The 15th has one write and one cancel done and five failures: the
    // unknown write, the mismatch, the refused report, the failed read and the failed report. The
    // queued report counts as nothing.
    void SetUp() override
    {
        // Twelfth to sixteenth asked; entries on the 13th and the 15th only.
        put(dir.filePath(QStringLiteral("journal.1.jsonl")),
            R"({"time":"2026-12-13T09:00:01.001+08:00","program":"lock","operation":"write","outcome":"ok","room":"8101","door":"0012030001","code":1}
{"time":"2026-12-13T09:00:02.001+08:00","program":"lock","operation":"check","outcome":"ok","room":"8101","door":"0012030001","code":1}
{"time":"2026-12-13T09:00:03.001+08:00","program":"lock","operation":"report","outcome":"ok","room":"8101","door":"0012030001","pms_status":200}
not json
{"time":"2026-12-13T10:30:00.000+08:00","program":"quorel","operation":"read","outcome":"ok","door":"0012030001","code":1}
)");
        put(dir.filePath(QStringLiteral("journal.jsonl")),
            R"({"time":"2026-12-15T00:00:10.000+08:00","program":"lock","operation":"write","outcome":"unknown","room":"8102","door":"0012030002","code":-7}
{"time":"2026-12-15T00:01:00.000+08:00","program":"lock","operation":"check","outcome":"mismatch","room":"<b>&amp;\"8101'</b>","door":"0012030003","code":1,"detail":"门号 <script>alert(1)</script> & \u0001 bell"}
{"time":"2026-12-15T12:00:00.000+08:00","program":"lock","operation":"report","outcome":"queued","room":"8101","door":"0012030001"}
{"time":"2026-12-15T12:00:05.000+08:00","program":"lock","operation":"report-resent","outcome":"refused","room":"8101","door":"0012030001","pms_status":409}
{"time":"2026-12-15T13:00:00.000+08:00","program":"Torvane","operation":"write","outcome":"ok","card_no":"10000004","code":1}
{"time":"2026-12-15T13:20:00.000+08:00","program":"Torvane","operation":"read","outcome":"failed","code":4}
{"time":"2026-12-15T23:59:00.000+08:00","program":"lock","operation":"cancel","outcome":"ok","room":"8101","door":"0012030001","code":1}
{"time":"2026-12-15T23:59:59.999+08:00","program":"read","operation":"report","outcome":"failed","door":"010203","pms_status":503}
)");
    }

    // Appends to its own copy of the arguments, with --report and the file last. The folder
    // variables are taken out, so the given --folder is the only journal in play.
    ReaderRun report(const QString& file, QStringList arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KEYDESK_STATE_DIR"));
        env.remove(QStringLiteral("KEYDESK_DESK_DIR"));
        arguments << QStringLiteral("--folder") << dir.path() << QStringLiteral("--report") << file;
        return runReader(arguments, env);
    }

    // One day wider than the entries at both ends, so the chart has empty days before, between and
    // after the busy ones.
    QStringList days() const { return {QStringLiteral("--from"), QStringLiteral("2026-12-12"), QStringLiteral("--to"), QStringLiteral("2026-12-16")}; }

    QTemporaryDir dir;
    QTemporaryDir out;
};

TEST_F(Report, ChartHasAxesABarForEveryDayAndHourWithTheJournalsCounts)
{
    const QString svg = out.filePath(QStringLiteral("report.svg"));
    // The run must have ended before the file is read; the exit code is checked first, since
    // without a report the checks below would say little.
    const ReaderRun run = report(svg, days());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One unreadable line gives the singular "line", where the reader's own tests expect "2
    // lines". It does not keep the report from being written.
    EXPECT_TRUE(run.err.contains(QStringLiteral("1 line could not be read"))) << run.err.toStdString();

    const Parsed chart = parse(read(svg));
    ASSERT_TRUE(chart.error.isEmpty()) << chart.error.toStdString();
    // A file opened on its own is drawn as SVG only if its root is in this namespace.
    EXPECT_EQ(chart.svgNamespace, QStringLiteral("http://www.w3.org/2000/svg"));
    EXPECT_EQ(chart.xAxes, 2);
    EXPECT_EQ(chart.yAxes, 2);
    // Days without entries keep their place on the axis.
    const std::vector<std::pair<QString, Counts>> wantDays = {
        {QStringLiteral("2026-12-12"), {0, 0, 0, 0, 0}}, {QStringLiteral("2026-12-13"), {1, 1, 1, 0, 0}},
        {QStringLiteral("2026-12-14"), {0, 0, 0, 0, 0}}, {QStringLiteral("2026-12-15"), {1, 0, 0, 1, 5}},
        {QStringLiteral("2026-12-16"), {0, 0, 0, 0, 0}}};
    EXPECT_EQ(chart.days, wantDays);
    // Hours without entries are left out: operator[] adds them below with five zeros, which is why
    // the map is not const. Hours add up over the days and follow the time as written in the
    // journal: 13:00 has one write done and 13:20 one failed read, so hour 13 is 1, 0, 0, 0, 1.
    std::map<int, Counts> busy = {{0, {0, 0, 0, 0, 2}}, {9, {1, 0, 1, 0, 0}},  {10, {0, 1, 0, 0, 0}},
                                  {12, {0, 0, 0, 0, 1}}, {13, {1, 0, 0, 0, 1}}, {23, {0, 0, 0, 1, 1}}};
    // Fatal, since the loop indexes all 24 hours, including those without an entry.
    ASSERT_EQ(chart.hours.size(), 24u);
    for (int h = 0; h < 24; ++h) {
        EXPECT_EQ(chart.hours[static_cast<std::size_t>(h)].first, QString::number(h));
        EXPECT_EQ(chart.hours[static_cast<std::size_t>(h)].second, busy[h]) << "hour " << h;
    }
    // The numbers are the bar's counts for the 15th, 1, 0, 0, 1, 5, written out in words next to
    // the weekday.
    EXPECT_TRUE(chart.texts.contains(QStringLiteral("Tue 2026-12-15: 1 issued, 0 read, 0 checked, 1 cancelled, 5 failed")))
        << chart.texts.join(QLatin1Char('\n')).toStdString();
}

// The same charts as in the SVG file stand in the page, with the table of failures added.
TEST_F(Report, PageListsTheFailuresWithTheirCodesAndNeedsNothingOutside)
{
    const QString html = out.filePath(QStringLiteral("report.html"));
    const ReaderRun run = report(html, days());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = read(html);
    const Parsed page = parse(text);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();

    // operation, outcome, room, code, PMS status of each failure, oldest first.
    std::vector<std::vector<std::string>> failures;
    for (const QStringList& row : page.failureRows) {
        failures.emplace_back();
        // Picks the columns by position, so a column moved or added in the page's table must be
        // followed here. value() gives an empty string for a short row, which then shows as a
        // difference and does not crash.
        for (const int column : {2, 3, 4, 7, 8})
            failures.back().push_back(row.value(column).toStdString());
    }
    // The same five entries that make up the failed count of the 15th. The queued report is not
    // among them, because it is still waiting and has not failed. An empty string stands where the
    // journal has no room, code or status.
    const std::vector<std::vector<std::string>> want = {
        {"write", "unknown", "8102", "-7", ""},
        {"check", "mismatch", kHostileRoom, "1", ""},
        {"report-resent", "refused", "8101", "", "409"},
        {"read", "failed", "", "4", ""},
        {"report", "failed", "", "", "503"}};
    EXPECT_EQ(failures, want);
    EXPECT_EQ(page.days.size(), 5u);
    EXPECT_EQ(page.hours.size(), 24u);

    EXPECT_FALSE(page.elements.contains(QStringLiteral("script")));
    // Looks at the raw text as well as the parsed elements, since a browser is more lenient than
    // an XML reader.
    EXPECT_FALSE(text.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // Nothing may be loaded from elsewhere, so the page opens without a network. This cannot be
    // asked of the SVG file, whose namespace itself begins with "http:".
    for (const char* outside : {"http:", "https:", "//", "url("})
        EXPECT_FALSE(text.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
}

// A room given to --room lands in the chart's heading, the journal's room and
// detail in the table: each read back as it was.
TEST_F(Report, HostileTextsAreEscaped)
{
    // Both forms are tried, as the heading is drawn in both.
    for (const char* name : {"hostile.svg", "hostile.html"}) {
        const QString file = out.filePath(QString::fromLatin1(name));
        // Without --from and --to the chart covers the day of the one entry that matches, hence
        // the single date in the heading and the single bar below.
        const ReaderRun run = report(file, {QStringLiteral("--room"), QString::fromUtf8(kHostileRoom)});
        ASSERT_EQ(run.exitCode, 0) << name << run.err.toStdString();
        const Parsed parsed = parse(read(file));
        ASSERT_TRUE(parsed.error.isEmpty()) << name << parsed.error.toStdString();
        // Had the room's <b> gone in unescaped, it would turn up here as an element of its own.
        EXPECT_FALSE(parsed.elements.contains(QStringLiteral("b"))) << name;
        EXPECT_FALSE(parsed.elements.contains(QStringLiteral("script"))) << name;
        EXPECT_TRUE(parsed.texts.contains(QStringLiteral("Card operations per day, 2026-12-15 — room ") +
                                          QString::fromUtf8(kHostileRoom)))
            << name << parsed.texts.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(parsed.days.size(), 1u) << name;
        // The one matching entry is the check that ended in a mismatch, so it counts as failed and
        // not as checked.
        EXPECT_EQ(parsed.days.front().second, (Counts{0, 0, 0, 0, 1})) << name;
    }
    // Just the page is read again, because the table with the detail is not part of the SVG file.
    const Parsed page = parse(read(out.filePath(QStringLiteral("hostile.html"))));
    ASSERT_EQ(page.failureRows.size(), 1u);
    // The control character is the one thing XML cannot hold: a blank instead.
    EXPECT_EQ(page.failureRows.front().value(9), QString::fromUtf8(kHostileDetail).replace(QChar(1), QLatin1Char(' ')));
}

struct TargetCase {
    const char* name;
    // Empty when nothing is to stand there, which the test asks before calling it and again when
    // it counts the files.
    std::function<void(const QString& target)> plant;  // what stands under the report's name
    // The last one is the report's file name and those before it are options; TARGET is replaced
    // by the path in the test's folder. An empty list means the plain target.
    std::vector<const char*> arguments;
    int exitCode;
    // Whether a regular file with the new report stands under the target's name afterwards.
    bool written;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class Targets : public Report, public ::testing::WithParamInterface<TargetCase> {};

// Each case plants something under the report's name, runs the program and looks at what stands
// there then.
TEST_P(Targets, ReportIsWrittenWholeOnlyOverARegularFile)
{
    const QString target = out.filePath(QStringLiteral("report.html"));
    const QString other = out.filePath(QStringLiteral("other"));
    // The file that the planted link points to: were the link followed, "keep" would be
    // overwritten. It also counts in the folder at the end, which holds two names where something
    // was planted or written and one where not.
    put(other, "keep");
    if (GetParam().plant)
        GetParam().plant(target);
    QStringList arguments;
    for (const char* a : GetParam().arguments)
        arguments.append(QString::fromUtf8(a).replace(QStringLiteral("TARGET"), target));
    // takeLast() also removes the name from the options, so it is not passed twice. "TARGET.txt"
    // becomes report.html.txt, a name whose last suffix is the wrong one.
    const QString file = arguments.isEmpty() ? target : arguments.takeLast();
    const ReaderRun run = report(file, arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    // Never opened unless a regular file: a FIFO would hold the test.
    const QFileInfo info(target);
    // isFile() follows links, so a link to "other" would pass as a file; isSymLink() rules it out.
    // The order of the conditions matters, as read() opens the file and must come last.
    EXPECT_EQ(info.isFile() && !info.isSymLink() && read(target).startsWith(QStringLiteral("<!DOCTYPE html>")),
              GetParam().written);
    EXPECT_EQ(read(other), QStringLiteral("keep"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              GetParam().plant || GetParam().written ? 2 : 1);
}

// Exit code 2 stands for arguments that are refused, 3 for a name that holds something other than
// a regular file. The suffix is compared with its case, so .HTML is refused. The link's target is
// relative and therefore resolves to the file beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Targets,
    ::testing::Values(
        TargetCase{"new file", {}, {}, 0, true},
        TargetCase{"an old report replaced", [](const QString& planted) { put(planted, "old"); }, {}, 0, true},
        TargetCase{"a link refused, not followed",
                   [](const QString& planted) { ASSERT_EQ(::symlink("other", QFile::encodeName(planted).constData()), 0); }, {}, 3,
                   false},
        TargetCase{"a folder refused", [](const QString& planted) { ASSERT_TRUE(QDir().mkdir(planted)); }, {}, 3, false},
        TargetCase{"a FIFO refused", [](const QString& planted) { ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0); },
                   {}, 3, false},
        TargetCase{"neither .html nor .svg", {}, {"TARGET.txt"}, 2, false},
        TargetCase{"not .htm either", {}, {"TARGET.htm"}, 2, false},
        TargetCase{"nor .HTML", {}, {"TARGET.HTML"}, 2, false},
        TargetCase{"days the wrong way round", {}, {"--from", "2026-12-15", "--to", "2026-12-13", "TARGET"}, 2, false},
        TargetCase{"more than a year", {}, {"--from", "2025-01-01", "--to", "2026-12-13", "TARGET"}, 2, false}),
    [](const auto& p) { return std::to_string(p.index); });

// A replaced report keeps the mode its administrator gave it; a new one is
// made 0640, whatever the umask.
struct ModeCase {
    // Also becomes part of the test's name, see the suite below.
    const char* name;
    // Signed, unlike mode_t, so that -1 can say that there is no file.
    int oldMode;  // -1: no report there yet
    mode_t mode;
};

class ReportMode : public Report, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReportMode, ReplacedKeepsItsModeNewIs0640)
{
    const QString target = out.filePath(QStringLiteral("report.html"));
    // The mode is set with chmod() after the file is made, because the umask takes part in the
    // mode of a new file and 0664 could come out as 0644.
    if (GetParam().oldMode >= 0) {
        put(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(GetParam().oldMode)), 0);
    }
    // No dates are given, so the report covers what the journal holds.
    const ReaderRun run = report(target);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The word struct is needed here, since the function stat() hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask drops the file type and keeps the permissions with the set-id and sticky bits, so a
    // stray special bit would show as a difference.
    EXPECT_EQ(info.st_mode & 07777, GetParam().mode);
    // Without this a program that left the old file alone would pass on mode. It matters most for
    // 0444, where an ordinary user cannot write into the old file and it has to be replaced all
    // the same.
    EXPECT_TRUE(read(target).startsWith(QStringLiteral("<!DOCTYPE html>")));
}

// googletest takes letters, digits and underscores in a test name, so "read only" is turned into
// "read_only"; the other names can be used as they are. A new case with a blank in its name needs
// the same treatment.
INSTANTIATE_TEST_SUITE_P(Modes, ReportMode,
                         ::testing::Values(ModeCase{"new", -1, 0640}, ModeCase{"private", 0600, 0600},
                                           ModeCase{"shared", 0664, 0664}, ModeCase{"read only", 0444, 0444}),
                         [](const auto& p) { return std::string(p.param.name) == "read only" ? std::string("read_only")
                                                                                             : std::string(p.param.name); });

// What each line counts as: only a card operation that succeeded counts as
// done; a report is no operation of its own unless it failed.
TEST(ReportCategories, FollowTheOperationAndItsOutcome)
{
    struct Case {
        const char* operation;
        const char* outcome;
        // Empty means that the entry adds to no bar at all, which is different from counting as
        // failed.
        std::optional<Category> category;
    };
    // The outcome decides first whether something failed: "unchecked" and "mismatch" put a check
    // under failed, although its card may have been written. "queued" fails nothing, as the report
    // is still to be sent. An operation that is not known here, "beep", counts as nothing when it
    // is ok.
    const Case cases[] = {
        {"write", "ok", Category::kIssued},         {"write", "failed", Category::kFailed},
        {"write", "unknown", Category::kFailed},    {"read", "ok", Category::kRead},
        {"read", "failed", Category::kFailed},      {"check", "ok", Category::kChecked},
        {"check", "mismatch", Category::kFailed},   {"check", "unchecked", Category::kFailed},
        {"cancel", "ok", Category::kCancelled},     {"cancel", "failed", Category::kFailed},
        {"report", "ok", std::nullopt},             {"report", "queued", std::nullopt},
        {"report", "failed", Category::kFailed},    {"report-resent", "refused", Category::kFailed},
        {"report-resent", "ok", std::nullopt},      {"beep", "ok", std::nullopt},
    };
    // EXPECT, not ASSERT, so one wrong pair does not hide the others; operation and outcome are
    // printed, as the categories alone would not tell which pair it was.
    for (const Case& c : cases)
        EXPECT_EQ(kd::journal::categoryOf(QString::fromLatin1(c.operation), QString::fromLatin1(c.outcome)), c.category)
            << c.operation << " " << c.outcome;
}

} // namespace
