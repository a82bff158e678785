// The commands against the simulated NewICDll on a virtual desk of their own,
// set up with cardsim as a person at the desk would.

#include "core/encoder/direct_caller.h"
#include "tests/torvane/torvane_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Passed on to posix_spawn so that cardsim inherits CARD_SIM_DIR as set by the fixture. Without it
// the tool would not learn which desk to work on.
extern char** environ;

namespace kd::torvane::test {
namespace {

// Must equal the write text the commands fill in at initialisation; tests compare it with what is
// read back from a card and with the screen after a show.
const QByteArray kDefaultWriteText = "T0|R1-1-1|D1503190826|O1503201400|L0";

// Runs cardsim with raw byte arguments (record texts may hold GBK bytes).
int cardsim(std::vector<std::string> args)
{
    // By convention the first argument is the program itself, so the caller's list starts with the
    // cardsim command.
    args.insert(args.begin(), CARDSIM_PATH);
    // Holds pointers into the strings of args, so args must not change or go away until the spawn
    // is done. Bytes are passed on unconverted.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument array has to end with a null pointer, as posix_spawn is given no count.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number directly, so any nonzero value means that no child was
    // started.
    if (posix_spawn(&pid, CARDSIM_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit status and is reported as -1. Real exit statuses run
    // from 0 to 255, so -1 cannot be mistaken for one.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Gives each test an empty temporary directory as its desk, shared by two processes: cardsim
// changes the desk from outside, and the simulated library, loaded into the test, sees those
// changes. Tests use desk() to set the port, card and records, press a command, then check view_
// and the commands' fields.
class SimDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory must exist before its path goes into the environment, and both variables
        // must be set before initDialog() loads the library.
        ASSERT_TRUE(desk_.isValid());
        ::setenv("CARD_SIM_DIR", desk_.path().toLocal8Bit().constData(), 1);
        ::setenv("ENCODER_LIB_DIR", SIM_LIB_DIR, 1);
        commands_.initDialog();
        ASSERT_TRUE(view_.messages.isEmpty()) << view_.messages.join(u'|').toStdString();
        // initDialog() itself shows the dialog, so counter and event log are cleared here and
        // tests can compare them with exact values.
        view_.shows = 0;
        view_.events.clear();
    }

    // ASSERT_EQ needs a function returning void. On failure it leaves only desk(), but the test is
    // still marked as failed.
    void desk(std::vector<std::string> args) { ASSERT_EQ(cardsim(std::move(args)), 0); }

    QTemporaryDir desk_;
    kd::enc::DirectCaller newIc_{"NewICDll"};
    std::unique_ptr<kd::enc::IcTestLibrary> library_ = kd::enc::makeNewIcDll(newIc_);
    FakeView view_;
    TorvaneCommands commands_{view_, *library_};
};

// --- buttons that only report a result ---

struct MessageCase {
    // Becomes part of the test's name, so it must be unique in the list and use only characters
    // GoogleTest allows there.
    const char* name;
    // One inner list per cardsim run, carried out in order; empty means that the desk is used as
    // it starts.
    std::vector<std::vector<std::string>> setup;
    void (TorvaneCommands::*command)();
    const char* message;
};

// GoogleTest finds this by argument type and prints the short name; otherwise it would dump the
// raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SimMessageTest : public SimDeskTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SimMessageTest, ReportsTheResult)
{
    // The desk is prepared after initDialog(), so a scripted failure meets the command and not the
    // initialisation.
    for (const auto& step : GetParam().setup)
        desk(step);
    (commands_.*GetParam().command)();
    EXPECT_EQ(view_.messages, QStringList{QString::fromUtf8(GetParam().message)});
    // All these cases end with the message alone, without a refresh of the screen.
    EXPECT_EQ(view_.shows, 0);
}

// Several cases differ only in the state of the desk. Reading with the port closed gives code 1,
// an open port without a card gives 2, and a blank card makes readData() say 新卡 instead of giving
// a code. For the same blank card readRecord() does report a code, 7, under the ReadData wording.
// The value -70000 checks that a negative code too wide for 16 bits reaches the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Buttons, SimMessageTest,
    ::testing::Values(
        MessageCase{"OpenOk", {}, &TorvaneCommands::openPort, "Open OK"},
        MessageCase{"OpenError", {{"fail", "NewICDll.OpenPort", "5"}}, &TorvaneCommands::openPort, "Open Error"},
        MessageCase{"CloseOk", {}, &TorvaneCommands::closePort, "Close OK"},
        MessageCase{"CloseError", {{"fail", "ClosePort", "-1"}}, &TorvaneCommands::closePort, "Close Error"},
        MessageCase{"BeepOk", {{"port", "open"}}, &TorvaneCommands::beepNow, "BeepNow OK"},
        MessageCase{"BeepPortClosed", {}, &TorvaneCommands::beepNow, "BeepNow Error"},
        MessageCase{"CardNoWithoutCard", {{"port", "open"}}, &TorvaneCommands::getCardNo,
                    "GetCardNo失败，错误码：2"},
        MessageCase{"MhdCardNoSameText", {{"port", "open"}}, &TorvaneCommands::getCardNoForMhd,
                    "GetCardNo失败，错误码：2"},
        MessageCase{"ReadBlankCard", {{"port", "open"}, {"lay"}}, &TorvaneCommands::readData, "新卡"},
        MessageCase{"ReadPortClosed", {{"lay"}}, &TorvaneCommands::readData, "ReadData失败，错误码：1"},
        MessageCase{"ReadScripted", {{"fail", "ReadData", "-70000"}}, &TorvaneCommands::readData,
                    "ReadData失败，错误码：-70000"},
        MessageCase{"WriteWithoutCard", {{"port", "open"}}, &TorvaneCommands::writeData,
                    "WriteData失败，错误码：2"},
        MessageCase{"CancelWithoutCard", {{"port", "open"}}, &TorvaneCommands::cancelCard,
                    "CancelCard失败，错误码：2"},
        MessageCase{"ReadRecordBlankCard", {{"port", "open"}, {"lay"}}, &TorvaneCommands::readRecord,
                    "ReadData失败，错误码：7"},
        MessageCase{"RoomFails", {{"fail", "GetRoomFor70", "3"}}, &TorvaneCommands::readLockRecords,
                    "错误码：3"},
        MessageCase{"Test", {}, &TorvaneCommands::test, "8"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- buttons that fill fields ---

TEST_F(SimDeskTest, ReadDataFillsCardAndDataAndShows)
{
    desk({"port", "open"});
    desk({"data", "KD01008208|R8208|L0"});
    commands_.getCardNo();
    // Taken from the fields after getCardNo(), then compared with the number readData() delivers,
    // so both commands must agree on the card.
    const QByteArray number = commands_.fields().cardNo;
    EXPECT_EQ(number.size(), 8);

    commands_.readData();
    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.screen.readData, "KD01008208|R8208|L0");
    EXPECT_EQ(view_.screen.cardNo, number);
}

TEST_F(SimDeskTest, WrittenTextReadsBackAndTheCardGetsANewNumber)
{
    desk({"port", "open"});
    desk({"lay"});
    commands_.getCardNoForMhd();
    // Kept as a copy, because the write below replaces the number on the screen.
    const QByteArray blankNumber = view_.screen.cardNo;

    commands_.writeData(); // the default text from initialisation
    EXPECT_EQ(view_.messages, QStringList{QStringLiteral("WriteData成功")});
    const QByteArray writtenNumber = view_.screen.cardNo;
    EXPECT_FALSE(writtenNumber.isEmpty());
    EXPECT_NE(writtenNumber, blankNumber);

    commands_.readData();
    // A full round trip: the default text went to the card through writeData() and came back
    // through readData().
    EXPECT_EQ(view_.screen.readData, kDefaultWriteText);
    EXPECT_EQ(view_.screen.cardNo, writtenNumber);
}

TEST_F(SimDeskTest, ReadRecordSpreadsTheFourBuffers)
{
    desk({"port", "open"});
    // The three texts after "write" come back in this order as power, door and extra record; the
    // fourth buffer is the card number.
    desk({"write", "0102 0304", "2024-05-01 00:00:00", "2024-05-03 12:00:00"});
    commands_.readRecord();
    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.screen.powerRecord, "0102 0304");
    EXPECT_EQ(view_.screen.doorRecord, "2024-05-01 00:00:00");
    EXPECT_EQ(view_.screen.extraRecord, "2024-05-03 12:00:00");
    EXPECT_EQ(view_.screen.cardNo.size(), 8);
}

TEST_F(SimDeskTest, CancelReportsThenShowsTheNumber)
{
    desk({"port", "open"});
    desk({"data", "anything"});
    commands_.cancelCard();
    EXPECT_EQ(view_.messages, QStringList{QStringLiteral("CancelCard 成功")});
    // The exact list works because SetUp() cleared the events: one message, then one show.
    EXPECT_EQ(view_.events, (std::vector<std::string>{"message", "show"}));
    EXPECT_EQ(view_.screen.cardNo.size(), 8);

    // Removes the success message, so that only the answer to the next read is compared.
    view_.messages.clear();
    commands_.readData();
    EXPECT_EQ(view_.messages, QStringList{QStringLiteral("新卡")}) << "a cancelled card is blank";
}

TEST_F(SimDeskTest, LockRecordsAreListedInIndexOrder)
{
    desk({"port", "open"});
    desk({"room", "1203"});
    desk({"records", "clear"});
    desk({"record", "2", "3|abc|def"});
    desk({"record", "5", "7|x|y"});
    // Without any bar the whole text counts as the time; kind and middle column stay empty, which
    // gives the line its two leading spaces.
    desk({"record", "9", "abc"});
    // Entered before record 100 on purpose: the listing must follow the index, not the order of
    // entry.
    desk({"record", "210", "0|abc"});
    // The literal is split before "A" because A is a hex digit and would otherwise be read as part
    // of the escape.
    desk({"record", "100", "14|\x81\x7C" "A|t"}); // GBK character with '|' as second byte
    commands_.readLockRecords();

    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.screen.roomNo, "1203");
    // Kind 7 has no name and appears as the bare number. The raw character is added outside gbk(),
    // as bytes, just as it was stored.
    EXPECT_EQ(view_.screen.recordList,
              gbk(QStringLiteral("楼层卡 abc 开锁时间：def \r\n"
                                 "7 x 开锁时间：y \r\n"
                                 "  开锁时间：abc \r\n"
                                 "领班卡 ")) + "\x81\x7C" "A " + gbk(QStringLiteral("开锁时间：t \r\n"
                                 "客人卡  开锁时间：abc \r\n")));
    EXPECT_EQ(view_.screen.recordCount, gbk(QStringLiteral("记录数：5")));
}

TEST_F(SimDeskTest, NoRecordsGiveAnEmptyListTheRoomAndCountZero)
{
    desk({"port", "open"});
    desk({"records", "clear"});
    view_.screen.recordList = "left over";
    commands_.readLockRecords();
    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.screen.recordList, "");
    // No room was set on this desk, so 8208 is the number the simulation starts with.
    EXPECT_EQ(view_.screen.roomNo, "8208");
    EXPECT_EQ(view_.screen.recordCount, gbk(QStringLiteral("记录数：0")));
}

// --- fields and screen ---

TEST_F(SimDeskTest, TypedTextIsReplacedAtTheNextShow)
{
    desk({"port", "open"});
    desk({"data", "CARD-DATA"});
    // Neither typed text is picked up by readData(), and its show writes all fields back, so the
    // write text returns to the default.
    view_.screen.writeData = "typed, never written";
    view_.screen.readData = "typed too";
    commands_.readData();
    EXPECT_EQ(view_.screen.writeData, kDefaultWriteText);
    EXPECT_EQ(view_.screen.readData, "CARD-DATA");
}

TEST_F(SimDeskTest, FailingCommandLeavesScreenAndFieldsUntouched)
{
    desk({"port", "open"});
    desk({"data", "OLD"});
    commands_.readData();
    const TorvaneFields fields = commands_.fields();
    // Makes the screen differ from the fields, so that even a show with unchanged fields would be
    // noticed below.
    view_.screen.cardNo = "typed";
    const TorvaneFields screen = view_.screen;

    desk({"fail", "ReadData", "6"});
    commands_.readData();
    // Taking the card away makes the next two commands fail with code 2, each under its own
    // wording.
    desk({"take"});
    commands_.getCardNo();
    commands_.cancelCard();
    EXPECT_EQ(view_.messages, (QStringList{QStringLiteral("ReadData失败，错误码：6"),
                                             QStringLiteral("GetCardNo失败，错误码：2"),
                                             QStringLiteral("CancelCard失败，错误码：2")}));
    EXPECT_EQ(view_.screen, screen);
    EXPECT_EQ(commands_.fields(), fields);
}

TEST_F(SimDeskTest, QuitClosesTheDialog)
{
    commands_.quit();
    // Quitting only closes the view; it asks nothing and reports nothing.
    EXPECT_TRUE(view_.closed);
    EXPECT_TRUE(view_.messages.isEmpty());
}

} // namespace
} // namespace kd::torvane::test
