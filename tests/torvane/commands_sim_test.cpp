// The commands against the simulated NewICDll on a virtual desk of their own,
// set up with cardsim as a person at the desk would.

#include "tests/torvane/torvane_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const QByteArray kDefaultWriteText = "T0|R1-1-1|D1503190826|O1503201400|L0";

// Runs cardsim with raw byte arguments (record texts may hold GBK bytes).
int cardsim(std::vector<std::string> args)
{
    args.insert(args.begin(), CARDSIM_PATH);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, CARDSIM_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class SimDeskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk_.isValid());
        ::setenv("CARD_SIM_DIR", desk_.path().toLocal8Bit().constData(), 1);
        ::setenv("ENCODER_LIB_DIR", SIM_LIB_DIR, 1);
        commands_.initDialog();
        ASSERT_TRUE(dialog_.messages.isEmpty()) << dialog_.messages.join(u'|').toStdString();
        dialog_.shows = 0;
        dialog_.events.clear();
    }

    void desk(std::vector<std::string> args) { ASSERT_EQ(cardsim(std::move(args)), 0); }

    QTemporaryDir desk_;
    LoadedEncoderLibrary library_{"NewICDll"};
    FakeDialog dialog_;
    TorvaneCommands commands_{dialog_, library_};
};

// --- buttons that only report a result ---

struct MessageCase {
    const char* name;
    std::vector<std::vector<std::string>> setup;
    void (TorvaneCommands::*command)();
    const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SimMessageTest : public SimDeskTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SimMessageTest, ReportsTheResult)
{
    for (const auto& step : GetParam().setup)
        desk(step);
    (commands_.*GetParam().command)();
    EXPECT_EQ(dialog_.messages, QStringList{QString::fromUtf8(GetParam().message)});
    EXPECT_EQ(dialog_.shows, 0);
}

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
    const QByteArray number = commands_.fields().m_strCardNo;
    EXPECT_EQ(number.size(), 8);

    commands_.readData();
    EXPECT_TRUE(dialog_.messages.isEmpty());
    EXPECT_EQ(dialog_.screen.m_strReadData, "KD01008208|R8208|L0");
    EXPECT_EQ(dialog_.screen.m_strCardNo, number);
}

TEST_F(SimDeskTest, WrittenTextReadsBackAndTheCardGetsANewNumber)
{
    desk({"port", "open"});
    desk({"lay"});
    commands_.getCardNoForMhd();
    const QByteArray blankNumber = dialog_.screen.m_strCardNo;

    commands_.writeData(); // the default text from initialisation
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("WriteData成功")});
    const QByteArray writtenNumber = dialog_.screen.m_strCardNo;
    EXPECT_FALSE(writtenNumber.isEmpty());
    EXPECT_NE(writtenNumber, blankNumber);

    commands_.readData();
    EXPECT_EQ(dialog_.screen.m_strReadData, kDefaultWriteText);
    EXPECT_EQ(dialog_.screen.m_strCardNo, writtenNumber);
}

TEST_F(SimDeskTest, ReadRecordSpreadsTheFourBuffers)
{
    desk({"port", "open"});
    desk({"write", "0102 0304", "2024-05-01 00:00:00", "2024-05-03 12:00:00"});
    commands_.readRecord();
    EXPECT_TRUE(dialog_.messages.isEmpty());
    EXPECT_EQ(dialog_.screen.m_strPowerRecord, "0102 0304");
    EXPECT_EQ(dialog_.screen.m_strDoorRecord, "2024-05-01 00:00:00");
    EXPECT_EQ(dialog_.screen.m_strExtraRecord, "2024-05-03 12:00:00");
    EXPECT_EQ(dialog_.screen.m_strCardNo.size(), 8);
}

TEST_F(SimDeskTest, CancelReportsThenShowsTheNumber)
{
    desk({"port", "open"});
    desk({"data", "anything"});
    commands_.cancelCard();
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("CancelCard 成功")});
    EXPECT_EQ(dialog_.events, (std::vector<std::string>{"message", "show"}));
    EXPECT_EQ(dialog_.screen.m_strCardNo.size(), 8);

    dialog_.messages.clear();
    commands_.readData();
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("新卡")}) << "a cancelled card is blank";
}

TEST_F(SimDeskTest, LockRecordsAreListedInIndexOrder)
{
    desk({"port", "open"});
    desk({"room", "1203"});
    desk({"records", "clear"});
    desk({"record", "2", "3|abc|def"});
    desk({"record", "5", "7|x|y"});
    desk({"record", "9", "abc"});
    desk({"record", "210", "0|abc"});
    desk({"record", "100", "14|\x81\x7C" "A|t"}); // GBK character with '|' as second byte
    commands_.readLockRecords();

    EXPECT_TRUE(dialog_.messages.isEmpty());
    EXPECT_EQ(dialog_.screen.m_strRoomNo, "1203");
    EXPECT_EQ(dialog_.screen.m_strRecordList,
              gbk(QStringLiteral("楼层卡 abc 开锁时间：def \r\n"
                                 "7 x 开锁时间：y \r\n"
                                 "  开锁时间：abc \r\n"
                                 "领班卡 ")) + "\x81\x7C" "A " + gbk(QStringLiteral("开锁时间：t \r\n"
                                 "客人卡  开锁时间：abc \r\n")));
    EXPECT_EQ(dialog_.screen.m_strRecordCount, gbk(QStringLiteral("记录数：5")));
}

TEST_F(SimDeskTest, NoRecordsGiveAnEmptyListTheRoomAndCountZero)
{
    desk({"port", "open"});
    desk({"records", "clear"});
    dialog_.screen.m_strRecordList = "left over";
    commands_.readLockRecords();
    EXPECT_TRUE(dialog_.messages.isEmpty());
    EXPECT_EQ(dialog_.screen.m_strRecordList, "");
    EXPECT_EQ(dialog_.screen.m_strRoomNo, "8208");
    EXPECT_EQ(dialog_.screen.m_strRecordCount, gbk(QStringLiteral("记录数：0")));
}

// --- fields and screen ---

TEST_F(SimDeskTest, TypedTextIsReplacedAtTheNextShow)
{
    desk({"port", "open"});
    desk({"data", "CARD-DATA"});
    dialog_.screen.m_strWriteData = "typed, never written";
    dialog_.screen.m_strReadData = "typed too";
    commands_.readData();
    EXPECT_EQ(dialog_.screen.m_strWriteData, kDefaultWriteText);
    EXPECT_EQ(dialog_.screen.m_strReadData, "CARD-DATA");
}

TEST_F(SimDeskTest, FailingCommandLeavesScreenAndFieldsUntouched)
{
    desk({"port", "open"});
    desk({"data", "OLD"});
    commands_.readData();
    const TorvaneFields fields = commands_.fields();
    dialog_.screen.m_strCardNo = "typed";
    const TorvaneFields screen = dialog_.screen;

    desk({"fail", "ReadData", "6"});
    commands_.readData();
    desk({"take"});
    commands_.getCardNo();
    commands_.cancelCard();
    EXPECT_EQ(dialog_.messages, (QStringList{QStringLiteral("ReadData失败，错误码：6"),
                                             QStringLiteral("GetCardNo失败，错误码：2"),
                                             QStringLiteral("CancelCard失败，错误码：2")}));
    EXPECT_EQ(dialog_.screen, screen);
    EXPECT_EQ(commands_.fields(), fields);
}

TEST_F(SimDeskTest, QuitClosesTheDialog)
{
    commands_.quit();
    EXPECT_TRUE(dialog_.closed);
    EXPECT_TRUE(dialog_.messages.isEmpty());
}

} // namespace
