// The reading window's commands against fakes of the encoder, the PMS and
// hotel.ini.
#include "core/settings/profile.h"
#include "read/read_commands.h"

#include "core/text/text.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kd::fakes::FakeIcEncoder;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;
using Calls = std::vector<std::string>;

class RecordingView : public kd::read::ReadView {
public:
    std::vector<std::pair<QString, QString>> messages;
    int closes = 0;
    void message(const QString& title, const QString& text) override { messages.emplace_back(title, text); }
    void closeWindow() override { ++closes; }
};

class ReadCommandsTest : public ::testing::Test {
protected:
    ReadCommandsTest()
    {
        settings.set("MAIN", "hotel", "H001");
        pms.settings = &settings;
        pms.defaultAnswer = FakePms::ok("OK");
    }
    // The card the encoder finds: card data, then card number.
    void layCard(const QByteArray& data, const QByteArray& cardNo = "C0FFEE42")
    {
        encoder.setResult("ReadData", 0, {data, cardNo});
    }
    std::optional<QByteArray> dateman() const
    {
        auto it = settings.values.find({"MAIN", "DATEMAN"});
        return it == settings.values.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    bool datemanWritten() const
    {
        for (const auto& w : settings.writes)
            if (std::get<1>(w) == "DATEMAN")
                return true;
        return false;
    }

    kd::app::Globals globals;
    FakeSettings settings;
    FakeIcEncoder encoder;
    FakePms pms;
    RecordingView view;
    kd::read::ReadCommands commands{globals, settings, encoder, pms, view};
};

TEST_F(ReadCommandsTest, ReadsReportsAndClosesWithoutAWord)
{
    layCard("ABCD123456XYZ");
    pms.answers.push_back(FakePms::ok("reported"));
    commands.open();

    EXPECT_EQ(globals.ls_hotel, "H001");
    EXPECT_EQ(encoder.functionsCalled(), (Calls{"OpenPort", "ReadData", "ClosePort"}));
    // ReadData(sroom, scardno, 1), both buffers 100 blanks going in.
    const auto& readData = encoder.calls[1];
    EXPECT_EQ(readData.buffersIn, (std::vector<QByteArray>{kd::text::blanks(100), kd::text::blanks(100)}));
    EXPECT_EQ(readData.numbers, std::vector<int>{1});
    EXPECT_EQ(commands.sintime(), kd::text::blanks(100));
    EXPECT_EQ(commands.souttime(), kd::text::blanks(100));

    ASSERT_EQ(pms.requests.size(), 1u);
    EXPECT_EQ(pms.requests[0].method, kd::pms::Method::Post);
    EXPECT_EQ(pms.requests[0].kind, kd::pms::RequestKind::ReadCard);
    EXPECT_EQ(pms.requests[0].values, (std::vector<QByteArray>{"H001", "123456"}));
    EXPECT_EQ(dateman(), QByteArray("reported"));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(commands.reported());
}

// hotel.ini refusing DATEMAN is shown once; the report still counts and the
// window still closes.
TEST_F(ReadCommandsTest, UnwritableTraceIsShownAndTheReportStillEnds)
{
    const std::string why = "无法写入 /desk/hotel.ini：没有写入权限";
    settings.writeError = kd::Error{kd::profile::kCannotWrite, why};
    layCard("ABCD123456XYZ");
    commands.open();

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, QStringLiteral("信息"));
    EXPECT_EQ(view.messages[0].second, QString::fromStdString(why));
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(commands.reported());
}

TEST_F(ReadCommandsTest, CardNumberNeverReachesThePms)
{
    layCard("ABCD123456XYZ", "CARDNO7788");
    commands.open();
    EXPECT_EQ(commands.scardno(), "CARDNO7788");
    ASSERT_EQ(pms.requests.size(), 1u);
    for (const QByteArray& v : pms.requests[0].values)
        EXPECT_FALSE(v.contains("7788")) << v.constData();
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
    layCard(kd::text::utf8ToGbk(GetParam().cardData));
    commands.readCard();
    ASSERT_EQ(pms.requests.size(), 1u);
    EXPECT_EQ(pms.requests[0].values.at(1), kd::text::utf8ToGbk(GetParam().door));
    EXPECT_EQ(view.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoorNumberTest,
    ::testing::Values(DoorCase{"Longer", "ABCD123456XYZ", "123456"}, DoorCase{"Exact", "ABCD123456", "123456"},
                      DoorCase{"Shorter", "ABCD12", "12"}, DoorCase{"FourBytes", "ABCD", ""},
                      DoorCase{"ThreeBytes", "ABC", ""}, DoorCase{"Empty", "", ""},
                      // Positions count GBK bytes: each Chinese character takes two.
                      DoorCase{"ChineseBefore", "房间123456", "123456"},
                      DoorCase{"ChineseInside", "AB房间号码ZZ", "间号码"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadCommandsTest, MissingHotelGoesOutEmptyAndTheReadCarriesOn)
{
    settings.values.clear();
    layCard("ABCD654321");
    commands.open();
    ASSERT_EQ(pms.requests.size(), 1u);
    EXPECT_EQ(pms.requests[0].values, (std::vector<QByteArray>{"", "654321"}));
    EXPECT_EQ(view.closes, 1);
}

TEST_F(ReadCommandsTest, EmptyAnswerIsStoredAndStillEndsTheModule)
{
    layCard("ABCD123456");
    pms.answers.push_back(FakePms::ok(""));
    commands.readCard();
    EXPECT_EQ(dateman(), QByteArray(""));
    EXPECT_EQ(view.closes, 1);
}

class OpenPortFailureTest : public ReadCommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenPortFailureTest, OneBoxTitledWithTheResultAndTheWindowStays)
{
    encoder.setResult("OpenPort", static_cast<std::int16_t>(GetParam()));
    commands.open();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, QString::number(GetParam()));
    EXPECT_EQ(view.messages[0].second, QStringLiteral("打开串口出错！"));
    EXPECT_EQ(encoder.functionsCalled(), Calls{"OpenPort"});
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_EQ(view.closes, 0);
}

INSTANTIATE_TEST_SUITE_P(Results, OpenPortFailureTest, ::testing::Values(5, -1, 32767));

TEST_F(ReadCommandsTest, UnreadableCardIsSilentClosesThePortAndARetryReadsAgain)
{
    encoder.script("ReadData", {1, {"ABCD999999", "SHOULDNOTSTAY"}, {}});
    layCard("ABCD123456");
    commands.open();

    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.closes, 0);
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_FALSE(datemanWritten());
    // The port opened for the failed read is not left held.
    EXPECT_EQ(encoder.functionsCalled(), (Calls{"OpenPort", "ReadData", "ClosePort"}));

    commands.readCard();
    EXPECT_EQ(encoder.functionsCalled(),
              (Calls{"OpenPort", "ReadData", "ClosePort", "OpenPort", "ReadData", "ClosePort"}));
    // The retry starts from fresh blanks, not from what the failed read left.
    EXPECT_EQ(encoder.calls[4].buffersIn.at(0), kd::text::blanks(100));
    ASSERT_EQ(pms.requests.size(), 1u);
    EXPECT_EQ(pms.requests[0].values.at(1), "123456");
    EXPECT_EQ(view.closes, 1);
}

struct ExchangeFailure {
    const char* name;
    kd::pms::Answer answer;
};
void PrintTo(const ExchangeFailure& c, std::ostream* os) { *os << c.name; }

class ExchangeFailureTest : public ReadCommandsTest, public ::testing::WithParamInterface<ExchangeFailure> {};

TEST_P(ExchangeFailureTest, ErrorIsShownAndTheWindowStaysForARetry)
{
    layCard("ABCD123456");
    pms.answers.push_back(GetParam().answer);
    commands.open();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, QStringLiteral("信息"));
    EXPECT_EQ(view.messages[0].second, GetParam().answer.error);
    EXPECT_EQ(view.closes, 0);
    EXPECT_FALSE(commands.reported());

    // The clerk reads again and this time the PMS takes the report.
    commands.readCard();
    EXPECT_EQ(pms.requests.size(), 2u);
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(commands.reported());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeFailureTest,
    ::testing::Values(
        ExchangeFailure{"Unreachable", FakePms::failed(QStringLiteral("无法连接 PMS 服务器 pms.example"))},
        ExchangeFailure{"HttpErrorStatus",
                        kd::pms::Answer{false, "<html>500</html>", 500, QStringLiteral("PMS 服务器返回错误 500"),
                                        QString()}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadCommandsTest, MissingOpenPortIsShownAndNothingElseIsCalled)
{
    encoder.setMissing("OpenPort", QStringLiteral("无法加载编码器库 libIcdll.so"));
    commands.readCard();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, QStringLiteral("信息"));
    EXPECT_EQ(view.messages[0].second, QStringLiteral("无法加载编码器库 libIcdll.so"));
    EXPECT_EQ(encoder.functionsCalled(), Calls{"OpenPort"});
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_EQ(view.closes, 0);
}

TEST_F(ReadCommandsTest, MissingReadDataIsShownAndThePortClosed)
{
    encoder.setMissing("ReadData", QStringLiteral("编码器库 libIcdll.so 中找不到函数 ReadData"));
    commands.readCard();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].second, QStringLiteral("编码器库 libIcdll.so 中找不到函数 ReadData"));
    EXPECT_EQ(encoder.functionsCalled(), (Calls{"OpenPort", "ReadData", "ClosePort"}));
    EXPECT_TRUE(pms.requests.empty());
}

TEST_F(ReadCommandsTest, MissingClosePortStopsBeforeTheReport)
{
    layCard("ABCD123456");
    encoder.setMissing("ClosePort", QStringLiteral("编码器库 libIcdll.so 中找不到函数 ClosePort"));
    commands.readCard();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].first, QStringLiteral("信息"));
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_EQ(view.closes, 0);
}

TEST_F(ReadCommandsTest, CloseClosesTheWindow)
{
    commands.close();
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(encoder.calls.empty());
}

} // namespace
