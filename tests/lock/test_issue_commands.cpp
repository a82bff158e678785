// The card-issuing window's start-up and make-card command, driven against
// fakes of the settings, the PMS and the lock encoder and a recording view.
#include "core/records/dataform.h"
#include "core/records/forms.h"
#include "core/text/text.h"
#include "core/settings/profile.h"
#include "lock/issue_commands.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kd::fakes::FakeLockEncoder;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;
using kd::lock::IssueCommands;
using kd::records::ItemValue;

namespace {

struct Box {
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& b, std::ostream* os) { *os << b.title.toStdString() << " / " << b.text.toStdString(); }

class RecordingView : public kd::lock::IssueView {
public:
    std::vector<Box> boxes;
    std::vector<QString> statusTexts;  // every text set, in order
    std::vector<bool> enabledCalls;
    void message(const QString& title, const QString& text) override { boxes.push_back({title, text}); }
    void setStatus(const QString& text) override { statusTexts.push_back(text); }
    void setMakeCardEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
};

QByteArray gbk(const char* utf8) { return kd::text::utf8ToGbk(QByteArray(utf8)); }

// A getDoorCard answer: 2 nights, filler, leaving 15 March 2024 at 12:00,
// door code 0010203040506 and room field "61203   " (room 1203).
const QByteArray kOrder = QByteArrayLiteral("    2") + QByteArrayLiteral("ABCDEFGHIJKL") +
                          QByteArrayLiteral("202403151200") + QByteArrayLiteral("0010203040506") +
                          QByteArrayLiteral("1203   ");
const QByteArray kHotel = QByteArrayLiteral("H001");
const QByteArray kMain = QByteArrayLiteral("MAIN");

class IssueTest : public ::testing::Test {
protected:
    kd::app::Application app{kd::app::Module::Lock};
    FakeSettings settings;
    FakePms pms;
    FakeLockEncoder encoder;
    kd::records::DataForm form{kd::records::dw_iclock_make_card_floor_guest1()};
    RecordingView view;
    QDateTime now{QDate(2024, 3, 10), QTime(9, 30, 15)};
    IssueCommands commands{app, settings, pms, encoder, form, view, [this] { return now; }};

    void startWith(const QByteArray& answer)
    {
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
        pms.answers.push_back(FakePms::ok(answer));
        commands.start();
    }
    QString shown(std::string_view column) const { return form.displayText(1, column); }
    bool empty(std::string_view column) const
    {
        return std::holds_alternative<std::monostate>(form.item(1, column));
    }
    const kd::fakes::EncoderCall* makeCall() const
    {
        for (const auto& c : encoder.calls)
            if (c.function == "TP_MakeGuestCardEx")
                return &c;
        return nullptr;
    }
    size_t reports() const
    {
        size_t n = 0;
        for (const auto& r : pms.requests)
            n += r.kind == kd::pms::RequestKind::SaveRoomNo;
        return n;
    }
};

// --- start-up ---------------------------------------------------------------

class NoHotelId : public IssueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoHotelId, ShowsTheMessageAndAsksNothing)
{
    if (GetParam())
        settings.set(kMain, QByteArrayLiteral("hotel"), QByteArray());
    commands.start();

    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("请正确的填入酒店编号！")}}));
    EXPECT_TRUE(pms.requests.empty());
    EXPECT_EQ(form.rowCount(), 0);
    EXPECT_EQ(app.globals.ll_row99, 0);
}

INSTANTIATE_TEST_SUITE_P(KeyMissingOrEmpty, NoHotelId, ::testing::Bool());

TEST_F(IssueTest, HotelIdOfOneBlankIsSentAsItIs)
{
    settings.set(kMain, QByteArrayLiteral("hotel"), QByteArrayLiteral(" "));
    commands.start();

    ASSERT_EQ(pms.requests.size(), 1u);
    EXPECT_EQ(pms.requests[0].method, kd::pms::Method::Get);
    EXPECT_EQ(pms.requests[0].kind, kd::pms::RequestKind::GetDoorCard);
    EXPECT_EQ(pms.requests[0].values, std::vector<QByteArray>{QByteArrayLiteral(" ")});
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(form.rowCount(), 1);
}

TEST_F(IssueTest, OrderFillsTheVariablesAndTheRow)
{
    startWith(kOrder);

    const auto& g = app.globals;
    EXPECT_EQ(g.ls_hotel, kHotel);
    EXPECT_EQ(g.ll_row99, 1);
    EXPECT_EQ(g.ls_roomno99, QByteArrayLiteral("0010203040506"));
    EXPECT_EQ(g.ls_time, kOrder.mid(17, 29));
    EXPECT_EQ(g.lsroom, QByteArrayLiteral("1203"));
    EXPECT_EQ(g.ld_days99, 2);
    EXPECT_EQ(g.ls_time1, QByteArrayLiteral("2024-03-15"));
    EXPECT_EQ(g.ls_time2, QByteArrayLiteral("12:00"));
    EXPECT_TRUE(g.ls_name.isEmpty());
    EXPECT_EQ(form.transaction(), &app.sqlca);
    EXPECT_FALSE(app.sqlca.connected());

    EXPECT_EQ(form.item(1, "roomno"), ItemValue(QByteArrayLiteral("1203")));
    EXPECT_EQ(std::get<QDateTime>(form.item(1, "leave_date")).date(), QDate(2024, 3, 15));
    EXPECT_EQ(std::get<QDateTime>(form.item(1, "leave_time")).time(), QTime(12, 0, 0));
    EXPECT_EQ(form.item(1, "days"), ItemValue(std::int32_t{2}));
    EXPECT_EQ(shown("use_man"), QString());
    EXPECT_EQ(shown("the_class"), QStringLiteral("客人卡"));
    EXPECT_EQ(std::get<QDateTime>(form.item(1, "the_date")).date(), now.date());
    EXPECT_EQ(std::get<QDateTime>(form.item(1, "the_time")).time(), now.time());
    EXPECT_EQ(shown("leave_date"), QStringLiteral("2024-03-15"));
    EXPECT_EQ(shown("leave_time"), QStringLiteral("12:00"));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_TRUE(view.statusTexts.empty());
}

TEST_F(IssueTest, ThirtyBlanksGiveAnEmptyRoomAndAOneBlankDoorCode)
{
    startWith(QByteArray(30, ' '));

    EXPECT_EQ(app.globals.ls_roomno99, QByteArrayLiteral(" "));
    EXPECT_EQ(form.item(1, "roomno"), ItemValue(QByteArray()));
    EXPECT_EQ(form.item(1, "days"), ItemValue(std::int32_t{0}));
    // Blank date and time texts do not read: their items stay empty.
    EXPECT_TRUE(empty("leave_date"));
    EXPECT_TRUE(empty("leave_time"));
    EXPECT_EQ(shown("the_class"), QStringLiteral("客人卡"));
}

TEST_F(IssueTest, EmptyAnswerLeavesOnlyTheSeparators)
{
    startWith(QByteArray());

    const auto& g = app.globals;
    EXPECT_EQ(g.ls_time1, QByteArrayLiteral("--"));
    EXPECT_EQ(g.ls_time2, QByteArrayLiteral(":"));
    EXPECT_TRUE(g.ls_roomno99.isEmpty());
    EXPECT_EQ(g.ld_days99, 0);
    EXPECT_TRUE(empty("leave_date"));
    EXPECT_TRUE(empty("leave_time"));
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(IssueTest, FailedExchangeShowsItsErrorAndLeavesTheRowEmpty)
{
    settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    pms.answers.push_back(FakePms::failed(QStringLiteral("无法连接 PMS 服务器 pms.example")));
    commands.start();

    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("无法连接 PMS 服务器 pms.example")}}));
    ASSERT_EQ(form.rowCount(), 1);
    for (auto column : form.definition().columns)
        EXPECT_TRUE(empty(column)) << column;
    EXPECT_TRUE(app.globals.ls_roomno99.isEmpty());
    EXPECT_TRUE(app.globals.ls_time1.isEmpty());
}

// --- make-card --------------------------------------------------------------

TEST_F(IssueTest, PressWritesTheCardAndReportsIt)
{
    startWith(kOrder);
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("3"));
    commands.makeCard();

    EXPECT_EQ(encoder.functionsCalled(), (std::vector<std::string>{"TP_Configuration", "TP_MakeGuestCardEx"}));
    EXPECT_EQ(encoder.calls[0].numbers, std::vector<int>{3});
    const auto* call = makeCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->buffersIn, (std::vector<QByteArray>{kd::text::blanks(100), QByteArrayLiteral("0010203040506"),
                                                        QByteArrayLiteral("2024-03-10 00:00:00"),
                                                        QByteArrayLiteral("2024-03-15 12:00:00")}));
    EXPECT_EQ(call->numbers, std::vector<int>{0});
    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_TRUE(view.boxes.empty());

    ASSERT_EQ(pms.requests.size(), 2u);
    EXPECT_EQ(pms.requests[1].method, kd::pms::Method::Post);
    EXPECT_EQ(pms.requests[1].kind, kd::pms::RequestKind::SaveRoomNo);
    EXPECT_EQ(pms.requests[1].values, (std::vector<QByteArray>{kHotel, QByteArrayLiteral("0010203040506")}));
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
}

struct StartUp {
    const char* name;
    bool hotel;
    kd::pms::Answer answer;  // to getDoorCard
    bool reported;
};

void PrintTo(const StartUp& s, std::ostream* os) { *os << s.name; }

class ReportAfterStartUp : public IssueTest, public ::testing::WithParamInterface<StartUp> {};

TEST_P(ReportAfterStartUp, FollowsOnlyALoadedOrder)
{
    if (GetParam().hotel)
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    pms.answers.push_back(GetParam().answer);
    commands.start();
    commands.makeCard();

    EXPECT_NE(makeCall(), nullptr);
    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_EQ(reports(), GetParam().reported ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportAfterStartUp,
    ::testing::Values(StartUp{"OrderLoaded", true, FakePms::ok(kOrder), true},
                      StartUp{"ExchangeFailed", true, FakePms::failed(QStringLiteral("无法连接 PMS 服务器")), false},
                      StartUp{"EmptyAnswer", true, FakePms::ok(QByteArray()), false},
                      StartUp{"BlankAnswer", true, FakePms::ok(QByteArray(60, ' ')), false},
                      StartUp{"NoHotelId", false, FakePms::ok(kOrder), false}),
    [](const auto& p) { return std::string(p.param.name); });

// hotel.ini refusing DATEMAN costs one box after each exchange; start-up
// and the press go on as they would have.
TEST_F(IssueTest, UnwritableTraceIsShownAndTheCommandsGoOn)
{
    const std::string why = "无法写入 /desk/hotel.ini：没有写入权限";
    settings.writeError = kd::Error{kd::profile::kCannotWrite, why};
    pms.settings = &settings;
    startWith(kOrder);
    EXPECT_EQ(shown("roomno"), QStringLiteral("1203"));
    commands.makeCard();

    const Box trace{QStringLiteral("信息"), QString::fromStdString(why)};
    EXPECT_EQ(view.boxes, (std::vector<Box>{trace, trace}));
    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_EQ(reports(), 1u);
}

TEST_F(IssueTest, InTimeIsMidnightOfThePressEvenAtTheYearsLastMinute)
{
    startWith(kOrder);
    now = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59));
    commands.makeCard();

    ASSERT_NE(makeCall(), nullptr);
    EXPECT_EQ(makeCall()->buffersIn[2], QByteArrayLiteral("2023-12-31 00:00:00"));
}

struct DoorType {
    const char* stored;  // nullptr: no key
    int passed;
};

void PrintTo(const DoorType& d, std::ostream* os) { *os << (d.stored ? d.stored : "missing"); }

class DoorTypes : public IssueTest, public ::testing::WithParamInterface<DoorType> {};

TEST_P(DoorTypes, ReachConfigurationAsTheirLowSixteenBits)
{
    if (GetParam().stored)
        settings.set(kMain, QByteArrayLiteral("doortype"), QByteArray(GetParam().stored));
    commands.makeCard();

    ASSERT_FALSE(encoder.calls.empty());
    EXPECT_EQ(encoder.calls[0].function, "TP_Configuration");
    EXPECT_EQ(encoder.calls[0].numbers, std::vector<int>{GetParam().passed});
}

INSTANTIATE_TEST_SUITE_P(Settings, DoorTypes,
                         ::testing::Values(DoorType{nullptr, 0}, DoorType{"abc", 0}, DoorType{"70000", 4464},
                                           DoorType{"-1", -1}));

TEST_F(IssueTest, DoorTypeIsReadAgainOnEveryPress)
{
    startWith(kOrder);
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("1"));
    commands.makeCard();
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("2"));
    commands.makeCard();

    ASSERT_EQ(encoder.calls.size(), 4u);
    EXPECT_EQ(encoder.calls[2].numbers, std::vector<int>{2});
}

TEST_F(IssueTest, RefusedConfigurationIsTitledWithItsResultAndWritesNothing)
{
    startWith(kOrder);
    encoder.setResult("TP_Configuration", 0);
    commands.makeCard();

    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("0"), QStringLiteral("卡类型出错！")}}));
    EXPECT_EQ(encoder.functionsCalled(), std::vector<std::string>{"TP_Configuration"});
    EXPECT_TRUE(view.statusTexts.empty());
    EXPECT_EQ(reports(), 0u);
}

TEST_F(IssueTest, RefusedWriteShowsTheBuffersAsTheLibraryLeftThem)
{
    startWith(kOrder);
    // The library may rewrite its buffers; the box shows them as they came back.
    encoder.setResult("TP_MakeGuestCardEx", -3,
                      {kd::text::blanks(100), gbk("房1203"), QByteArrayLiteral("2024-03-10 00:00:00"),
                       QByteArrayLiteral("2024-03-15 12:00:00")});
    commands.makeCard();

    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息-3"),
                                             QStringLiteral("2024-03-10 00:00:002024-03-15 12:00:00房1203通信失败!!")}}));
    EXPECT_TRUE(view.statusTexts.empty());
    EXPECT_EQ(reports(), 0u);
}

TEST_F(IssueTest, StatusLineKeepsTheSuccessThroughALaterFailure)
{
    startWith(kOrder);
    encoder.script("TP_MakeGuestCardEx", {0, {}, {}});
    encoder.script("TP_MakeGuestCardEx", {1, {}, {}});
    encoder.script("TP_MakeGuestCardEx", {-3, {}, {}});
    commands.makeCard();
    EXPECT_TRUE(view.statusTexts.empty());
    commands.makeCard();
    commands.makeCard();

    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[0].title, QStringLiteral("信息0"));
    EXPECT_EQ(view.boxes[1].title, QStringLiteral("信息-3"));
}

TEST_F(IssueTest, FailedReportIsShownButTheCardStaysWritten)
{
    startWith(kOrder);
    pms.answers.push_back(FakePms::failed(QStringLiteral("PMS 服务器 pms.example 返回 HTTP 500")));
    commands.makeCard();

    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("PMS 服务器 pms.example 返回 HTTP 500")}}));
    EXPECT_EQ(reports(), 1u);
}

class MissingFunction : public IssueTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingFunction, IsNamedInABoxAndEndsThePress)
{
    startWith(kOrder);
    encoder.setMissing(GetParam(), QStringLiteral("编码器库 libLockSDK.so 中找不到函数 ") + QString::fromLatin1(GetParam()));
    commands.makeCard();

    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].title, QStringLiteral("信息"));
    EXPECT_TRUE(view.boxes[0].text.endsWith(QString::fromLatin1(GetParam())));
    EXPECT_TRUE(view.statusTexts.empty());
    EXPECT_EQ(reports(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Functions, MissingFunction, ::testing::Values("TP_Configuration", "TP_MakeGuestCardEx"));

TEST_F(IssueTest, PressAfterAStoppedStartUpHandsTheLibraryWhatItHas)
{
    commands.start();  // no hotel id
    view.boxes.clear();
    commands.makeCard();

    const auto* call = makeCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->buffersIn[1], QByteArray());
    EXPECT_EQ(call->buffersIn[3], QByteArrayLiteral("1900-01-01 00:00:00"));
}

// --- validity texts ---------------------------------------------------------

struct OutCase {
    const char* date;
    const char* time;
    const char* expected;
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << '"' << c.date << "\" \"" << c.time << '"'; }

class OutTimes : public ::testing::TestWithParam<OutCase> {};

TEST_P(OutTimes, AreAlwaysWellFormed)
{
    EXPECT_EQ(IssueCommands::outTime(QByteArray(GetParam().date), QByteArray(GetParam().time)),
              QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutTimes,
    ::testing::Values(OutCase{"2024-03-15", "12:00", "2024-03-15 12:00:00"},
                      OutCase{"2024-02-29", "23:59", "2024-02-29 23:59:00"},
                      OutCase{"--", ":", "1900-01-01 00:00:00"},          // empty answer
                      OutCase{"2023-02-29", "24:00", "1900-01-01 00:00:00"},  // no such date or time
                      OutCase{"2024-03-15", "  :  ", "2024-03-15 00:00:00"}));

} // namespace
