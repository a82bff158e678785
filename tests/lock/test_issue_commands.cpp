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
#include <functional>
#include <map>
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
using Notice = kd::lock::IssueView::Notice;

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
    std::vector<QString> statusTexts;  // every text st_1 was given, in order
    std::vector<QString> waits;        // what the steps said they wait for
    std::map<Notice, QString> notices;  // the notice line's latest text a kind
    std::vector<bool> enabledCalls;
    // What st_1 says now.
    QString status() const { return statusTexts.empty() ? QString() : statusTexts.back(); }
    QString notice(Notice kind) const { return notices.count(kind) ? notices.at(kind) : QString(); }
    void setWaiting(const QString& text) override { waits.push_back(text); }
    void setNotice(Notice kind, const QString& text, const QString& = {}) override { notices[kind] = text; }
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

// Answers that carry no door code still fill what they have; they are no
// order, so a press writes no card from them.
struct Unusual {
    const char* name;
    QByteArray answer;
};

void PrintTo(const Unusual& u, std::ostream* os) { *os << u.name; }

class UnusualAnswers : public IssueTest, public ::testing::WithParamInterface<Unusual> {};

TEST_P(UnusualAnswers, LeaveEmptyItemsAndMakeNoCard)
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
    EXPECT_TRUE(encoder.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusualAnswers,
    ::testing::Values(Unusual{"ThirtyBlanks", QByteArray(30, ' ')}, Unusual{"Empty", QByteArray()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IssueTest, FailedExchangeShowsItsErrorAndLeavesTheRowEmpty)
{
    startWith(FakePms::failed("无法连接 PMS 服务器 pms.example"));

    // The clerk reads what failed, then what to do.
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), QStringLiteral("无法连接 PMS 服务器 pms.example\n没有读到门卡订单，现在不能制卡。请检查网络和 PMS，然后关闭并重新打开“制门锁卡”。")}}));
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
    EXPECT_TRUE(encoder.calls.empty());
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
    EXPECT_EQ(view.statusTexts, (std::vector<QString>{QString(), QStringLiteral("写卡成功！")}));
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(pms.requests, (Requests{{Call::GetDoorCard, kHotel, {}}, {Call::SaveRoomNo, kHotel, kDoor}}));
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
    // The window said what each step waited for, and that it ended.
    EXPECT_EQ(view.waits, (std::vector<QString>{QStringLiteral("正在读取 PMS 订单…"), QString(),
                                                 QStringLiteral("正在写卡…"), QStringLiteral("正在向 PMS 报告…"),
                                                 QString()}));
}

struct StartUp {
    const char* name;
    bool hotel;
    FakePms::Reply answer;  // to getDoorCard
    bool loaded;            // an order a card can be written for
};

void PrintTo(const StartUp& s, std::ostream* os) { *os << s.name; }

class PressAfterStartUp : public IssueTest, public ::testing::WithParamInterface<StartUp> {};

// Only an order with a door code makes a card; after any other start-up the
// press calls nothing, says why in one box, and the journal keeps the refusal.
TEST_P(PressAfterStartUp, WritesOnlyForALoadedOrder)
{
    RecordingJournal journal;
    IssueCommands issuing{{desk, pms, encoder, direct, journal}, form, sqlca, view, [this] { return now; }};
    if (GetParam().hotel)
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
    pms.answers.push_back(GetParam().answer);
    issuing.start();
    view.boxes.clear();
    issuing.makeCard();

    EXPECT_EQ(issuing.orderLoaded(), GetParam().loaded);
    if (GetParam().loaded) {
        EXPECT_EQ(encoder.jobs(), (std::vector<std::string>{"configure", "write"}));
        EXPECT_EQ(view.status(), QStringLiteral("写卡成功！"));
        EXPECT_EQ(pms.count(Call::SaveRoomNo), 1u);
        EXPECT_TRUE(view.boxes.empty());
        return;
    }
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_EQ(view.status(), QString());
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 0u);
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息"), IssueCommands::noOrderText()}}));
    ASSERT_EQ(journal.steps(), std::vector<std::string>{"write:refused"});
    EXPECT_EQ(journal.entries[0].program, "lock");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressAfterStartUp,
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
                      StartUp{"ThirtyBlanks", true, FakePms::ok(QByteArray(30, ' ')), false},
                      StartUp{"NotFound", true, FakePms::status(404, "<html>Not Found</html>"), false},
                      StartUp{"NoHotelId", false, FakePms::ok(kOrder), false}),
    [](const auto& p) { return std::string(p.param.name); });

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
    startWith(FakePms::ok(kOrder));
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
    EXPECT_EQ(view.status(), QString());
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

// "写卡成功！" is the last press's: a failure after a success never stands
// beside it.
TEST_F(IssueTest, StatusLineSaysOnlyWhatTheLastPressDid)
{
    startWith(FakePms::ok(kOrder));
    encoder.script("write", {0, {}, {}});
    encoder.script("write", {1, {}, {}});
    encoder.script("write", {-3, {}, {}});
    std::vector<QString> after;
    for (int press = 0; press < 3; ++press) {
        commands.makeCard();
        after.push_back(view.status());
    }

    EXPECT_EQ(after, (std::vector<QString>{QString(), QStringLiteral("写卡成功！"), QString()}));
    // Unscripted, the library leaves the card's own texts.
    const QString left = QStringLiteral("2024-03-10 00:00:002024-03-15 12:00:000010203040506通信失败!!");
    EXPECT_EQ(view.boxes, (std::vector<Box>{{QStringLiteral("信息0"), left}, {QStringLiteral("信息-3"), left}}));
}

// Without kept reports a report the PMS did not take is lost: the clerk is
// told, and what to do.
TEST_F(IssueTest, ALostReportIsShownButTheCardStaysWritten)
{
    startWith(FakePms::ok(kOrder));
    pms.answers.push_back(FakePms::failed("PMS 服务器 pms.example 返回 HTTP 500"));
    commands.makeCard();

    EXPECT_EQ(view.status(), QStringLiteral("写卡成功！"));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_TRUE(view.boxes[0].text.startsWith(QStringLiteral("PMS 服务器 pms.example 返回 HTTP 500\n卡已写好")))
        << view.boxes[0].text.toStdString();
    EXPECT_EQ(pms.count(Call::SaveRoomNo), 1u);
    EXPECT_EQ(view.enabledCalls, std::vector<bool>{true});
}

// --- kept reports at start-up -------------------------------------------------

// Reports kept from an earlier run: how many wait, and whether start-up
// offered them to the PMS - in the background, once the order is in the form.
class KeptReports : public kd::lock::CardReports {
public:
    int resends = 0;
    bool formFilledFirst = false;
    std::function<bool()> formFilled;
    QString waiting = QStringLiteral("待发报告 2 份");
    kd::Status report(const QByteArray&, const QByteArray&, const QString&) override { return {}; }
    kd::Status resend() override { return {}; }
    void resendInBackground(std::function<void(const kd::Status&)> ended) override
    {
        ++resends;
        formFilledFirst = formFilled();
        waiting = QStringLiteral("待发报告 1 份");
        ended(kd::Status());
    }
    QString waitingText() override { return waiting; }
};

TEST_F(IssueTest, StartUpOffersKeptReportsAfterTheOrderAndShowsTheCountOnTheNoticeLine)
{
    const struct {
        const char* name;
        FakePms::Reply answer;
        int resends;
        const char* shown;  // the count the notice line ends with
    } cases[] = {
        {"order", FakePms::ok(kOrder), 1, "待发报告 1 份"},
        {"error status", FakePms::status(500, "<h1>500</h1>"), 1, "待发报告 1 份"},
        {"no answer", FakePms::failed("无法连接 PMS 主机 pms.example"), 0, "待发报告 2 份"},
    };
    for (const auto& c : cases) {
        FakePms pmsOf;
        KeptReports kept;
        RecordingView seen;
        kd::db::Transaction transaction;
        kd::records::DataForm formOf{kd::records::dw_iclock_make_card_floor_guest1()};
        kept.formFilled = [&formOf] { return formOf.rowCount() == 1 && !formOf.displayText(1, "roomno").isEmpty(); };
        kd::DeskSettings deskOf{settings};
        IssueCommands startUp{{deskOf, pmsOf, encoder, kept, noJournal}, formOf, transaction, seen,
                              [this] { return now; }};
        settings.set(kMain, QByteArrayLiteral("hotel"), kHotel);
        pmsOf.answers.push_back(c.answer);
        startUp.start();
        EXPECT_EQ(kept.resends, c.resends) << c.name;
        if (std::string(c.name) == "order") {
            EXPECT_TRUE(kept.formFilledFirst) << "the order waits for no kept report";
        }
        EXPECT_EQ(seen.notice(Notice::Reports), QString::fromUtf8(c.shown)) << c.name;
        // The count is the suite's word, never st_1's.
        EXPECT_TRUE(seen.statusTexts.empty()) << c.name;
    }
}

// --- the read-back check of a written card ------------------------------------


// The library went down inside the write (the encoder host saw it crash,
// overrun a buffer or run past its time): the card may be written or not.
// The clerk is told how to find out, the PMS hears of the card, and the
// journal says the outcome is unknown. A host that never started ran nothing.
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
        // In the words the check window shows: its menu name, its button, its box's labels.
        EXPECT_EQ(seen.boxes[0].text.contains(
                      QStringLiteral("请打开“读卡（查验、注销）”，按“读卡”读这张卡：房号和预离时间都对")),
                  unknown)
            << c.code;
        EXPECT_EQ(seen.notice(Notice::Card), unknown ? QStringLiteral("写卡结果不明，请读卡核对") : QString())
            << c.code;
        EXPECT_EQ(seen.status(), QString()) << c.code;
        // A card that may be written is reported, as any card that is: a PMS
        // that hears of a card that does not exist loses nothing.
        const std::vector<std::string> steps = unknown ? std::vector<std::string>{"write:unknown", "report:ok"}
                                                       : std::vector<std::string>{"write:failed"};
        EXPECT_EQ(journalOf.steps(), steps) << c.code;
        EXPECT_EQ(pmsOf.count(Call::SaveRoomNo), unknown ? 1u : 0u) << c.code;
    }
}

struct ReadBack {
    const char* name;
    Scripted read;             // what reading the card back gives
    bool cancel;               // the clerk's answer to the offer
    const char* box;           // how the one question begins; nullptr: no box
    std::vector<std::string> jobs;
    const char* status;        // st_1 at the end
    const char* notice;        // the notice line's word on the card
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
    EXPECT_EQ(view.status(), QString::fromUtf8(c.status));
    EXPECT_EQ(view.notice(Notice::Card), QString::fromUtf8(c.notice));
    const bool good = !view.status().isEmpty();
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
        ReadBack{"Match", onCard("0010203040506", "2024-03-15 12:00:00"), false, nullptr, kChecked, "写卡成功！", "",
                 {"write:ok", "check:ok"}},
        ReadBack{"MatchInAnotherForm", onCard("  0010203040506   ", " 2024/03/15  12:00 "), false, nullptr, kChecked,
                 "写卡成功！", "", {"write:ok", "check:ok"}},
        ReadBack{"RoomDiffersAndIsCancelled", onCard("8888", "2024-03-15 12:00:00"), true,
                 "卡片校验失败：门号 8888 ≠ 0010203040506\n", kCancelled, "", "卡片校验失败，卡已注销",
                 {"write:ok", "check:mismatch", "cancel:ok"}},
        ReadBack{"CheckOutDiffersAndIsKept", onCard("0010203040506", "2024-03-16 12:00:00"), false,
                 "卡片校验失败：离店时间 2024-03-16 12:00:00 ≠ 2024-03-15 12:00:00\n", kChecked,
                 "", "卡片校验失败，卡未注销", {"write:ok", "check:mismatch"}},
        ReadBack{"BothDiffer", onCard("8888", "202403161200"), false,
                 "卡片校验失败：门号 8888 ≠ 0010203040506；离店时间 2024-03-16 12:00 ≠ 2024-03-15 12:00\n", kChecked,
                 "", "卡片校验失败，卡未注销", {"write:ok", "check:mismatch"}},
        ReadBack{"ReadRefused", Scripted{-2, {}, {}}, true, "卡片校验失败：写卡后读卡失败（返回 -2）", kCancelled,
                 "", "卡片校验失败，卡已注销", {"write:ok", "check:failed", "cancel:ok"}},
        ReadBack{"ReadCouldNotRun", Scripted{0, {}, kd::Error{7, "编码器库 libLockSDK.so 在 TP_ReadGuestCard 中异常退出"}},
                 true, "卡片校验失败：编码器库 libLockSDK.so 在 TP_ReadGuestCard 中异常退出", kCancelled,
                 "", "卡片校验失败，卡已注销", {"write:ok", "check:failed", "cancel:ok"}},
        ReadBack{"TextsNotUnderstood", onCard("   ", "next friday"), false, nullptr, kChecked,
                 "写卡成功！", "写卡成功，但无法校验", {"write:ok", "check:unchecked"}},
        ReadBack{"DoorDiffersThoughTheTimeIsNotUnderstood", onCard("8888", "next friday"), false,
                 "卡片校验失败：门号 8888 ≠ 0010203040506\n", kChecked, "", "卡片校验失败，卡未注销",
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
    EXPECT_EQ(view.notice(Notice::Card), QStringLiteral("卡片校验失败，卡未注销"));
    EXPECT_EQ(view.status(), QString());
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
