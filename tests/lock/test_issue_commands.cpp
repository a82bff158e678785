// The card-issuing window's start-up and make-card command, driven against
// fakes of the settings, the PMS and the guest-card encoder and a recording
// view. What the encoder's library is handed for a card is the binding's
// business (tests/encoder); here the card itself is checked.
#include "core/db/transaction.h"
#include "core/records/dataform.h"
#include "core/records/forms.h"
#include "core/settings/desk_settings.h"
#include "core/text/text.h"
#include "lock/issue_commands.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::FakePms;
using kd::fakes::FakeSettings;
using kd::fakes::JobCall;
using kd::fakes::Scripted;
using kd::lock::IssueCommands;
using kd::records::ItemValue;
using Call = kd::pms::Call;
using Requests = std::vector<kd::pms::Request>;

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
    // As MessageBox::error shows it (the window tests see the real box).
    void showError(const kd::Error& e) override
    {
        boxes.push_back({QStringLiteral("信息"), QString::fromStdString(e.message)});
    }
    void setStatus(const QString& text) override { statusTexts.push_back(text); }
    void setMakeCardEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
    // Questions are boxes too; `answer` is the clerk's choice.
    bool answer = false;
    bool confirm(const QString& title, const QString& text) override
    {
        boxes.push_back({title, text});
        return answer;
    }
};

QByteArray gbk(const char* utf8) { return kd::text::utf8ToGbk(QByteArray(utf8)); }

// A getDoorCard answer: 2 nights, filler, leaving 15 March 2024 at 12:00,
// door code 0010203040506 and room field "1203   " (room 1203).
const QByteArray kOrder = QByteArrayLiteral("    2") + QByteArrayLiteral("ABCDEFGHIJKL") +
                          QByteArrayLiteral("202403151200") + QByteArrayLiteral("0010203040506") +
                          QByteArrayLiteral("1203   ");
const QByteArray kDoor = QByteArrayLiteral("0010203040506");
const QByteArray kHotel = QByteArrayLiteral("H001");
const QByteArray kMain = QByteArrayLiteral("MAIN");

JobCall configureCall(int lockType) { return {"configure", {lockType}, {}}; }
JobCall writeCall(const QByteArray& room, const QByteArray& in, const QByteArray& out)
{
    return {"write", {}, {room, in, out}};
}

class IssueTest : public ::testing::Test {
protected:
    FakeSettings settings;
    kd::DeskSettings desk{settings};
    FakePms pms;
    FakeGuestCardEncoder encoder;
    kd::journal::NoRecorder noJournal;
    kd::lock::DirectReports direct{pms, noJournal};
    kd::records::DataForm form{kd::records::dw_iclock_make_card_floor_guest1()};
    kd::db::Transaction sqlca;
    RecordingView view;
    QDateTime now{QDate(2024, 3, 10), QTime(9, 30, 15)};
    IssueCommands commands{{desk, pms, encoder, direct, noJournal}, form, sqlca, view, [this] { return now; }};

    void startWith(FakePms::Reply answer)
    {
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
        pms.answers.push_back(std::move(answer));
        commands.start();
    }
    QString shown(std::string_view column) const { return form.displayText(1, column); }
    bool empty(std::string_view column) const
    {
        return std::holds_alternative<std::monostate>(form.item(1, column));
    }
    // The card handed to write(), as {room, checkIn, checkOut}.
    std::vector<QByteArray> writtenCard() const
    {
        for (const auto& c : encoder.calls)
            if (c.job == "write")
                return c.texts;
        return {};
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
    EXPECT_EQ(form.transaction(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(KeyMissingOrEmpty, NoHotelId, ::testing::Bool());

// main reads the hotel id for the early order; start-up names that same
// hotel, without reading hotel.ini again.
TEST_F(IssueTest, HotelIdIsReadOnceAWindow)
{
    settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    ASSERT_EQ(desk.hotelId(), kHotel);
    settings.set(kMain, QByteArrayLiteral("hotel"), QByteArrayLiteral("H002"));
    pms.answers.push_back(FakePms::ok(kOrder));
    commands.start();
    commands.makeCard();

    EXPECT_EQ(pms.requests, (Requests{{Call::GetDoorCard, kHotel, {}}, {Call::SaveRoomNo, kHotel, kDoor}}));
    EXPECT_EQ(std::count(settings.reads.begin(), settings.reads.end(), std::make_pair(kMain, QByteArrayLiteral("hotel"))),
              1);
}

TEST_F(IssueTest, HotelIdOfOneBlankIsSentAsItIs)
{
    settings.set(kMain, QByteArrayLiteral("hotel"), QByteArrayLiteral(" "));
    commands.start();

    EXPECT_EQ(pms.requests, (Requests{{Call::GetDoorCard, QByteArrayLiteral(" "), {}}}));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(form.rowCount(), 1);
}

TEST_F(IssueTest, OrderFillsTheRow)
{
    startWith(FakePms::ok(kOrder));

    EXPECT_EQ(pms.requests, (Requests{{Call::GetDoorCard, kHotel, {}}}));
    EXPECT_EQ(form.transaction(), &sqlca);
    EXPECT_FALSE(sqlca.connected());
    ASSERT_EQ(form.rowCount(), 1);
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

// Answers that carry no door code still fill what they have, and the card
// is written from their texts as they stand.
struct Unusual {
    const char* name;
    QByteArray answer;
    QByteArray room;     // the card's
    QByteArray checkOut;
};

void PrintTo(const Unusual& u, std::ostream* os) { *os << u.name; }

class UnusualAnswers : public IssueTest, public ::testing::WithParamInterface<Unusual> {};

TEST_P(UnusualAnswers, LeaveEmptyItemsAndGiveTheCardTheirTexts)
{
    startWith(FakePms::ok(GetParam().answer));

    EXPECT_EQ(form.item(1, "roomno"), ItemValue(QByteArray()));
    EXPECT_EQ(form.item(1, "days"), ItemValue(std::int32_t{0}));
    // Date and time texts that do not read leave their items empty.
    EXPECT_TRUE(empty("leave_date"));
    EXPECT_TRUE(empty("leave_time"));
    EXPECT_EQ(shown("the_class"), QStringLiteral("客人卡"));
    EXPECT_TRUE(view.boxes.empty());

    commands.makeCard();
    EXPECT_EQ(writtenCard(),
              (std::vector<QByteArray>{GetParam().room, QByteArrayLiteral("2024-03-10 00:00:00"), GetParam().checkOut}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusualAnswers,
    ::testing::Values(Unusual{"ThirtyBlanks", QByteArray(30, ' '), QByteArrayLiteral(" "),
                              QByteArrayLiteral("1900-01-01 00:00:00")},
                      Unusual{"Empty", QByteArray(), QByteArray(), QByteArrayLiteral("1900-01-01 00:00:00")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IssueTest, FailedExchangeShowsItsErrorAndLeavesTheRowEmpty)
{
    startWith(FakePms::failed("无法连接 PMS 服务器 pms.example"));

    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("无法连接 PMS 服务器 pms.example")}}));
    ASSERT_EQ(form.rowCount(), 1);
    for (auto column : form.definition().columns)
        EXPECT_TRUE(empty(column)) << column;
}

// A NUL among the order's bytes would give the encoder a shorter door code
// than the one reported: such an answer is no order at all.
TEST_F(IssueTest, NulInTheOrderIsShownAndNothingIsFilledOrReported)
{
    startWith(FakePms::ok(kOrder.left(33) + QByteArray(1, '\0') + kOrder.mid(34)));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].title, QStringLiteral("信息"));
    EXPECT_TRUE(view.boxes[0].text.contains(QStringLiteral("NUL"))) << view.boxes[0].text.toStdString();
    for (auto column : form.definition().columns)
        EXPECT_TRUE(empty(column)) << column;

    commands.makeCard();
    EXPECT_EQ(writtenCard(), (std::vector<QByteArray>{QByteArray(), QByteArrayLiteral("2024-03-10 00:00:00"),
                                                      QByteArrayLiteral("1900-01-01 00:00:00")}));
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 0u);
}

// --- make-card --------------------------------------------------------------

TEST_F(IssueTest, PressWritesTheCardAndReportsIt)
{
    startWith(FakePms::ok(kOrder));
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("3"));
    commands.makeCard();

    EXPECT_EQ(encoder.calls, (std::vector<JobCall>{configureCall(3),
                                                   writeCall(kDoor, QByteArrayLiteral("2024-03-10 00:00:00"),
                                                             QByteArrayLiteral("2024-03-15 12:00:00"))}));
    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(pms.requests, (Requests{{Call::GetDoorCard, kHotel, {}}, {Call::SaveRoomNo, kHotel, kDoor}}));
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
}

struct StartUp {
    const char* name;
    bool hotel;
    FakePms::Reply answer;  // to getDoorCard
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

    EXPECT_EQ(encoder.jobs(), (std::vector<std::string>{"configure", "write"}));
    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_EQ(pms.count(Call::SaveRoomNo), GetParam().reported ? 1u : 0u);
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportAfterStartUp,
    ::testing::Values(StartUp{"OrderLoaded", true, FakePms::ok(kOrder), true},
                      StartUp{"ExchangeFailed", true, FakePms::failed("无法连接 PMS 服务器"), false},
                      StartUp{"ErrorStatus", true, FakePms::status(500, kOrder), false},
                      StartUp{"EmptyAnswer", true, FakePms::ok(QByteArray()), false},
                      StartUp{"BlankAnswer", true, FakePms::ok(QByteArray(60, ' ')), false},
                      StartUp{"BlankDoorCode", true, FakePms::ok(kOrder.left(29) + QByteArray(13, ' ') + kOrder.mid(42)),
                              false},
                      StartUp{"NulInDoorCode", true, FakePms::ok(kOrder.left(33) + QByteArray(1, '\0') + kOrder.mid(34)),
                              false},
                      StartUp{"NulAfterTheOrder", true, FakePms::ok(kOrder + QByteArray(1, '\0') + "tail"), true},
                      StartUp{"NoHotelId", false, FakePms::ok(kOrder), false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IssueTest, PressAfterAStoppedStartUpWritesACardFromEmptyTexts)
{
    commands.start();  // no hotel id
    view.boxes.clear();
    commands.makeCard();

    EXPECT_EQ(writtenCard(), (std::vector<QByteArray>{QByteArray(), QByteArrayLiteral("2024-03-10 00:00:00"),
                                                      QByteArrayLiteral("1900-01-01 00:00:00")}));
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(IssueTest, InTimeIsMidnightOfThePressEvenAtTheYearsLastMinute)
{
    startWith(FakePms::ok(kOrder));
    now = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59));
    commands.makeCard();

    ASSERT_EQ(writtenCard().size(), 3u);
    EXPECT_EQ(writtenCard()[1], QByteArrayLiteral("2023-12-31 00:00:00"));
}

struct DoorType {
    const char* stored;  // nullptr: no key
    int passed;
};

void PrintTo(const DoorType& d, std::ostream* os) { *os << (d.stored ? d.stored : "missing"); }

class DoorTypes : public IssueTest, public ::testing::WithParamInterface<DoorType> {};

TEST_P(DoorTypes, ReachConfigureAsTheirLowSixteenBits)
{
    if (GetParam().stored)
        settings.set(kMain, QByteArrayLiteral("doortype"), QByteArray(GetParam().stored));
    commands.makeCard();

    ASSERT_FALSE(encoder.calls.empty());
    EXPECT_EQ(encoder.calls[0], configureCall(GetParam().passed));
}

INSTANTIATE_TEST_SUITE_P(Settings, DoorTypes,
                         ::testing::Values(DoorType{nullptr, 0}, DoorType{"abc", 0}, DoorType{"70000", 4464},
                                           DoorType{"-1", -1}));

TEST_F(IssueTest, DoorTypeIsReadAgainOnEveryPress)
{
    startWith(FakePms::ok(kOrder));
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("1"));
    commands.makeCard();
    settings.set(kMain, QByteArrayLiteral("doortype"), QByteArrayLiteral("2"));
    commands.makeCard();

    ASSERT_EQ(encoder.jobs(), (std::vector<std::string>{"configure", "write", "configure", "write"}));
    EXPECT_EQ(encoder.calls[2], configureCall(2));
}

// A job the encoder refuses, or that cannot run, ends the press with one box:
// no status, no report, the button left as it is.
struct Refusal {
    const char* name;
    std::string job;
    Scripted answer;
    Box box;
    std::vector<std::string> jobs;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public IssueTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, EndThePressWithOneBox)
{
    startWith(FakePms::ok(kOrder));
    encoder.script(GetParam().job, GetParam().answer);
    commands.makeCard();

    EXPECT_EQ(view.boxes, std::vector<Box>{GetParam().box});
    EXPECT_EQ(encoder.jobs(), GetParam().jobs);
    EXPECT_TRUE(view.statusTexts.empty());
    EXPECT_TRUE(view.enabledCalls.empty());
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 0u);
}

const std::string kNoConfiguration = "编码器库 libLockSDK.so 中找不到函数 TP_Configuration";
const std::string kNoMake = "编码器库 libLockSDK.so 中找不到函数 TP_MakeGuestCardEx";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        // Titled with the library's code.
        Refusal{"ConfigureRefused", "configure", {0, {}, {}}, {QStringLiteral("0"), QStringLiteral("卡类型出错！")},
                {"configure"}},
        Refusal{"ConfigureRefusedNegative", "configure", {-2, {}, {}},
                {QStringLiteral("-2"), QStringLiteral("卡类型出错！")}, {"configure"}},
        Refusal{"ConfigureMissing", "configure", {0, {}, kd::Error{kd::enc::kFunctionMissing, kNoConfiguration}},
                {QStringLiteral("信息"), QString::fromStdString(kNoConfiguration)}, {"configure"}},
        // The texts as the library left them, which may differ from the card.
        Refusal{"WriteRefused", "write",
                {-3, {gbk("房1203"), QByteArrayLiteral("2024-03-10 00:00:00"), QByteArrayLiteral("2024-03-15 12:00:00")}, {}},
                {QStringLiteral("信息-3"), QStringLiteral("2024-03-10 00:00:002024-03-15 12:00:00房1203通信失败!!")},
                {"configure", "write"}},
        Refusal{"WriteMissing", "write", {0, {}, kd::Error{kd::enc::kFunctionMissing, kNoMake}},
                {QStringLiteral("信息"), QString::fromStdString(kNoMake)}, {"configure", "write"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IssueTest, StatusLineKeepsTheSuccessThroughALaterFailure)
{
    startWith(FakePms::ok(kOrder));
    encoder.script("write", {0, {}, {}});
    encoder.script("write", {1, {}, {}});
    encoder.script("write", {-3, {}, {}});
    commands.makeCard();
    EXPECT_TRUE(view.statusTexts.empty());
    commands.makeCard();
    commands.makeCard();

    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    // Unscripted, the library leaves the card's own texts.
    const QString left = QStringLiteral("2024-03-10 00:00:002024-03-15 12:00:000010203040506通信失败!!");
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息0"), left}, {QStringLiteral("信息-3"), left}}));
}

TEST_F(IssueTest, FailedReportIsShownButTheCardStaysWritten)
{
    startWith(FakePms::ok(kOrder));
    pms.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回 HTTP 500"));
    commands.makeCard();

    EXPECT_EQ(view.statusTexts, std::vector<QString>{QStringLiteral("写卡成功！")});
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("PMS 服务器 pms.example 返回 HTTP 500")}}));
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 1u);
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
}

// --- kept reports at start-up -------------------------------------------------

// Reports kept from an earlier run: how many wait, and whether start-up
// offered them to the PMS.
class KeptReports : public kd::lock::CardReports {
public:
    int resends = 0;
    QString waiting = QStringLiteral("待发报告 2 份");
    kd::Status report(const QByteArray&, const QByteArray&, const QString&) override { return {}; }
    kd::Status resend() override
    {
        ++resends;
        return {};
    }
    QString waitingText() override { return waiting; }
};

TEST_F(IssueTest, StartUpOffersKeptReportsToAPmsThatAnswersAndAlwaysShowsTheCount)
{
    const struct {
        const char* name;
        FakePms::Reply answer;
        int resends;
    } cases[] = {
        {"order", FakePms::ok(kOrder), 1},
        {"error status", FakePms::status(500, "<h1>500</h1>"), 1},
        {"no answer", FakePms::failed("无法连接 PMS 主机 pms.example"), 0},
    };
    for (const auto& c : cases) {
        FakePms pmsOf;
        KeptReports kept;
        RecordingView seen;
        kd::db::Transaction transaction;
        kd::records::DataForm formOf{kd::records::dw_iclock_make_card_floor_guest1()};
        kd::DeskSettings deskOf{settings};
        IssueCommands startUp{{deskOf, pmsOf, encoder, kept, noJournal}, formOf, transaction, seen,
                              [this] { return now; }};
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
        pmsOf.answers.push_back(c.answer);
        startUp.start();
        EXPECT_EQ(kept.resends, c.resends) << c.name;
        EXPECT_EQ(seen.statusTexts, std::vector<QString>{kept.waiting}) << c.name;
    }
}

// --- the read-back check of a written card ------------------------------------

class RecordingJournal : public kd::journal::Recorder {
public:
    std::vector<kd::journal::Entry> entries;
    void record(const kd::journal::Entry& e) override { entries.push_back(e); }
    // "operation:outcome" of each entry, in order.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.operation + ":" + e.outcome);
        return out;
    }
};

// The library went down inside the write (the encoder host saw it crash,
// overrun a buffer or run past its time): the card may be written or not.
// The clerk is told how to find out, nothing is reported, and the journal
// says the outcome is unknown. A host that never started ran nothing.
TEST_F(IssueTest, AWriteThatEndsInsideTheLibraryMayHaveWrittenTheCard)
{
    const struct {
        int code;
        const char* outcome;
    } cases[] = {
        {kd::enc::kLibraryCrashed, "unknown"},
        {kd::enc::kBufferOverrun, "unknown"},
        {kd::enc::kCallTimedOut, "unknown"},
        {kd::enc::kHostNotStarted, "failed"},
    };
    for (const auto& c : cases) {
        FakePms pmsOf;
        FakeGuestCardEncoder encoderOf;
        RecordingView seen;
        RecordingJournal journalOf;
        kd::db::Transaction transaction;
        kd::records::DataForm formOf{kd::records::dw_iclock_make_card_floor_guest1()};
        kd::DeskSettings deskOf{settings};
        kd::lock::DirectReports directOf{pmsOf, journalOf};
        IssueCommands issuing{{deskOf, pmsOf, encoderOf, directOf, journalOf}, formOf, transaction, seen,
                              [this] { return now; }};
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
        pmsOf.answers.push_back(FakePms::ok(kOrder));
        issuing.start();
        const std::string what = "编码器库 libLockSDK.so 在 TP_MakeGuestCardEx 中出事了。";
        encoderOf.setError("write", what, c.code);
        issuing.makeCard();

        const bool unknown = std::string(c.outcome) == "unknown";
        ASSERT_EQ(seen.boxes.size(), 1u) << c.code;
        EXPECT_EQ(seen.boxes[0].title, QStringLiteral("信息"));
        EXPECT_TRUE(seen.boxes[0].text.startsWith(QString::fromStdString(what)));
        EXPECT_EQ(seen.boxes[0].text.contains(QStringLiteral("请用“读卡（查验、注销）”读这张卡")), unknown) << c.code;
        EXPECT_EQ(seen.statusTexts, unknown ? std::vector<QString>{QStringLiteral("写卡结果不明，请读卡核对")}
                                            : std::vector<QString>{})
            << c.code;
        EXPECT_EQ(journalOf.steps(), std::vector<std::string>{std::string("write:") + c.outcome}) << c.code;
        EXPECT_EQ(pmsOf.count(Call::SaveRoomNo), 0u) << c.code;
    }
}

struct ReadBack {
    const char* name;
    Scripted read;             // what reading the card back gives
    bool cancel;               // the clerk's answer to the offer
    const char* box;           // how the one question begins; nullptr: no box
    std::vector<std::string> jobs;
    const char* status;        // the status line at the end
    std::vector<std::string> journal;
};

void PrintTo(const ReadBack& r, std::ostream* os) { *os << r.name; }

class ReadBackCheck : public IssueTest, public ::testing::WithParamInterface<ReadBack> {
protected:
    RecordingJournal journal;
    kd::lock::DirectReports reporting{pms, journal};
    IssueCommands checking{{desk, pms, encoder, reporting, journal, true}, form, sqlca, view, [this] { return now; }};
};

Scripted onCard(const char* room, const char* out) { return {1, {"10000001", room, "2024-03-10 00:00:00", out}, {}}; }

TEST_P(ReadBackCheck, OnlyACardThatReadsBackAsWrittenIsReported)
{
    const ReadBack& c = GetParam();
    settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    pms.answers.push_back(FakePms::ok(kOrder));
    checking.start();
    encoder.script("read", c.read);
    view.answer = c.cancel;
    checking.makeCard();

    EXPECT_EQ(encoder.jobs(), c.jobs);
    if (c.box) {
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].title, QStringLiteral("信息"));
        EXPECT_TRUE(view.boxes[0].text.startsWith(QString::fromUtf8(c.box))) << view.boxes[0].text.toStdString();
    } else {
        EXPECT_TRUE(view.boxes.empty());
    }
    ASSERT_FALSE(view.statusTexts.empty());
    EXPECT_EQ(view.statusTexts.back(), QString::fromUtf8(c.status));
    const bool good = QString::fromUtf8(c.status).startsWith(QStringLiteral("写卡成功"));
    EXPECT_EQ(pms.count(Call::SaveRoomNo), good ? 1u : 0u);
    std::vector<std::string> steps = c.journal;
    if (good)
        steps.push_back("report:ok");
    EXPECT_EQ(journal.steps(), steps);
    // Every entry names the order's room and the card's door code; the card
    // entries its validity too; never a guest.
    for (const auto& e : journal.entries) {
        EXPECT_EQ(e.program, "lock");
        EXPECT_EQ(e.room, "1203");
        EXPECT_EQ(e.door, "0010203040506");
        if (e.operation == "report")
            continue;
        EXPECT_EQ(e.checkOut, "2024-03-15 12:00:00");
    }
}

const std::vector<std::string> kChecked{"configure", "write", "read"};
const std::vector<std::string> kCancelled{"configure", "write", "read", "cancel"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackCheck,
    ::testing::Values(
        ReadBack{"Match", onCard("0010203040506", "2024-03-15 12:00:00"), false, nullptr, kChecked, "写卡成功！",
                 {"write:ok", "check:ok"}},
        ReadBack{"MatchInAnotherForm", onCard("  0010203040506   ", " 2024/03/15  12:00 "), false, nullptr, kChecked,
                 "写卡成功！", {"write:ok", "check:ok"}},
        ReadBack{"RoomDiffersAndIsCancelled", onCard("8888", "2024-03-15 12:00:00"), true,
                 "卡片校验失败：门号 8888 ≠ 0010203040506\n", kCancelled, "卡片校验失败，卡已注销",
                 {"write:ok", "check:mismatch", "cancel:ok"}},
        ReadBack{"CheckOutDiffersAndIsKept", onCard("0010203040506", "2024-03-16 12:00:00"), false,
                 "卡片校验失败：离店时间 2024-03-16 12:00:00 ≠ 2024-03-15 12:00:00\n", kChecked,
                 "卡片校验失败，卡未注销", {"write:ok", "check:mismatch"}},
        ReadBack{"BothDiffer", onCard("8888", "202403161200"), false,
                 "卡片校验失败：门号 8888 ≠ 0010203040506；离店时间 2024-03-16 12:00 ≠ 2024-03-15 12:00\n", kChecked,
                 "卡片校验失败，卡未注销", {"write:ok", "check:mismatch"}},
        ReadBack{"ReadRefused", Scripted{-2, {}, {}}, true, "卡片校验失败：写卡后读卡失败（返回 -2）", kCancelled,
                 "卡片校验失败，卡已注销", {"write:ok", "check:failed", "cancel:ok"}},
        ReadBack{"ReadCouldNotRun", Scripted{0, {}, kd::Error{7, "编码器库 libLockSDK.so 在 TP_ReadGuestCard 中异常退出"}},
                 true, "卡片校验失败：编码器库 libLockSDK.so 在 TP_ReadGuestCard 中异常退出", kCancelled,
                 "卡片校验失败，卡已注销", {"write:ok", "check:failed", "cancel:ok"}},
        ReadBack{"TextsNotUnderstood", onCard("   ", "next friday"), false, nullptr, kChecked,
                 "写卡成功！（无法校验）", {"write:ok", "check:unchecked"}},
        ReadBack{"DoorDiffersThoughTheTimeIsNotUnderstood", onCard("8888", "next friday"), false,
                 "卡片校验失败：门号 8888 ≠ 0010203040506\n", kChecked, "卡片校验失败，卡未注销",
                 {"write:ok", "check:mismatch"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadBackCheck, CancelTheLibraryRefusesIsSaidPlainly)
{
    settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    pms.answers.push_back(FakePms::ok(kOrder));
    checking.start();
    encoder.script("read", onCard("8888", "2024-03-15 12:00:00"));
    encoder.setResult("cancel", 0);
    view.answer = true;
    checking.makeCard();

    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[1], (Box{QStringLiteral("信息0"), QStringLiteral("注销失败！请勿把这张卡交给客人。")}));
    EXPECT_EQ(view.statusTexts.back(), QStringLiteral("卡片校验失败，卡未注销"));
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 0u);
    EXPECT_EQ(journal.steps(), (std::vector<std::string>{"write:ok", "check:mismatch", "cancel:failed"}));
}

// --- validity texts ---------------------------------------------------------

// The check-out as the order's bytes 18-29 give it ("yyyymmddhhmm").
struct OutCase {
    const char* leaving;
    const char* expected;
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << '"' << c.leaving << '"'; }

class OutTimes : public ::testing::TestWithParam<OutCase> {};

TEST_P(OutTimes, AreAlwaysWellFormed)
{
    const QByteArray leaving(GetParam().leaving);
    const QByteArray answer = leaving.isEmpty() ? QByteArray() : QByteArray(17, ' ') + leaving;
    EXPECT_EQ(IssueCommands::outTime(kd::pms::decodeDoorCard(answer)), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutTimes,
    ::testing::Values(OutCase{"202403151200", "2024-03-15 12:00:00"},
                      OutCase{"202402292359", "2024-02-29 23:59:00"},
                      OutCase{"", "1900-01-01 00:00:00"},              // empty answer
                      OutCase{"202302292400", "1900-01-01 00:00:00"},  // no such date or time
                      OutCase{"20240315    ", "2024-03-15 00:00:00"}));

} // namespace
