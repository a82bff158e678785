// The reading window's commands against job-level fakes of the IC-card
// reader, the PMS and hotel.ini: which jobs run in which order, what reaches
// the PMS, what the window is told.
#include "read/read_commands.h"

#include "core/settings/desk_settings.h"
#include "core/settings/profile.h"
#include "core/text/text.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using kd::fakes::FakeIcCardReader;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;
using kd::fakes::Scripted;
using Jobs = std::vector<std::string>;
using Requests = std::vector<kd::pms::Request>;

// What the window was told, in order, with how many reader jobs had run by then.
class RecordingView : public kd::read::ReadView {
public:
    struct Event {
        std::string what;  // "error", "port", "close" or "end"
        std::string detail;  // the error's message, the port's code
        std::size_t jobsBefore = 0;
        bool operator==(const Event&) const = default;
    };
    explicit RecordingView(const FakeIcCardReader& reader) : reader_(reader) {}

    std::vector<Event> events;
    std::vector<std::string> whats() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e.what);
        return out;
    }

    void showError(const kd::Error& error) override { record("error", error.message); }
    void showPortNotOpened(std::int32_t code) override { record("port", std::to_string(code)); }
    void closeWindow() override { record("close", {}); }
    void endWithError(const kd::Error& error) override { record("end", error.message); }
    std::vector<QString> waits;  // what each step said it waits for
    void setWaiting(const QString& text) override { waits.push_back(text); }

private:
    void record(std::string what, std::string detail)
    {
        events.push_back({std::move(what), std::move(detail), reader_.calls.size()});
    }
    const FakeIcCardReader& reader_;
};

class ReadCommandsTest : public ::testing::Test {
protected:
    ReadCommandsTest() { settings.set("MAIN", "hotel", "H001"); }
    // The card the reader finds: card data, then card number.
    void layCard(const QByteArray& data, const QByteArray& cardNo = "C0FFEE42")
    {
        reader.setResult("readData", 0, {data, cardNo});
    }
    static kd::pms::Request report(const QByteArray& hotel, const QByteArray& door)
    {
        return {kd::pms::Call::ReadCard, hotel, door};
    }

    FakeSettings settings;
    kd::DeskSettings desk{settings};
    FakeIcCardReader reader;
    FakePms pms;
    RecordingView view{reader};
    kd::read::ReadCommands commands{desk, reader, pms, view};
};

TEST_F(ReadCommandsTest, OpenReadsReportsAndClosesWithoutAWord)
{
    layCard("ABCD123456XYZ");
    commands.open();

    EXPECT_EQ(commands.hotel(), "H001");
    EXPECT_EQ(reader.jobs(), (Jobs{"openPort", "readData", "closePort"}));
    EXPECT_EQ(pms.requests, Requests{report("H001", "123456")});
    EXPECT_EQ(view.whats(), Jobs{"close"});
    EXPECT_TRUE(commands.reported());
    // The report is the PMS's business: nothing is written here.
    EXPECT_TRUE(settings.writes.empty());
}

TEST_F(ReadCommandsTest, CardNumberNeverReachesThePms)
{
    layCard("ABCD123456XYZ", "CARDNO7788");
    commands.open();
    ASSERT_EQ(pms.requests.size(), 1u);
    for (const QByteArray& v : {pms.requests[0].hotel, pms.requests[0].door})
        EXPECT_FALSE(v.contains("7788")) << v.constData();
}

TEST_F(ReadCommandsTest, HotelIdGoesOutAsItStandsAndMissingGoesOutEmpty)
{
    layCard("ABCD654321");
    for (const char* hotel : {" H 9 ", static_cast<const char*>(nullptr)}) {
        FakeSettings ini;
        if (hotel)
            ini.set("MAIN", "hotel", hotel);
        kd::DeskSettings deskOf{ini};
        FakePms pmsOf;
        RecordingView seen{reader};
        kd::read::ReadCommands opened{deskOf, reader, pmsOf, seen};
        opened.open();
        EXPECT_EQ(pmsOf.requests, Requests{report(hotel ? hotel : "", "654321")});
    }
}

// A hotel.ini that cannot be read at all (a FIFO, say) ends the module with
// its error: no card is read, nothing goes to the PMS, and it is not reported.
TEST_F(ReadCommandsTest, UnreadableHotelIniEndsTheModuleBeforeTheCard)
{
    layCard("ABCD123456XYZ");
    settings.readError = kd::Error{kd::profile::kNotRegular, "无法读取 /desk/hotel.ini：不是普通文件"};
    commands.open();

    EXPECT_TRUE(reader.jobs().empty());
    EXPECT_TRUE(pms.requests.empty());
    ASSERT_EQ(view.whats(), Jobs{"end"});
    EXPECT_EQ(view.events[0].detail, "无法读取 /desk/hotel.ini：不是普通文件");
    EXPECT_FALSE(commands.reported());
}

TEST_F(ReadCommandsTest, AnEmptyAnswerStillCountsAsTheReport)
{
    layCard("ABCD123456");
    pms.answers.push_back(FakePms::ok(QByteArray()));
    commands.readCard();
    EXPECT_EQ(view.whats(), Jobs{"close"});
    EXPECT_TRUE(commands.reported());
}

struct DoorCase {
    const char* name;
    const char* cardData;  // UTF-8 here, GBK on the card
    const char* door;
};
void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DoorNumberTest : public ReadCommandsTest, public ::testing::WithParamInterface<DoorCase> {};

TEST_P(DoorNumberTest, SixBytesFromTheFifth)
{
    EXPECT_EQ(kd::read::doorNumber(kd::text::utf8ToGbk(GetParam().cardData)), kd::text::utf8ToGbk(GetParam().door));
    // And that is what the read reports.
    layCard(kd::text::utf8ToGbk(GetParam().cardData));
    commands.open();
    EXPECT_EQ(pms.requests, Requests{report("H001", kd::text::utf8ToGbk(GetParam().door))});
}

INSTANTIATE_TEST_SUITE_P(Cases, DoorNumberTest,
    ::testing::Values(DoorCase{"Longer", "ABCD123456XYZ", "123456"}, DoorCase{"Exact", "ABCD123456", "123456"},
                      DoorCase{"Shorter", "ABCD12", "12"}, DoorCase{"FourBytes", "ABCD", ""},
                      DoorCase{"ThreeBytes", "ABC", ""}, DoorCase{"Empty", "", ""},
                      // Positions count GBK bytes: each Chinese character takes two.
                      DoorCase{"ChineseBefore", "房间123456", "123456"},
                      DoorCase{"ChineseInside", "AB房间号码ZZ", "间号码"}),
    [](const auto& p) { return std::string(p.param.name); });

class OpenPortFailureTest : public ReadCommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenPortFailureTest, ShowsTheCodeAndTheWindowStays)
{
    reader.setResult("openPort", GetParam());
    commands.open();
    EXPECT_EQ(view.events, (std::vector<RecordingView::Event>{{"port", std::to_string(GetParam()), 1}}));
    EXPECT_EQ(reader.jobs(), Jobs{"openPort"});
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_FALSE(commands.reported());
}

INSTANTIATE_TEST_SUITE_P(Results, OpenPortFailureTest, ::testing::Values(5, 1, -1, 32767, -32768));

// The port stays open after a card that cannot be read, as the library left
// it; the retry opens it again.
TEST_F(ReadCommandsTest, UnreadableCardIsSilentLeavesThePortAndARetryOpensItAgain)
{
    reader.script("readData", Scripted{1, {"ABCD999999", "SHOULDNOTSTAY"}, {}});
    layCard("ABCD123456");
    commands.open();

    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_EQ(reader.jobs(), (Jobs{"openPort", "readData"}));

    commands.readCard();
    EXPECT_EQ(reader.jobs(), (Jobs{"openPort", "readData", "openPort", "readData", "closePort"}));
    // Nothing of the failed read's data reaches the report.
    EXPECT_EQ(pms.requests, Requests{report("H001", "123456")});
    EXPECT_EQ(view.whats(), Jobs{"close"});
    EXPECT_TRUE(commands.reported());
}

// The window says what it waits for: the card, then the PMS.
TEST_F(ReadCommandsTest, EachStepSaysWhatItWaitsFor)
{
    layCard("ABCD123456");
    commands.open();
    EXPECT_EQ(view.waits, (std::vector<QString>{QStringLiteral("正在读卡…"), QStringLiteral("已读卡，正在向 PMS 报告门号…"),
                                                 QString()}));
}

struct ExchangeFailure {
    const char* name;
    FakePms::Reply answer;
    std::string shown;
};
void PrintTo(const ExchangeFailure& c, std::ostream* os) { *os << c.name; }

class ExchangeFailureTest : public ReadCommandsTest, public ::testing::WithParamInterface<ExchangeFailure> {};

TEST_P(ExchangeFailureTest, ErrorIsShownAndTheWindowStaysForARetry)
{
    layCard("ABCD123456");
    pms.answers.push_back(GetParam().answer);
    commands.open();
    EXPECT_EQ(view.events, (std::vector<RecordingView::Event>{{"error", GetParam().shown, 3}}));
    EXPECT_FALSE(commands.reported());

    // The clerk reads again and this time the PMS takes the report.
    commands.readCard();
    EXPECT_EQ(pms.requests, (Requests{report("H001", "123456"), report("H001", "123456")}));
    EXPECT_EQ(view.whats(), (Jobs{"error", "close"}));
    EXPECT_TRUE(commands.reported());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeFailureTest,
    ::testing::Values(ExchangeFailure{"Unreachable", FakePms::failed("无法连接 PMS 服务器 pms.example"),
                                      "无法连接 PMS 服务器 pms.example\n门号没有报告给 PMS。请按“读卡”再试，或按“关闭”结束。"},
                      ExchangeFailure{"HttpErrorStatus", FakePms::status(500, "<h1>500</h1>"),
                                      "PMS 主机 pms.example 返回 HTTP 500，应答未被采用。\n门号没有报告给 PMS。请按“读卡”再试，或按“关闭”结束。"}),
    [](const auto& p) { return std::string(p.param.name); });

// A job that cannot run (library or function missing): its message is shown
// and the command ends there, the port closed behind a read that could not run.
struct MissingCase {
    const char* name;
    const char* job;
    Jobs expectedJobs;  // the jobs run, the box after the last of them
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingJobTest : public ReadCommandsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingJobTest, IsShownAndTheCommandEndsWithoutAReport)
{
    layCard("ABCD123456");
    const std::string message = std::string("编码器库 libIcdll.so 中找不到函数 ") + GetParam().job;
    reader.setError(GetParam().job, message);
    commands.readCard();
    EXPECT_EQ(reader.jobs(), GetParam().expectedJobs);
    EXPECT_EQ(view.events,
              (std::vector<RecordingView::Event>{{"error", message, GetParam().expectedJobs.size()}}));
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_FALSE(commands.reported());
}

INSTANTIATE_TEST_SUITE_P(Missing, MissingJobTest,
    ::testing::Values(MissingCase{"OpenPort", "openPort", {"openPort"}},
                      MissingCase{"ReadData", "readData", {"openPort", "readData"}},
                      MissingCase{"ClosePort", "closePort", {"openPort", "readData", "closePort"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadCommandsTest, CloseClosesTheWindowWithoutAReport)
{
    commands.close();
    EXPECT_EQ(view.whats(), Jobs{"close"});
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_FALSE(commands.reported());
}

} // namespace
