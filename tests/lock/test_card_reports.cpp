// Reports kept on disk until the PMS takes them: a real queue folder, PMS
// answers scripted, and crashes of a real process.
#include "core/pms/report_queue.h"
#include "lock/card_reports.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <algorithm>
#include <functional>
#include <map>

using kd::lock::QueuedReports;
using kd::pms::Request;

namespace {

// A PMS: up (200 unless a status is queued) or down.
class ScriptedPms : public kd::pms::Pms {
public:
    bool down = false;
    std::deque<int> statuses;       // answered in turn, then 200
    std::vector<Request> received;  // what reached the PMS, in order
    std::function<void()> onSend;   // runs before anything is sent

    kd::Result<kd::pms::Answer> ask(const Request& request) override
    {
        if (onSend)
            onSend();
        if (down)
            return kd::Error{kd::pms::kNoAnswer, "无法连接 PMS 主机 127.0.0.1:9"};
        received.push_back(request);
        kd::pms::Answer answer;
        answer.status = kd::pms::HttpStatus{200};
        if (!statuses.empty()) {
            answer.status = kd::pms::HttpStatus{statuses.front()};
            statuses.pop_front();
        }
        answer.body = "OK";
        answer.host = QStringLiteral("127.0.0.1:9");
        return answer;
    }
};

class Journal : public kd::journal::Recorder {
public:
    std::vector<std::string> steps;  // "operation:outcome door"
    std::vector<kd::journal::Entry> entries;
    void record(const kd::journal::Entry& e) override
    {
        steps.push_back(e.operation + ":" + e.outcome + " " + e.door);
        entries.push_back(e);
    }
};

Request request(const char* door) { return {kd::pms::Call::SaveRoomNo, "H001", door}; }

class ReportsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("reports"));
    ScriptedPms traced;  // writes DATEMAN in the module
    ScriptedPms plain;
    Journal journal;

    // A module's reports over the desk's folder, as each start makes them.
    struct Module {
        kd::pms::ReportQueue queue;
        QueuedReports reports;
        Module(ReportsTest& t, int sendingWaitMs = 5000, kd::pms::FileCalls calls = {})
            : queue(t.folder, std::move(calls)), reports(t.traced, t.plain, queue, t.journal, sendingWaitMs)
        {
        }
    };
    void setDown(bool down) { traced.down = plain.down = down; }
    qsizetype kept() const { return QDir(folder).entryList({QStringLiteral("*.report")}, QDir::Files).size(); }
    QStringList everything() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }
    // A file in the reports folder, as anyone who can write there may leave it.
    QString plant(const QString& name, const QByteArray& text)
    {
        QDir().mkpath(folder);
        QFile f(QDir(folder).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
        EXPECT_EQ(f.write(text), text.size());
        return f.fileName();
    }
};

// A kept report as the queue writes it today, and as it wrote it before.
QByteArray keptReport(const QByteArray& door, const QByteArray& extra = {})
{
    return R"({"call":"saveRoomNo","hotel":"H001","door":")" + door + R"(","made":"2024-03-15T12:00:00.000Z")" +
           extra + "}\n";
}
QByteArray earlierReport(const char* method, const QByteArray& pathAndQuery)
{
    return R"({"id":"x","made":"2024-03-15T12:00:00.000Z","method":")" + QByteArray(method) +
           R"(","path_and_query":")" + pathAndQuery + R"(","room":"8202"})";
}

TEST_F(ReportsTest, OutageKeepsEveryCardsReportAndTheNextStartSendsThemOldestFirst)
{
    {
        Module lock(*this);
        setDown(true);
        // Two cards for one order stay two reports.
        for (const char* door : {"8201", "8202", "8202"}) {
            const kd::Status sent = lock.reports.report("H001", door, {});
            ASSERT_FALSE(sent);
            EXPECT_NE(sent.error().message.find("报告已保存，PMS 恢复后自动重发。"), std::string::npos);
        }
        EXPECT_EQ(kept(), 3);
        EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("待发报告 3 份"));
    }

    setDown(false);
    Module next(*this);
    EXPECT_TRUE(next.reports.resend());
    EXPECT_EQ(plain.received, (std::vector<Request>{request("8201"), request("8202"), request("8202")}));
    EXPECT_TRUE(traced.received.empty()) << "a resent report must not replace the module's DATEMAN trace";
    EXPECT_EQ(kept(), 0);
    EXPECT_EQ(next.reports.waitingText(), QString());
    EXPECT_EQ(journal.steps,
              (std::vector<std::string>{"report:queued 8201", "report-resent:queued 8201", "report:queued 8202",
                                        "report-resent:queued 8201", "report:queued 8202", "report-resent:ok 8201",
                                        "report-resent:ok 8202", "report-resent:ok 8202"}));
}

TEST_F(ReportsTest, AFreshReportGoesAfterTheKeptOnesAndAloneIsTraced)
{
    Module lock(*this);
    traced.down = true;
    ASSERT_FALSE(lock.reports.report("H001", "8201", QStringLiteral("1203")));
    traced.down = false;

    EXPECT_TRUE(lock.reports.report("H001", "8305", {}));
    // A resent report still names the room its card was for.
    ASSERT_GE(journal.entries.size(), 2u);
    EXPECT_EQ(journal.steps[journal.steps.size() - 2], "report-resent:ok 8201");
    EXPECT_EQ(journal.entries[journal.entries.size() - 2].room, "1203");
    EXPECT_EQ(plain.received, std::vector<Request>{request("8201")});
    EXPECT_EQ(traced.received, std::vector<Request>{request("8305")});
    // Taking turns with other windows leaves nothing behind in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(ReportsTest, ARefusedReportIsKeptMarkedAndNotSentAgain)
{
    Module lock(*this);
    traced.statuses = {404};
    const kd::Status sent = lock.reports.report("H001", "8201", {});
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().message.find("HTTP 404"), std::string::npos);
    EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("PMS 拒收报告 1 份"));

    // Neither a resend nor a later card sends it again; a 5xx is retried.
    EXPECT_TRUE(lock.reports.resend());
    traced.statuses = {503};
    ASSERT_FALSE(lock.reports.report("H001", "8202", {}));
    EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("待发报告 1 份，PMS 拒收报告 1 份"));
    EXPECT_TRUE(lock.reports.resend());
    EXPECT_EQ(traced.received, (std::vector<Request>{request("8201"), request("8202")}));
    EXPECT_EQ(plain.received, std::vector<Request>{request("8202")});
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(journal.steps.back(), "report-resent:ok 8202");
}

// A report that cannot be kept still goes out once; the clerk hears of it
// only when it is lost - neither kept nor taken by the PMS.
TEST_F(ReportsTest, WithoutItsFolderAReportStillGoesOutOnce)
{
    QFile blocker(folder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Module lock(*this);

    EXPECT_TRUE(lock.reports.report("H001", "8201", QStringLiteral("1203")));
    EXPECT_EQ(traced.received, std::vector<Request>{request("8201")});
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.steps.back(), "report:ok 8201");
    EXPECT_EQ(journal.entries.back().room, "1203");
    EXPECT_EQ(journal.entries.back().pmsStatus, 200);

    traced.down = true;
    const kd::Status lost = lock.reports.report("H001", "8202", {});
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().message.find("无法连接 PMS"), std::string::npos) << lost.error().message;
    EXPECT_NE(lost.error().message.find("这份报告没有保留"), std::string::npos) << lost.error().message;
    EXPECT_EQ(journal.steps.back(), "report:failed 8202");
}

// Two windows on one desk (two processes) send the kept reports at the same
// time: each report reaches the PMS once.
TEST_F(ReportsTest, TwoModulesResendingAtOnceSendEachReportOnce)
{
    {
        Module lock(*this);
        setDown(true);
        for (const char* door : {"8201", "8202", "8203"})
            ASSERT_FALSE(lock.reports.report("H001", door, {}));
        setDown(false);
    }
    const QString pmsLog = dir.filePath(QStringLiteral("pms.log"));
    // A PMS that takes its time, so the two rounds overlap.
    plain.onSend = [&] {
        QThread::msleep(100);
        QFile log(pmsLog);
        if (log.open(QIODevice::Append))
            log.write("sent\n");
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Module other(*this);
        _exit(other.reports.resend() ? 0 : 1);
    }
    QThread::msleep(20);
    Module lock(*this);
    const kd::Status sent = lock.reports.resend();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Whoever came second waited for the first round and found nothing left.
    EXPECT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile log(pmsLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count('\n'), 3);
    EXPECT_EQ(kept(), 0);
}

TEST_F(ReportsTest, WhileAnotherWindowSendsTheFreshReportIsKeptForLater)
{
    Module lock(*this, 100);
    traced.down = true;
    ASSERT_FALSE(lock.reports.report("H001", "8201", {}));
    traced.down = false;
    auto held = kd::pms::ReportQueue(folder).takeTurn(1000);
    ASSERT_TRUE(held);

    const kd::Status sent = lock.reports.report("H001", "8202", {});
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().message.find("另一个窗口正在向 PMS 发送待发报告"), std::string::npos);
    EXPECT_EQ(kept(), 2);
    EXPECT_TRUE(plain.received.empty());
}

// The module dies during a report: before the PMS got it, or after the PMS
// took it but before it was removed from the folder. Either way the next
// start delivers it; in the second case the PMS hears of it twice - never
// not at all.
struct Crash {
    const char* name;
    bool pmsGotIt;
    size_t deliveredInAll;
};

void PrintTo(const Crash& c, std::ostream* os) { *os << c.name; }

class CrashDuringAReport : public ReportsTest, public ::testing::WithParamInterface<Crash> {};

TEST_P(CrashDuringAReport, NothingIsLostAndAtMostOneIsRepeated)
{
    const QString pmsLog = dir.filePath(QStringLiteral("pms.log"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Module lock(*this);
        traced.onSend = [&] {
            if (GetParam().pmsGotIt) {
                QFile log(pmsLog);
                if (log.open(QIODevice::Append))
                    log.write("saveRoomNo 8201\n");
                log.close();
            }
            _exit(9);
        };
        (void)lock.reports.report("H001", "8201", {});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_EQ(kept(), 1);

    Module next(*this);
    EXPECT_TRUE(next.reports.resend());
    QFile log(pmsLog);
    const size_t before = log.open(QIODevice::ReadOnly) ? size_t(log.readAll().count('\n')) : 0;
    EXPECT_EQ(plain.received, std::vector<Request>{request("8201")});
    EXPECT_EQ(before + plain.received.size(), GetParam().deliveredInAll);
    EXPECT_EQ(kept(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashDuringAReport,
                         ::testing::Values(Crash{"BeforeThePmsGotIt", false, 1}, Crash{"AfterThePmsTookIt", true, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// A module killed at any step of a card: while its report is kept pending,
// before and after the write, while the report is settled, before and after
// the PMS takes it. At the next start every card the encoder holds has
// reached the PMS or is taken up - named to the clerk, journalled unknown and
// sent - and nothing is left in the folder, whole or half-written.
struct Kill {
    const char* name;
    const char* at;   // a file call ("write", "fsync", "rename", "unlink"), "card-before", "card-after" or "pms"
    int nth;          // the how-manieth such file call
    bool interrupted; // the next start takes the card up as one that may have been written
};

void PrintTo(const Kill& k, std::ostream* os) { *os << k.name; }

class KillDuringACard : public ReportsTest, public ::testing::WithParamInterface<Kill> {};

TEST_P(KillDuringACard, NoWrittenCardIsLost)
{
    const Kill& kill = GetParam();
    const QString pmsLog = dir.filePath(QStringLiteral("pms.log"));
    const QString encoder = dir.filePath(QStringLiteral("encoder"));
    const auto append = [](const QString& file, const QByteArray& line) {
        QFile f(file);
        if (f.open(QIODevice::Append))
            f.write(line);
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::map<std::string, int> made;
        const auto step = [&](const char* what) {
            if (std::string(kill.at) == what && ++made[what] == std::max(kill.nth, 1))
                _exit(9);
        };
        kd::pms::FileCalls calls;
        calls.write = [step](int fd, const void* data, size_t size) {
            step("write");
            return ::write(fd, data, size);
        };
        calls.fsync = [step](int fd) {
            step("fsync");
            return ::fsync(fd);
        };
        calls.rename = [step](int at, const char* from, const char* to) {
            step("rename");
            return ::renameat(at, from, at, to);
        };
        calls.unlink = [step](int at, const char* name) {
            step("unlink");
            return ::unlinkat(at, name, 0);
        };
        traced.onSend = [&] {
            step("pms");
            append(pmsLog, "saveRoomNo 8201\n");
        };
        Module lock(*this, 5000, calls);
        const kd::lock::PendingReport pending = lock.reports.prepare("H001", "8201", QStringLiteral("1203"));
        step("card-before");
        append(encoder, "card 8201\n");
        step("card-after");
        (void)lock.reports.report(pending);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the kill point was never reached";

    Module next(*this);
    const std::vector<kd::lock::InterruptedCard> left = next.reports.recoverInterrupted();
    (void)next.reports.resend();
    QFile encoderLog(encoder);
    const bool cardMade = encoderLog.open(QIODevice::ReadOnly) && encoderLog.readAll().contains("8201");
    QFile log(pmsLog);
    const size_t pmsGot = (log.open(QIODevice::ReadOnly) ? size_t(log.readAll().count('\n')) : 0) +
                          plain.received.size();
    if (cardMade) {
        EXPECT_GE(pmsGot, 1u) << "a written card the PMS never heard of";
    }
    EXPECT_LE(pmsGot, 2u);
    ASSERT_EQ(left.size(), kill.interrupted ? 1u : 0u);
    if (kill.interrupted) {
        EXPECT_EQ(left[0].door, QStringLiteral("8201"));
        EXPECT_EQ(left[0].room, QStringLiteral("1203"));
        EXPECT_NE(std::find(journal.steps.begin(), journal.steps.end(), "write:unknown 8201"), journal.steps.end());
    }
    EXPECT_EQ(everything(), QStringList()) << "left in the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KillDuringACard,
    ::testing::Values(Kill{"WhileThePendingReportIsWritten", "write", 1, false},
                      Kill{"BeforeThePendingReportIsRenamedInPlace", "rename", 1, true},
                      Kill{"BeforeTheFolderIsSynced", "fsync", 2, true},
                      Kill{"BeforeTheWrite", "card-before", 1, true},
                      Kill{"AfterTheWrite", "card-after", 1, true},
                      Kill{"WhileTheReportIsSettled", "write", 2, true},
                      Kill{"BeforeTheSettledReportIsRenamedInPlace", "rename", 2, false},
                      Kill{"BeforeThePmsGetsIt", "pms", 1, false},
                      Kill{"AfterThePmsTookIt", "unlink", 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Whatever is left in the reports folder - by a clerk, a script or a broken
// disk - reaches the PMS only as a saveRoomNo built from a valid kept
// report's values. Each row plants one file between two good reports (doors
// 8201 and 8203) and says which doors the PMS hears of and whether the file
// is set aside as "<name>.bad". Outside the folder nothing changes.
struct Planted {
    const char* name;
    // Makes reports/b.report (or leaves something there); `outside` is a
    // file beyond the folder that must stay as it is.
    std::function<void(ReportsTest& t, const QString& file, const QString& outside)> plant;
    std::vector<QByteArray> sent;
    bool setAside;
    bool needsRoot = false;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class PlantedFile : public ReportsTest, public ::testing::WithParamInterface<Planted> {};

const std::vector<QByteArray> kGoodOnly{"8201", "8203"};

TEST_P(PlantedFile, OnlyValidReportsGoOutAsSaveRoomNoAndTheOthersStillDo)
{
    const Planted& row = GetParam();
    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    plant(QStringLiteral("a.report"), keptReport("8201"));
    plant(QStringLiteral("c.report"), keptReport("8203"));
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    {
        // A file elsewhere that reads as a report: nothing may reach it.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(keptReport("6666"));
    }
    const QString file = QDir(folder).filePath(QStringLiteral("b.report"));
    row.plant(*this, file, outside);
    const QStringList around = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    Module lock(*this);
    plain.statuses = {404};  // a refusal, which rewrites its report
    const kd::Status sent = lock.reports.resend();

    std::vector<Request> expected;
    for (const QByteArray& door : row.sent)
        expected.push_back(request(door.constData()));
    EXPECT_EQ(plain.received, expected);
    EXPECT_TRUE(traced.received.empty());
    EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".bad")), row.setAside);
    if (row.setAside) {
        EXPECT_FALSE(QFileInfo(file).exists() || QFileInfo(file).isSymLink());
        ASSERT_FALSE(sent);
        EXPECT_EQ(QString::fromStdString(sent.error().message).count(file), 1) << sent.error().message;
    } else {
        EXPECT_TRUE(sent) << sent.error().message;
    }
    // The first report was refused and stays, marked; the others went.
    EXPECT_EQ(everything(), QStringList({QStringLiteral("a.report")}) +
                                (row.setAside ? QStringList{QStringLiteral("b.report.bad")} : QStringList()));
    EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("PMS 拒收报告 1 份"));

    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), keptReport("6666"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), around);

    // Named once: the next round has nothing to say and nothing to send.
    const size_t before = plain.received.size();
    EXPECT_TRUE(lock.reports.resend());
    EXPECT_EQ(plain.received.size(), before);
}

void writeTo(const QString& file, const QByteArray& text)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
}

// A valid report padded with blanks (which JSON allows) to `size` bytes.
QByteArray paddedTo(qsizetype size)
{
    QByteArray text = keptReport("8202");
    return text + QByteArray(size - text.size(), ' ');
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlantedFile,
    ::testing::Values(
        Planted{"StoredPathToAnotherCall",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, earlierReport("GET", "../../../admin/deleteAll?everything=1"));
                },
                kGoodOnly, true},
        Planted{"CallOtherThanSaveRoomNo",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, R"({"call":"../../../admin/deleteAll?everything=1","hotel":"H001","door":"8202",)"
                               R"("made":"2024-03-15T12:00:00.000Z"})");
                },
                kGoodOnly, true},
        Planted{"PathInTheDoor",
                [](auto&, const QString& f, auto&) { writeTo(f, keptReport("../../../admin/deleteAll?everything=1")); },
                kGoodOnly, true},
        Planted{"LineBreakInTheDoor",
                [](auto&, const QString& f, auto&) { writeTo(f, keptReport("82%0D%0A02")); }, kGoodOnly, true},
        Planted{"LineBreakInAnEarlierFormDoor",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, earlierReport("POST", "saveRoomNo?id=H001&doorno=82%0D%0A02"));
                },
                kGoodOnly, true},
        Planted{"EarlierFormWithAKeyAdded",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, earlierReport("POST", "saveRoomNo?id=H001&doorno=8202&everything=1"));
                },
                kGoodOnly, true},
        Planted{"EarlierFormSaveRoomNoIsConvertedAndSent",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, earlierReport("POST", "saveRoomNo?id=H001&doorno=8202"));
                },
                {"8201", "8202", "8203"}, false},
        Planted{"GarbageJson", [](auto&, const QString& f, auto&) { writeTo(f, "{\"call\":\"saveRoomNo\",\x01"); },
                kGoodOnly, true},
        Planted{"AtTheSizeLimit", [](auto&, const QString& f, auto&) { writeTo(f, paddedTo(4096)); },
                {"8201", "8202", "8203"}, false},
        Planted{"OneByteOverTheSizeLimit", [](auto&, const QString& f, auto&) { writeTo(f, paddedTo(4097)); },
                kGoodOnly, true},
        Planted{"HalfAGigabyte",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, keptReport("8202"));
                    ASSERT_EQ(::truncate(QFile::encodeName(f).constData(), 512LL << 20), 0);
                },
                kGoodOnly, true},
        Planted{"LinkToAReportElsewhere",
                [](auto&, const QString& f, const QString& outside) { ASSERT_TRUE(QFile::link(outside, f)); },
                kGoodOnly, true},
        Planted{"Fifo",
                [](auto&, const QString& f, auto&) {
                    ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0664), 0);
                },
                kGoodOnly, true},
        Planted{"OthersMayWriteIt",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, keptReport("8202"));
                    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0666), 0);
                },
                kGoodOnly, true},
        Planted{"AnotherUsersOutsideTheFoldersGroup",
                [](auto&, const QString& f, auto&) {
                    writeTo(f, keptReport("8202"));
                    ASSERT_EQ(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
                },
                kGoodOnly, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The door code is GBK bytes: kept and resent byte for byte, blanks and all.
TEST_F(ReportsTest, AGbkDoorCodeComesBackExactly)
{
    const QByteArray door = "\xb7\xbf" "0012 30  ";  // a GBK character, inner and trailing blanks
    {
        Module lock(*this);
        traced.down = true;
        ASSERT_FALSE(lock.reports.report("H\xb7\xbf 1", door, QStringLiteral("1203")));
    }
    Module next(*this);
    EXPECT_TRUE(next.reports.resend());
    EXPECT_EQ(plain.received, (std::vector<Request>{{kd::pms::Call::SaveRoomNo, "H\xb7\xbf 1", door}}));
}

// A delivered report that the folder does not let go of is not sent again in
// this run and does not keep the next one back; the next start sends it once
// more (at least once), and the one behind it too.
TEST_F(ReportsTest, AReportThatCannotBeRemovedIsNotSentAgainAndHoldsUpNothing)
{
    {
        Module lock(*this);
        setDown(true);
        for (const char* door : {"8201", "8202"})
            ASSERT_FALSE(lock.reports.report("H001", door, {}));
        setDown(false);
    }
    kd::pms::FileCalls refusing;
    refusing.unlink = [](int, const char*) {
        errno = EACCES;
        return -1;
    };
    for (int start = 1; start <= 2; ++start) {
        Module lock(*this, 5000, refusing);
        const kd::Status sent = lock.reports.resend();
        ASSERT_FALSE(sent);
        EXPECT_NE(sent.error().message.find("无法从待发队列删除"), std::string::npos);
        EXPECT_EQ(lock.reports.waitingText(), QString());
        EXPECT_TRUE(lock.reports.resend());
        // A fresh report goes alone (and cannot be removed either).
        EXPECT_FALSE(lock.reports.report("H001", "8300", {}));
        EXPECT_EQ(traced.received.size(), size_t(start));
    }
    EXPECT_EQ(plain.received, (std::vector<Request>{request("8201"), request("8202"), request("8201"),
                                                      request("8202"), request("8300")}));
    EXPECT_EQ(kept(), 4);
}

// A refusal that cannot be written down is still not sent again in this run.
TEST_F(ReportsTest, ARefusalThatCannotBeMarkedIsNotSentAgainThisRun)
{
    {
        Module lock(*this);
        traced.down = true;
        ASSERT_FALSE(lock.reports.report("H001", "8201", {}));
    }
    kd::pms::FileCalls full;
    full.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    Module lock(*this, 5000, full);
    plain.statuses = {404};
    const kd::Status sent = lock.reports.resend();
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().message.find("无法保存"), std::string::npos) << sent.error().message;
    EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("PMS 拒收报告 1 份"));
    EXPECT_TRUE(lock.reports.resend());
    EXPECT_EQ(plain.received, std::vector<Request>{request("8201")});
    EXPECT_EQ(everything().size(), 1) << "a temporary file was left";
}

// A report kept as a stored request is rewritten as the values it holds.
TEST_F(ReportsTest, AnEarlierFormReportIsRewrittenAsAValue)
{
    const QString file = plant(QStringLiteral("a.report"), earlierReport("POST", "saveRoomNo?id=H001&doorno=8202"));
    setDown(true);
    Module lock(*this);
    EXPECT_EQ(lock.reports.waitingText(), QStringLiteral("待发报告 1 份"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              R"({"call":"saveRoomNo","door":"8202","hotel":"H001","made":"2024-03-15T12:00:00.000Z"})" "\n");
}

// A file that is no report and cannot be renamed is skipped for the run and
// named once; the reports around it still go.
TEST_F(ReportsTest, ABadFileThatCannotBeRenamedIsSkippedAndNamedOnce)
{
    plant(QStringLiteral("a.report"), "garbage");
    plant(QStringLiteral("b.report"), keptReport("8202"));
    kd::pms::FileCalls stuck;
    stuck.rename = [](int at, const char* from, const char* to) {
        if (QByteArray(to).endsWith(".bad")) {
            errno = EPERM;
            return -1;
        }
        return ::renameat(at, from, at, to);
    };
    Module lock(*this, 5000, stuck);
    const kd::Status sent = lock.reports.resend();
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().message.find("a.report"), std::string::npos);
    EXPECT_NE(sent.error().message.find("本次跳过"), std::string::npos);
    EXPECT_TRUE(lock.reports.report("H001", "8203", {}));
    EXPECT_TRUE(lock.reports.resend());
    EXPECT_EQ(plain.received, std::vector<Request>{request("8202")});
    EXPECT_EQ(traced.received, std::vector<Request>{request("8203")});
    EXPECT_EQ(everything(), QStringList{QStringLiteral("a.report")});
}

// A full disk: a write, the sync, or a write cut short fails. The report is
// not kept - no empty or short file and no temporary one is left - but still
// goes out; only when the PMS does not take it either is the clerk told it is
// lost.
struct FullDisk {
    const char* name;
    std::function<void(kd::pms::FileCalls&)> fail;
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }

class OnAFullDisk : public ReportsTest, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(OnAFullDisk, AReportIsSentUnkeptAndALostOneIsTold)
{
    kd::pms::FileCalls calls;
    GetParam().fail(calls);
    Module lock(*this, 5000, calls);

    EXPECT_TRUE(lock.reports.report("H001", "8201", {}));
    traced.statuses = {503};
    const kd::Status lost = lock.reports.report("H001", "8202", {});
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().message.find("这份报告没有保留"), std::string::npos) << lost.error().message;
    EXPECT_NE(lost.error().message.find(std::strerror(ENOSPC)), std::string::npos) << lost.error().message;
    EXPECT_EQ(traced.received, (std::vector<Request>{request("8201"), request("8202")}));
    EXPECT_EQ(everything(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnAFullDisk,
    ::testing::Values(FullDisk{"WriteFails",
                               [](kd::pms::FileCalls& c) {
                                   c.write = [](int, const void*, size_t) -> ssize_t {
                                       errno = ENOSPC;
                                       return -1;
                                   };
                               }},
                      FullDisk{"WriteCutShort",
                               [](kd::pms::FileCalls& c) {
                                   // Half of every write lands; the next one finds the disk full.
                                   c.write = [half = true](int fd, const void* data, size_t size) mutable -> ssize_t {
                                       half = !half;
                                       if (half) {
                                           errno = ENOSPC;
                                           return -1;
                                       }
                                       return ::write(fd, data, size / 2);
                                   };
                               }},
                      FullDisk{"SyncFails",
                               [](kd::pms::FileCalls& c) {
                                   c.fsync = [](int) {
                                       errno = ENOSPC;
                                       return -1;
                                   };
                               }}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
