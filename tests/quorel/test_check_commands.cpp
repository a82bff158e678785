// The check window's commands against job-level fakes of hotel.ini and the
// guest-card encoder: which jobs run with what, and what the window is told.
#include "quorel/check_commands.h"

#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kd::fakes::FakeGuestCardEncoder;
using kd::fakes::FakeSettings;
using kd::fakes::JobCall;
using kd::fakes::Scripted;
using Jobs = std::vector<std::string>;

// Records what the commands asked of the window, in order.
class FakeView : public kd::quorel::CheckView {
public:
    std::vector<std::string> events;  // "error", "card", "cancelled", "cb_2 on"/"cb_2 off", "close"
    // Messages of the "error" events, in the same order; the event itself carries only the kind.
    std::vector<std::string> errors;
    struct Card {
        QByteArray cardNo;
        kd::enc::GuestCard card;
    };
    // One copy per "card" event, so a test can still check an earlier card after a later read.
    std::vector<Card> cards;

    void showError(const kd::Error& error) override
    {
        events.emplace_back("error");
        errors.push_back(error.message);
    }
    void showCard(const QByteArray& cardNo, const kd::enc::GuestCard& card) override
    {
        events.emplace_back("card");
        cards.push_back({cardNo, card});
    }
    void showCancelled() override { events.emplace_back("cancelled"); }
    void setCancelButtonEnabled(bool enabled) override { events.emplace_back(enabled ? "cb_2 on" : "cb_2 off"); }
    void closeWindow() override { events.emplace_back("close"); }
};

class CheckCommandsTest : public ::testing::Test {
protected:
    FakeSettings settings;
    kd::DeskSettings desk{settings};
    // Commands here run directly on the test's thread, so tests look at calls and events as soon
    // as a command returns.
    FakeGuestCardEncoder encoder;
    FakeView view;
    kd::quorel::CheckCommands commands{desk, encoder, view};

    // Picks the first number out of each recorded "configure" call, in call order, and skips the
    // other jobs. at(0) throws if a configure was recorded without a number, which fails the test
    // instead of reading past the end.
    std::vector<int> lockTypes() const
    {
        std::vector<int> out;
        for (const JobCall& c : encoder.calls)
            if (c.job == "configure")
                out.push_back(c.numbers.at(0));
        return out;
    }
    // Changes the fake after desk and commands were built on it, so the value counts only because
    // each command reads doortype afresh.
    void setDoortype(const QByteArray& v) { settings.set("MAIN", "doortype", v); }
};

TEST_F(CheckCommandsTest, OpenReadsTheHotelAsItStandsAndNothingElse)
{
    // The blanks around the id show that it is kept untrimmed.
    settings.set("MAIN", "hotel", " H001 ");
    commands.open();
    EXPECT_EQ(commands.hotel(), QByteArray(" H001 "));
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_TRUE(view.events.empty());

    // A desk without the key: an empty id.
    FakeSettings bare;
    kd::DeskSettings bareDesk{bare};
    kd::quorel::CheckCommands opened{bareDesk, encoder, view};
    opened.open();
    EXPECT_EQ(opened.hotel(), QByteArray());
}

// doortype as written in hotel.ini (nullopt: no key) -> the lock type configured.
struct DoortypeCase {
    const char* name;
    // An optional, because a key that is absent and a key with an empty value are separate cases,
    // though both end up as lock type 0.
    std::optional<QByteArray> doortype;
    int expected;
};
// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const DoortypeCase& c, std::ostream* os) { *os << c.name; }

class DoortypeTest : public CheckCommandsTest, public ::testing::WithParamInterface<DoortypeCase> {};

TEST_P(DoortypeTest, ReadAndCancelEachConfigureTheLowSixteenBitsOfTheLockTypeFirst)
{
    if (GetParam().doortype)
        setDoortype(*GetParam().doortype);
    // Both commands run in one test, so the expected type must turn up twice, each time ahead of
    // the card job.
    commands.readCard();
    commands.cancelCard();
    EXPECT_EQ(encoder.jobs(), (Jobs{"configure", "read", "configure", "cancel"}));
    EXPECT_EQ(lockTypes(), (std::vector<int>{GetParam().expected, GetParam().expected}));
}

// Text that is missing, empty or not a number gives 0. A larger number keeps its low sixteen bits,
// read as signed: 65537 is 0x10001, which leaves 1, and 32768 is 0x8000, which becomes -32768.
INSTANTIATE_TEST_SUITE_P(Values, DoortypeTest,
                         ::testing::Values(DoortypeCase{"missing", std::nullopt, 0}, DoortypeCase{"empty", "", 0},
                                           DoortypeCase{"letters", "abc", 0}, DoortypeCase{"plain", "7", 7},
                                           DoortypeCase{"above16bits", "65537", 1},
                                           DoortypeCase{"signBit", "32768", -32768}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CheckCommandsTest, ADoortypeEditedBetweenCommandsTakesEffectAtTheNextOne)
{
    // No second open() comes between the two commands, so the 9 can only come from the cancel
    // reading the settings itself.
    setDoortype("3");
    commands.readCard();
    setDoortype("9");
    commands.cancelCard();
    EXPECT_EQ(lockTypes(), (std::vector<int>{3, 9}));
}

TEST_F(CheckCommandsTest, ARejectedLockTypeDoesNotStopTheCommand)
{
    // A result of 0 means the job ran and was refused. That differs from setError, where the job
    // cannot run at all and the command stops there, as MissingJobTest checks.
    encoder.setResult("configure", 0);
    commands.readCard();
    commands.cancelCard();
    EXPECT_EQ(encoder.jobs(), (Jobs{"configure", "read", "configure", "cancel"}));
    // Neither read nor cancel was given a result, so this also relies on the fake reporting
    // success for both by default.
    EXPECT_EQ(view.events, (Jobs{"card", "cb_2 on", "cancelled"}));
}

TEST_F(CheckCommandsTest, ReadShowsTheCardAsReturnedThenEnablesTheHiddenButton)
{
    encoder.setResult("read", 1, {" 00012345 ", "8018    ", "2024-03-01 00:00:00", "2024-03-03 12:00:00  "});
    commands.readCard();
    // Enabled only after the box was closed.
    EXPECT_EQ(view.events, (Jobs{"card", "cb_2 on"}));
    // An ASSERT, because the lines after it index cards[0].
    ASSERT_EQ(view.cards.size(), 1u);
    EXPECT_EQ(view.cards[0].cardNo, " 00012345 ");
    EXPECT_EQ(view.cards[0].card.room, "8018    ");
    EXPECT_EQ(view.cards[0].card.checkIn, "2024-03-01 00:00:00");
    EXPECT_EQ(view.cards[0].card.checkOut, "2024-03-03 12:00:00  ");
}

TEST_F(CheckCommandsTest, TwoReadsShowEachCardAsItsOwnReadReturnedIt)
{
    encoder.script("read", Scripted{1, {"CARD-A", "101", "2024-03-01 00:00:00", "2024-03-02 12:00:00"}, {}});
    // Only two texts come back this time. Check-in and check-out must then be empty; if the first
    // read's dates showed up here, buffers would be shared between reads.
    encoder.script("read", Scripted{1, {"", "202"}, {}});
    commands.readCard();
    commands.readCard();
    ASSERT_EQ(view.cards.size(), 2u);
    EXPECT_EQ(view.cards[1].cardNo, "");
    EXPECT_EQ(view.cards[1].card.room, "202");
    EXPECT_EQ(view.cards[1].card.checkIn, "");
    EXPECT_EQ(view.cards[1].card.checkOut, "");
}

TEST_F(CheckCommandsTest, AReadThatFailsIsSilentAndLeavesTheHiddenButtonAsItWas)
{
    // Three reads with results 1, 0 and 2. Only 1 counts as a card read, so 2 is a failure just
    // like 0, and the "ERR" text returned with 0 is not shown.
    encoder.script("read", Scripted{1, {"CARD-A", "101", "in", "out"}, {}});
    encoder.script("read", Scripted{0, {"ERR"}, {}});
    encoder.script("read", Scripted{2, {}, {}});
    commands.readCard();
    commands.readCard();
    commands.readCard();
    // Once enabled the hidden button stays so; a failed read says nothing.
    EXPECT_EQ(view.events, (Jobs{"card", "cb_2 on"}));
}

TEST_F(CheckCommandsTest, CancelSaysSoOnlyWhenItWorkedAndNeverTouchesTheHiddenButton)
{
    commands.cancelCard();
    // Set after the first cancel, which ran on the fake's default success; only the second one is
    // refused.
    encoder.setResult("cancel", 0);
    commands.cancelCard();
    EXPECT_EQ(encoder.jobs(), (Jobs{"configure", "cancel", "configure", "cancel"}));
    // Two cancels ran but one event came: the refused one shows neither an error nor a "cb_2"
    // change.
    EXPECT_EQ(view.events, Jobs{"cancelled"});
}

// A job that cannot run: its message is shown and the command is over.
struct MissingCase {
    const char* name;
    const char* job;  // the one that cannot run
    bool cancel;      // run cancel instead of read
    // Includes the job that could not run, since the fake records the call before the error comes
    // back.
    Jobs expectedJobs;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingJobTest : public CheckCommandsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingJobTest, IsShownAndEndsTheCommand)
{
    const std::string message = std::string("编码器库 libLockSDK.so 中找不到函数 ") + GetParam().job;
    encoder.setError(GetParam().job, message);
    GetParam().cancel ? commands.cancelCard() : commands.readCard();
    EXPECT_EQ(encoder.jobs(), GetParam().expectedJobs);
    EXPECT_EQ(view.events, Jobs{"error"});
    EXPECT_EQ(view.errors, std::vector<std::string>{message});
}

// When configure cannot run, the card job is not tried, so one job is expected. When read or
// cancel cannot run, configure has already gone through, so two are.
INSTANTIATE_TEST_SUITE_P(
    Missing, MissingJobTest,
    ::testing::Values(MissingCase{"configureOnRead", "configure", false, {"configure"}},
                      MissingCase{"configureOnCancel", "configure", true, {"configure"}},
                      MissingCase{"read", "read", false, {"configure", "read"}},
                      MissingCase{"cancel", "cancel", true, {"configure", "cancel"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CheckCommandsTest, CloseClosesTheWindow)
{
    commands.close();
    EXPECT_EQ(view.events, Jobs{"close"});
    EXPECT_TRUE(encoder.calls.empty());
}

} // namespace
