// Reports kept on disk until the PMS takes them: a real queue folder, PMS
// exchanges scripted at the transport, and crashes of a real process.
#include "core/pms/report_queue.h"
#include "lock/card_reports.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <deque>

using kd::lock::QueuedReports;
using kd::pms::Method;
using kd::pms::Reply;

namespace {

// A PMS seen from the transport: up (200 unless a status is queued) or down.
class ScriptedPms : public kd::pms::Transport {
public:
    bool down = false;
    std::deque<int> statuses;          // answered in turn, then 200
    std::vector<QByteArray> received;  // what reached the PMS, in order
    std::function<void()> onSend;      // runs before anything is sent

    kd::Result<Reply> send(Method method, const QByteArray& pathAndQuery) override
    {
        if (onSend)
            onSend();
        EXPECT_EQ(method, Method::Post);
        if (down)
            return kd::Error{kd::pms::kNoAnswer, "无法连接 PMS 主机 127.0.0.1:9"};
        received.push_back(pathAndQuery);
        int status = 200;
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        return Reply{status, "OK", QStringLiteral("127.0.0.1:9"), {}};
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

QByteArray request(const char* door) { return "saveRoomNo?id=H001&doorno=" + QByteArray(door); }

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
        Module(ReportsTest& t, int sendingWaitMs = 5000)
            : queue(t.folder), reports(t.traced, t.plain, queue, t.journal, sendingWaitMs)
        {
        }
    };
    void setDown(bool down) { traced.down = plain.down = down; }
    qsizetype kept() const { return QDir(folder).entryList({QStringLiteral("*.report")}, QDir::Files).size(); }
};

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
    EXPECT_EQ(plain.received, (std::vector<QByteArray>{request("8201"), request("8202"), request("8202")}));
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
    EXPECT_EQ(plain.received, std::vector<QByteArray>{request("8201")});
    EXPECT_EQ(traced.received, std::vector<QByteArray>{request("8305")});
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
    EXPECT_EQ(traced.received, (std::vector<QByteArray>{request("8201"), request("8202")}));
    EXPECT_EQ(plain.received, std::vector<QByteArray>{request("8202")});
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
    EXPECT_EQ(traced.received, std::vector<QByteArray>{request("8201")});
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
                    log.write(request("8201") + '\n');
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
    EXPECT_EQ(plain.received, std::vector<QByteArray>{request("8201")});
    EXPECT_EQ(before + plain.received.size(), GetParam().deliveredInAll);
    EXPECT_EQ(kept(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashDuringAReport,
                         ::testing::Values(Crash{"BeforeThePmsGotIt", false, 1}, Crash{"AfterThePmsTookIt", true, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
