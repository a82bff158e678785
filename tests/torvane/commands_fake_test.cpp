// The commands against a NewICDll stand-in that reports how it was called:
// buffer hygiene, what reaches IssueData, lookups on every press, and the
// record listing's odd cases.

#include "tests/torvane/torvane_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using ResetFn = void (*)();
using SetResultFn = void (*)(const char*, int);
using SetOutputFn = void (*)(const char*, int, const char*, int);
using SetRecordFn = void (*)(int, int, const char*, int);
using CallsFn = int (*)(const char*);
using RecordCallsFn = int (*)(int);
using DirtyFn = int (*)();
using IssuedFn = const char* (*)();

const QString kLookupFailed = QStringLiteral("DLL中函数寻找失败");

class FakeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("ENCODER_LIB_DIR", FAKE_NEWIC_DIR, 1);
        ASSERT_TRUE(control_.load()) << control_.loadError();
        fn<ResetFn>("FakeReset")();
        commands_.initDialog();
        ASSERT_TRUE(dialog_.messages.isEmpty()) << dialog_.messages.join(u'|').toStdString();
    }

    template <typename Fn>
    Fn fn(const char* name)
    {
        void* p = control_.symbol(name);
        EXPECT_NE(p, nullptr) << name;
        // The caller picks Fn from the aliases above, and it has to agree with what the library
        // exports, since a symbol carries no type to check.
        return reinterpret_cast<Fn>(p);
    }
    void setResult(const char* function, int result) { fn<SetResultFn>("FakeSetResult")(function, result); }
    void setOutput(const char* function, int slot, const QByteArray& text)
    {
        fn<SetOutputFn>("FakeSetOutput")(function, slot, text.constData(), int(text.size()));
    }
    void setRecord(int index, int result, const QByteArray& text)
    {
        fn<SetRecordFn>("FakeSetRecord")(index, result, text.constData(), int(text.size()));
    }
    int calls(const char* function) { return fn<CallsFn>("FakeCalls")(function); }
    int recordCalls(int index) { return fn<RecordCallsFn>("FakeRecordCalls")(index); }
    int dirtyBuffers() { return fn<DirtyFn>("FakeDirtyBuffers")(); }
    // Takes a copy of the full 100 bytes, zeros included, so a later call into the library cannot
    // change a value already fetched.
    QByteArray issued() { return QByteArray(fn<IssuedFn>("FakeIssued")(), 100); }

    kd::enc::Library control_{"NewICDll"};
    LoadedEncoderLibrary real_{"NewICDll"};
    // Holds real_ by reference and is itself handed to commands_, so these members must stay in
    // this order.
    CountingLibrary library_{real_};
    FakeDialog dialog_;
    TorvaneCommands commands_{dialog_, library_};
};

TEST_F(FakeLibraryTest, EveryCallGetsFreshZeroFilledBuffers)
{
    const QByteArray full(99, 'x');
    // Loads all four slots of each function, including slots a function may not use, so the test
    // need not know how many buffers each one takes.
    for (const char* f : {"GetCardNo", "ReadData", "CancelCard", "ReadRecord", "GetRoomFor70"})
        for (int slot = 0; slot < 4; ++slot)
            setOutput(f, slot, full);
    setRecord(1, 0, full);
    setRecord(2, 0, full);

    // One round could pass with buffers that are zeroed once and then reused. The second round
    // finds what the first left behind.
    for (int round = 0; round < 2; ++round) {
        commands_.getCardNo();
        commands_.readData();
        commands_.cancelCard();
        commands_.readRecord();
        commands_.readLockRecords();
    }
    EXPECT_EQ(calls("GetCardNo"), 2);
    EXPECT_EQ(dirtyBuffers(), 0);
}

TEST_F(FakeLibraryTest, TextFillingTheWholeBufferIsTakenWithoutOverrun)
{
    // Fills the buffer completely, one byte more than a terminated text could have, so reading
    // must stop at 100 by count.
    const QByteArray brim(100, '7');
    setOutput("GetCardNo", 0, brim);
    commands_.getCardNo();
    EXPECT_EQ(commands_.fields().m_strCardNo, brim);
}

TEST_F(FakeLibraryTest, WriteHandsOverTheTrimmedBytesAndZerosBehind)
{
    dialog_.screen.m_strWriteData = " \t T0|R2-3-4|L0 \r\n";
    setOutput("IssueData", 0, "C-77");
    commands_.writeData();

    QByteArray expected("T0|R2-3-4|L0");
    // 100 - 12 = 88 zeros, the untouched rest of the buffer.
    expected.append(QByteArray(100 - expected.size(), '\0'));
    EXPECT_EQ(issued(), expected);
    EXPECT_EQ(commands_.fields().m_strWriteData, "T0|R2-3-4|L0");
    EXPECT_EQ(commands_.fields().m_strCardNo, "C-77");
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("WriteData成功")});
    // Looks at the last event, since earlier ones include the show from initDialog().
    EXPECT_EQ(dialog_.events.back(), "show"); // the message comes first, then the screen
}

TEST_F(FakeLibraryTest, WriteTakesNinetyNineBytesAndRefusesMore)
{
    const QByteArray fits(99, 'A');
    dialog_.screen.m_strWriteData = fits;
    commands_.writeData();
    EXPECT_EQ(issued(), fits + '\0');

    const QByteArray tooLong(100, 'B');
    dialog_.screen.m_strWriteData = tooLong;
    // The accepted write above has already looked up IssueData, so the log is emptied to judge the
    // refused one alone.
    library_.lookups.clear();
    commands_.writeData();
    EXPECT_EQ(calls("IssueData"), 1);
    // The length check comes before the lookup, so an overlong text is refused even if the
    // function is missing.
    EXPECT_TRUE(library_.lookups.empty());
    EXPECT_EQ(dialog_.messages.last(), QStringLiteral("写入内容过长（最多99字节）"));
    EXPECT_EQ(commands_.fields().m_strWriteData, tooLong); // kept whole for the clerk to shorten
}

TEST_F(FakeLibraryTest, BlankWriteTextLooksNothingUp)
{
    dialog_.screen.m_strWriteData = "  \t  ";
    library_.lookups.clear();
    commands_.writeData();
    // The text is trimmed first and then tested for being empty, so blanks count as nothing to
    // write.
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("写入内容不能为空")});
    EXPECT_TRUE(library_.lookups.empty());
    EXPECT_EQ(calls("IssueData"), 0);
    // The field takes the trimmed, empty text even though the command stops here.
    EXPECT_EQ(commands_.fields().m_strWriteData, "");
    EXPECT_EQ(dialog_.screen.m_strWriteData, "  \t  "); // no show: the screen keeps the blanks
}

TEST_F(FakeLibraryTest, EveryPressLooksTheFunctionUpAgain)
{
    library_.lookups.clear();
    commands_.beepNow();
    commands_.beepNow();
    // The command keeps no function pointer between presses: two presses give two lookups, in
    // order, and two calls.
    EXPECT_EQ(library_.lookups, (std::vector<std::string>{"BeepNow", "BeepNow"}));
    EXPECT_EQ(calls("BeepNow"), 2);
}

TEST_F(FakeLibraryTest, MissingFunctionIsReportedAndNothingIsCalled)
{
    library_.hidden = {"ReadData", "GetOneRecordFor70"};
    commands_.readData();
    EXPECT_EQ(dialog_.messages, QStringList{kLookupFailed});
    EXPECT_EQ(calls("ReadData"), 0);

    // The room is read first; the missing record reader ends the command unshown.
    setOutput("GetRoomFor70", 0, "8808");
    // initDialog() has already shown the dialog, so the count is compared with this starting value
    // and not with 0.
    const int shows = dialog_.shows;
    commands_.readLockRecords();
    EXPECT_EQ(dialog_.messages.last(), kLookupFailed);
    // The room call is made before the record reader is looked up, so it runs once even though the
    // command then fails.
    EXPECT_EQ(calls("GetRoomFor70"), 1);
    EXPECT_EQ(dialog_.shows, shows);
}

TEST_F(FakeLibraryTest, EveryIndexFromOneTo210IsAskedOnceAndFailuresAreSkipped)
{
    setOutput("GetRoomFor70", 0, "1203");
    setRecord(1, 0, "3|abc|def");
    // A nonzero result drops the record whatever its text says, leaving two of the three scripted
    // ones.
    setRecord(105, 5, "5|not|listed");
    // The last valid index also carries the short form: with two parts, "abc" is taken as the time
    // and the middle column is left empty.
    setRecord(210, 0, "0|abc");
    commands_.readLockRecords();

    for (int index = 1; index <= 210; ++index)
        ASSERT_EQ(recordCalls(index), 1) << index;
    // 0 and 211 lie just outside the range and must not be asked for.
    EXPECT_EQ(recordCalls(0), 0);
    EXPECT_EQ(recordCalls(211), 0);
    EXPECT_EQ(commands_.fields().m_strRecordList,
              gbk(QStringLiteral("楼层卡 abc 开锁时间：def \r\n客人卡  开锁时间：abc \r\n")));
    EXPECT_EQ(commands_.fields().m_strRecordCount, gbk(QStringLiteral("记录数：2")));
    EXPECT_EQ(commands_.fields().m_strRoomNo, "1203");
    EXPECT_TRUE(dialog_.messages.isEmpty());
}

TEST_F(FakeLibraryTest, AllRecordsFailingGiveAnEmptyListAndCountZero)
{
    setOutput("GetRoomFor70", 0, "0512");
    // No record is scripted in this test, so every index fails. The old text has to give way to an
    // empty list, while the room number is still shown.
    dialog_.screen.m_strRecordList = "old list";
    commands_.readLockRecords();
    EXPECT_EQ(dialog_.screen.m_strRecordList, "");
    EXPECT_EQ(dialog_.screen.m_strRoomNo, "0512");
    EXPECT_EQ(dialog_.screen.m_strRecordCount, gbk(QStringLiteral("记录数：0")));
    EXPECT_TRUE(dialog_.messages.isEmpty());
}

TEST_F(FakeLibraryTest, DoubleByteCharacterEndingInBarDoesNotSplitARecord)
{
    // GBK 0x81 0x7C is one character whose second byte is '|'.
    const QByteArray tricky("\x81\x7C");
    // The bytes 0x81 0x7C must be passed over as a pair. Of the four 0x7C bytes here only two are
    // separators, so the record has three parts: 14, the character plus "A", and the character.
    setRecord(7, 0, "14|" + tricky + "A|" + tricky);
    commands_.readLockRecords();
    EXPECT_EQ(commands_.fields().m_strRecordList,
              gbk(QStringLiteral("领班卡 ")) + tricky + "A " + gbk(QStringLiteral("开锁时间：")) + tricky + " \r\n");
}

TEST_F(FakeLibraryTest, FailingRoomClearsTheFieldsButNotTheScreen)
{
    setOutput("GetRoomFor70", 0, "0101");
    setRecord(3, 0, "6|m|n");
    commands_.readLockRecords();
    // Keeps the successful screen, which a failing command must leave as it is.
    const TorvaneFields shown = dialog_.screen;

    setResult("GetRoomFor70", 4);
    commands_.readLockRecords();
    EXPECT_EQ(dialog_.messages, QStringList{QStringLiteral("错误码：4")});
    EXPECT_EQ(calls("GetOneRecordFor70"), 0) << "the loop never starts";
    // The fields are emptied before the room is known, and no show follows the failure. Fields and
    // screen therefore differ from here until the next show.
    EXPECT_EQ(commands_.fields().m_strRoomNo, "");
    EXPECT_EQ(commands_.fields().m_strRecordList, "");
    EXPECT_EQ(dialog_.screen, shown);
}

TEST(MissingLibraryTest, SaysSoOnceAndEveryCommandFailsItsLookup)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ::setenv("ENCODER_LIB_DIR", empty.path().toLocal8Bit().constData(), 1);

    LoadedEncoderLibrary real{"NewICDll"};
    FakeDialog dialog;
    TorvaneCommands commands{dialog, real};
    commands.initDialog();
    EXPECT_EQ(dialog.messages, QStringList{QStringLiteral("DLL加载失败")});
    EXPECT_EQ(dialog.shows, 1) << "the dialog still opens with its fields";

    const std::vector<void (TorvaneCommands::*)()> encoderCommands = {
        &TorvaneCommands::openPort,   &TorvaneCommands::closePort,   &TorvaneCommands::beepNow,
        &TorvaneCommands::getCardNo,  &TorvaneCommands::getCardNoForMhd, &TorvaneCommands::readData,
        &TorvaneCommands::writeData,  &TorvaneCommands::cancelCard,  &TorvaneCommands::readRecord,
        &TorvaneCommands::readLockRecords,
    };
    dialog.messages.clear();
    // A blank text would stop writeData() with its own message before the lookup, so it needs
    // something to write.
    dialog.screen.m_strWriteData = "T0|R1-1-1";
    for (auto command : encoderCommands)
        (commands.*command)();
    // The list is built from the size of the command table, so a command added there is covered
    // without changing this line.
    EXPECT_EQ(dialog.messages, QStringList(qsizetype(encoderCommands.size()), kLookupFailed));
    // Still the single show from initDialog(): a failed lookup reports but does not refresh the
    // screen.
    EXPECT_EQ(dialog.shows, 1);
}

} // namespace
