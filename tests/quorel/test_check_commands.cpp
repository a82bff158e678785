// The check window's commands against fake settings, encoder and view.
#include "quorel/check_commands.h"

#include "core/text/text.h"
#include "tests/fakes/fakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kd::fakes::FakeLockEncoder;
using kd::fakes::FakeSettings;
using kd::fakes::Scripted;

const QByteArray kBlanks = kd::text::blanks(100);

// Records what the commands asked of the window, in order.
class FakeView : public kd::quorel::CheckView {
public:
    struct Message {
        QString title;
        QString text;
    };
    std::vector<Message> messages;
    std::vector<std::string> events;
    bool cb2Enabled = false;
    int cb2Changes = 0;
    bool closed = false;

    void message(const QString& title, const QString& text) override
    {
        messages.push_back({title, text});
        events.emplace_back("message");
    }
    void setCancelButtonEnabled(bool enabled) override
    {
        cb2Enabled = enabled;
        ++cb2Changes;
        events.emplace_back("cb_2");
    }
    void closeWindow() override
    {
        closed = true;
        events.emplace_back("close");
    }
};

class CheckCommandsTest : public ::testing::Test {
protected:
    kd::app::Application app{kd::app::Module::Quorel};
    FakeSettings settings;
    FakeLockEncoder encoder;
    FakeView view;
    kd::quorel::CheckCommands commands{app, settings, encoder, view};

    std::vector<kd::fakes::EncoderCall> callsOf(const std::string& fn) const
    {
        std::vector<kd::fakes::EncoderCall> out;
        for (const auto& c : encoder.calls)
            if (c.function == fn)
                out.push_back(c);
        return out;
    }
    void setDoortype(const QByteArray& v) { settings.set("MAIN", "doortype", v); }
    static QString cardText(const QString& cardno, const QString& room, const QString& in, const QString& out)
    {
        return QStringLiteral("卡号：") + cardno + QStringLiteral("\n房号：") + room
               + QStringLiteral("\n入住时间：") + in + QStringLiteral("\n预离时间：") + out;
    }
};

TEST_F(CheckCommandsTest, OpenReadsHotelAsItStandsAndPreparesTheHiddenForm)
{
    settings.set("MAIN", "hotel", " H001 ");
    commands.open();
    EXPECT_EQ(app.globals.ls_hotel, QByteArray(" H001 "));
    EXPECT_EQ(commands.dw_1().transaction(), &app.sqlca);
    EXPECT_EQ(commands.dw_1().rowCount(), 1);
    EXPECT_EQ(commands.dw_1().definition().name, QStringLiteral("dw_iclock_card_check"));
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(CheckCommandsTest, OpenWithoutHotelLeavesTheIdEmpty)
{
    app.globals.ls_hotel = "stale";
    commands.open();
    EXPECT_EQ(app.globals.ls_hotel, QByteArray());
}

// doortype as written in hotel.ini (nullopt: no key) -> what TP_Configuration receives.
struct DoortypeCase {
    const char* name;
    std::optional<QByteArray> doortype;
    int expected;
};
void PrintTo(const DoortypeCase& c, std::ostream* os) { *os << c.name; }

class DoortypeTest : public CheckCommandsTest, public ::testing::WithParamInterface<DoortypeCase> {};

TEST_P(DoortypeTest, ReadAndCancelConfigureTheLowSixteenBitsOfTheLockType)
{
    if (GetParam().doortype)
        setDoortype(*GetParam().doortype);
    commands.readCard();
    commands.cancelCard();
    const auto configs = callsOf("TP_Configuration");
    ASSERT_EQ(configs.size(), 2u);
    for (const auto& c : configs)
        EXPECT_EQ(c.numbers, std::vector<int>{GetParam().expected});
    EXPECT_EQ(encoder.functionsCalled(),
              (std::vector<std::string>{"TP_Configuration", "TP_ReadGuestCard", "TP_Configuration",
                                        "TP_CancelCard"}));
}

INSTANTIATE_TEST_SUITE_P(Values, DoortypeTest,
                         ::testing::Values(DoortypeCase{"missing", std::nullopt, 0}, DoortypeCase{"empty", "", 0},
                                           DoortypeCase{"letters", "abc", 0}, DoortypeCase{"plain", "7", 7},
                                           DoortypeCase{"above16bits", "65537", 1},
                                           DoortypeCase{"signBit", "32768", -32768}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CheckCommandsTest, ARejectedLockTypeDoesNotStopTheCommand)
{
    encoder.setResult("TP_Configuration", 0);
    commands.readCard();
    commands.cancelCard();
    EXPECT_EQ(callsOf("TP_ReadGuestCard").size(), 1u);
    EXPECT_EQ(callsOf("TP_CancelCard").size(), 1u);
    EXPECT_EQ(view.messages.size(), 2u);
}

TEST_F(CheckCommandsTest, ReadThatLeavesTheBuffersShowsOneHundredBlanksAfterEachLabel)
{
    commands.readCard();
    const auto reads = callsOf("TP_ReadGuestCard");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].buffersIn, (std::vector<QByteArray>(4, kBlanks)));
    ASSERT_EQ(view.messages.size(), 1u);
    const QString b = QString::fromLatin1(kBlanks);
    EXPECT_EQ(view.messages[0].title, QStringLiteral("卡片信息"));
    EXPECT_EQ(view.messages[0].text, cardText(b, b, b, b));
}

TEST_F(CheckCommandsTest, ReadShowsTheValuesUntrimmedAndDecodedThenEnablesTheHiddenButton)
{
    encoder.setResult("TP_ReadGuestCard", 1,
                      {" 00012345 ", kd::text::utf8ToGbk("豪华 8018"), "2024-03-01 00:00:00",
                       "2024-03-03 12:00:00  "});
    commands.readCard();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text,
              cardText(QStringLiteral(" 00012345 "), QStringLiteral("豪华 8018"),
                       QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("2024-03-03 12:00:00  ")));
    // Enabled only after the box was closed.
    EXPECT_EQ(view.events, (std::vector<std::string>{"message", "cb_2"}));
    EXPECT_TRUE(view.cb2Enabled);
    EXPECT_EQ(commands.sroom(), kd::text::utf8ToGbk("豪华 8018"));
}

TEST_F(CheckCommandsTest, TwoReadsNeverMixCards)
{
    encoder.script("TP_ReadGuestCard", Scripted{1, {"CARD-A", "101", "2024-03-01 00:00:00", "2024-03-02 12:00:00"}, {}});
    // The second card has only a room; the other buffers stay as handed in.
    encoder.script("TP_ReadGuestCard", Scripted{1, {kBlanks, "202"}, {}});
    commands.readCard();
    commands.readCard();
    const auto reads = callsOf("TP_ReadGuestCard");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[1].buffersIn, (std::vector<QByteArray>(4, kBlanks)));
    ASSERT_EQ(view.messages.size(), 2u);
    const QString b = QString::fromLatin1(kBlanks);
    EXPECT_EQ(view.messages[1].text, cardText(b, QStringLiteral("202"), b, b));
}

TEST_F(CheckCommandsTest, FailedReadAfterAGoodOneKeepsWhatTheFailedCallLeft)
{
    encoder.script("TP_ReadGuestCard", Scripted{1, {"CARD-A", "101", "2024-03-01 00:00:00", "2024-03-02 12:00:00"}, {}});
    encoder.script("TP_ReadGuestCard", Scripted{0, {"ERR"}, {}});
    commands.readCard();
    commands.readCard();
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(commands.scardno(), QByteArray("ERR"));
    EXPECT_EQ(commands.sroom(), kBlanks);
    EXPECT_EQ(commands.sintime(), kBlanks);
    EXPECT_EQ(commands.souttime(), kBlanks);
    EXPECT_TRUE(view.cb2Enabled);
    EXPECT_EQ(view.cb2Changes, 1);
}

TEST_F(CheckCommandsTest, ReadThatFailsIsSilentAndLeavesTheHiddenButton)
{
    encoder.setResult("TP_ReadGuestCard", 2);
    commands.readCard();
    EXPECT_TRUE(view.events.empty());
    EXPECT_FALSE(view.cb2Enabled);
}

TEST_F(CheckCommandsTest, CancelShowsOneMessageWithoutTheCardNumberAndNeverTouchesTheHiddenButton)
{
    encoder.setResult("TP_ReadGuestCard", 1, {"CARD-A", "101", "in", "out"});
    commands.readCard();
    view.messages.clear();
    view.events.clear();
    encoder.setResult("TP_CancelCard", 1, {"CARD-A"});
    commands.cancelCard();
    const auto cancels = callsOf("TP_CancelCard");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].buffersIn, std::vector<QByteArray>{kBlanks});
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, QStringLiteral("卡片信息"));
    EXPECT_EQ(view.messages[0].text, QStringLiteral("注销成功!"));
    EXPECT_EQ(view.events, std::vector<std::string>{"message"});
    EXPECT_EQ(view.cb2Changes, 1);
}

TEST_F(CheckCommandsTest, CancelNeverEnablesTheHiddenButtonAndFailsSilently)
{
    commands.cancelCard();
    encoder.setResult("TP_CancelCard", 0);
    commands.cancelCard();
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.cb2Changes, 0);
    EXPECT_FALSE(view.cb2Enabled);
}

TEST_F(CheckCommandsTest, ADoortypeEditedBetweenCommandsTakesEffectAtTheNextOne)
{
    setDoortype("3");
    commands.readCard();
    setDoortype("9");
    commands.cancelCard();
    const auto configs = callsOf("TP_Configuration");
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].numbers, std::vector<int>{3});
    EXPECT_EQ(configs[1].numbers, std::vector<int>{9});
}

// A library or entry point that cannot be called: named in a box, command over.
struct MissingCase {
    const char* name;
    std::string function;  // the one that cannot be called
    bool cancel;           // run cancel instead of read
    std::vector<std::string> expectedCalls;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFunctionTest : public CheckCommandsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFunctionTest, IsShownInAnInformationBoxAndEndsTheCommand)
{
    const QString error = QStringLiteral("编码器库 libLockSDK.so 中找不到函数 %1")
                              .arg(QString::fromStdString(GetParam().function));
    encoder.setMissing(GetParam().function, error);
    GetParam().cancel ? commands.cancelCard() : commands.readCard();
    EXPECT_EQ(encoder.functionsCalled(), GetParam().expectedCalls);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].title, QStringLiteral("信息"));
    EXPECT_EQ(view.messages[0].text, error);
    EXPECT_EQ(view.cb2Changes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, MissingFunctionTest,
    ::testing::Values(MissingCase{"configurationOnRead", "TP_Configuration", false, {"TP_Configuration"}},
                      MissingCase{"configurationOnCancel", "TP_Configuration", true, {"TP_Configuration"}},
                      MissingCase{"read", "TP_ReadGuestCard", false, {"TP_Configuration", "TP_ReadGuestCard"}},
                      MissingCase{"cancel", "TP_CancelCard", true, {"TP_Configuration", "TP_CancelCard"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CheckCommandsTest, CloseClosesTheWindow)
{
    commands.close();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(encoder.calls.empty());
}

} // namespace
