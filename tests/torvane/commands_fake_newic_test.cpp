// The commands through the real loader and binding, against a NewICDll
// stand-in that reports how it was called: buffer hygiene, what reaches
// IssueData, and the record listing's odd cases.

#include "core/encoder/direct_caller.h"
#include "core/encoder/library.h"
#include "tests/torvane/torvane_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kd::torvane::test {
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
        // Loading has to follow setenv, which names the directory, and come before the first fn()
        // call, which needs a loaded library. A failed assertion here ends SetUp, and GoogleTest
        // then skips the test body.
        ASSERT_TRUE(control_.load()) << control_.loadError();
        // Counts and scripted results live in the library, not in the fixture, so without this
        // reset they could leak from one test into the next.
        fn<ResetFn>("FakeReset")();
        commands_.initDialog();
        // A failed load shows up as a message from initDialog(), so an empty list means the
        // commands found the library as well.
        ASSERT_TRUE(view_.messages.isEmpty()) << view_.messages.join(u'|').toStdString();
    }

    // Fn must match the exported function's real signature. The cast from a plain pointer hides a
    // mismatch from the compiler.
    template <typename Fn>
    Fn fn(const char* name)
    {
        void* p = control_.symbol(name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }
    void setResult(const char* function, int result) { fn<SetResultFn>("FakeSetResult")(function, result); }
    void setOutput(const char* function, int slot, const QByteArray& text)
    {
        // The length goes along with the pointer, so a text may fill a buffer to its last byte
        // without a terminator.
        fn<SetOutputFn>("FakeSetOutput")(function, slot, text.constData(), int(text.size()));
    }
    void setRecord(int index, int result, const QByteArray& text)
    {
        fn<SetRecordFn>("FakeSetRecord")(index, result, text.constData(), int(text.size()));
    }
    int calls(const char* function) { return fn<CallsFn>("FakeCalls")(function); }
    int recordCalls(int index) { return fn<RecordCallsFn>("FakeRecordCalls")(index); }
    int dirtyBuffers() { return fn<DirtyFn>("FakeDirtyBuffers")(); }
    // Copies exactly 100 bytes and does not stop at the first zero, so the padding behind the text
    // can be compared too.
    QByteArray issued() { return QByteArray(fn<IssuedFn>("FakeIssued")(), 100); }

    // Members are built before SetUp() runs, so nothing here may settle the library directory at
    // construction. The declaration order matters as well: library_ is made from newIc_, and
    // commands_ takes view_ and *library_, so commands_ comes last and is destroyed first.
    kd::enc::Library control_{"NewICDll"};
    kd::enc::DirectCaller newIc_{"NewICDll"};
    std::unique_ptr<kd::enc::IcTestLibrary> library_ = kd::enc::makeNewIcDll(newIc_);
    FakeView view_;
    TorvaneCommands commands_{view_, *library_};
};

TEST_F(FakeLibraryTest, EveryCallGetsFreshZeroFilledBuffers)
{
    // 99 bytes is the longest text that still leaves room for a terminator in 100, so a reused
    // buffer would be full of leftovers.
    const QByteArray full(99, 'x');
    for (const char* f : {"GetCardNo", "ReadData", "CancelCard", "ReadRecord", "GetRoomFor70"})
        for (int slot = 0; slot < 4; ++slot)
            setOutput(f, slot, full);
    setRecord(1, 0, full);
    setRecord(2, 0, full);

    // The second round is the real check: a buffer kept from the first would come back holding 'x'
    // bytes.
    for (int round = 0; round < 2; ++round) {
        commands_.getCardNo();
        commands_.readData();
        commands_.cancelCard();
        commands_.readRecord();
        commands_.readLockRecords();
    }
    // Shows that the calls really reached the library; otherwise a dirty count of 0 would prove
    // nothing.
    EXPECT_EQ(calls("GetCardNo"), 2);
    EXPECT_EQ(dirtyBuffers(), 0);
}

TEST_F(FakeLibraryTest, TextFillingTheWholeBufferIsTakenWithoutOverrun)
{
    // All 100 bytes are text and no terminator follows, so the length must come from the buffer
    // size. A search for a zero byte would run past the end.
    const QByteArray brim(100, '7');
    setOutput("GetCardNo", 0, brim);
    commands_.getCardNo();
    EXPECT_EQ(commands_.fields().cardNo, brim);
}

TEST_F(FakeLibraryTest, WriteHandsOverTheTrimmedBytesAndZerosBehind)
{
    // Mixes space, tab, CR and LF around the text, so trimming has to cover all four at both ends.
    view_.screen.writeData = " \t T0|R2-3-4|L0 \r\n";
    setOutput("IssueData", 0, "C-77");
    commands_.writeData();

    QByteArray expected("T0|R2-3-4|L0");
    // The trimmed text is 12 bytes long, so 88 zeros are added to reach 100.
    expected.append(QByteArray(100 - expected.size(), '\0'));
    EXPECT_EQ(issued(), expected);
    EXPECT_EQ(commands_.fields().writeData, "T0|R2-3-4|L0");
    EXPECT_EQ(commands_.fields().cardNo, "C-77");
    EXPECT_EQ(view_.messages, QStringList{QStringLiteral("WriteData成功")});
    EXPECT_EQ(view_.events.back(), "show"); // the message comes first, then the screen
}

TEST_F(FakeLibraryTest, WriteTakesNinetyNineBytesWithTheirTerminatorAndRefusesMore)
{
    const QByteArray fits(99, 'A');
    view_.screen.writeData = fits;
    commands_.writeData();
    // 99 bytes of text plus one zero fill the 100 exactly, which makes this the upper limit.
    EXPECT_EQ(issued(), fits + '\0');

    view_.screen.writeData = QByteArray(100, 'B');
    commands_.writeData();
    // The count stays at 1 from the first write: 100 bytes leave no room for the terminator, and
    // the text is refused before the library is called.
    EXPECT_EQ(calls("IssueData"), 1);
}

TEST_F(FakeLibraryTest, EveryIndexFromOneTo210IsAskedOnceAndFailuresAreSkipped)
{
    setOutput("GetRoomFor70", 0, "1203");
    setRecord(1, 0, "3|abc|def");
    // Has a well-formed text but result 5, so only the result can keep it out of the list.
    setRecord(105, 5, "5|not|listed");
    // Two parts instead of three: 0 gives the card kind, the middle stays blank and "abc" lands in
    // the time column. This explains the double space in the expected line.
    setRecord(210, 0, "0|abc");
    commands_.readLockRecords();

    for (int index = 1; index <= 210; ++index)
        ASSERT_EQ(recordCalls(index), 1) << index;
    // The neighbours on both sides of the range catch a loop that starts or ends one off.
    EXPECT_EQ(recordCalls(0), 0);
    EXPECT_EQ(recordCalls(211), 0);
    EXPECT_EQ(commands_.fields().recordList,
              gbk(QStringLiteral("楼层卡 abc 开锁时间：def \r\n客人卡  开锁时间：abc \r\n")));
    EXPECT_EQ(commands_.fields().recordCount, gbk(QStringLiteral("记录数：2")));
    EXPECT_EQ(commands_.fields().roomNo, "1203");
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FakeLibraryTest, AllRecordsFailingGiveAnEmptyListAndCountZero)
{
    setOutput("GetRoomFor70", 0, "0512");
    // Stale text on the screen shows that an empty result is still displayed and replaces it.
    view_.screen.recordList = "old list";
    commands_.readLockRecords();
    EXPECT_EQ(view_.screen.recordList, "");
    EXPECT_EQ(view_.screen.roomNo, "0512");
    EXPECT_EQ(view_.screen.recordCount, gbk(QStringLiteral("记录数：0")));
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FakeLibraryTest, DoubleByteCharacterEndingInBarDoesNotSplitARecord)
{
    // GBK 0x81 0x7C is one character whose second byte is '|'.
    const QByteArray tricky("\x81\x7C");
    // Splitting byte by byte would find four bars and five parts. Read as GBK characters there are
    // only two bars, giving 14, the character with "A", and the character alone.
    setRecord(7, 0, "14|" + tricky + "A|" + tricky);
    commands_.readLockRecords();
    EXPECT_EQ(commands_.fields().recordList,
              gbk(QStringLiteral("领班卡 ")) + tricky + "A " + gbk(QStringLiteral("开锁时间：")) + tricky + " \r\n");
}

TEST_F(FakeLibraryTest, FailingRoomClearsTheFieldsButNotTheScreen)
{
    setOutput("GetRoomFor70", 0, "0101");
    setRecord(3, 0, "6|m|n");
    commands_.readLockRecords();
    // A copy taken after a successful listing, to compare with the screen once the room call
    // fails.
    const TorvaneFields shown = view_.screen;

    setResult("GetRoomFor70", 4);
    commands_.readLockRecords();
    EXPECT_EQ(view_.messages, QStringList{QStringLiteral("错误码：4")});
    // The 1 comes from the first listing; a second pass over the records would make it 2.
    EXPECT_EQ(recordCalls(3), 1) << "the loop never starts again";
    EXPECT_EQ(commands_.fields().roomNo, "");
    EXPECT_EQ(commands_.fields().recordList, "");
    EXPECT_EQ(view_.screen, shown);
}

TEST(MissingLibraryTest, SaysSoOnceAndEveryCommandFailsItsLookup)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ::setenv("ENCODER_LIB_DIR", empty.path().toLocal8Bit().constData(), 1);

    kd::enc::DirectCaller newIc{"NewICDll"};
    const auto library = kd::enc::makeNewIcDll(newIc);
    FakeView view;
    TorvaneCommands commands{view, *library};
    ::testing::internal::CaptureStderr();
    commands.initDialog();
    // Only initDialog() runs under the capture, so the text checked below comes from loading.
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view.messages, QStringList{QStringLiteral("DLL加载失败")});
    EXPECT_EQ(view.shows, 1) << "the dialog still opens with its fields";
    // The box keeps its two words; standard error names the file and where
    // it was looked for.
    EXPECT_NE(told.find(kd::enc::libraryFileName("NewICDll")), std::string::npos) << told;
    EXPECT_NE(told.find(empty.path().toStdString()), std::string::npos) << told;

    const std::vector<void (TorvaneCommands::*)()> encoderCommands = {
        &TorvaneCommands::openPort,   &TorvaneCommands::closePort,   &TorvaneCommands::beepNow,
        &TorvaneCommands::getCardNo,  &TorvaneCommands::getCardNoForMhd, &TorvaneCommands::readData,
        &TorvaneCommands::writeData,  &TorvaneCommands::cancelCard,  &TorvaneCommands::readRecord,
        &TorvaneCommands::readLockRecords,
    };
    // Drops the load message so that the list holds only what the commands add.
    view.messages.clear();
    view.screen.writeData = "T0|R1-1-1";
    for (auto command : encoderCommands)
        (commands.*command)();
    // Ten commands must give ten identical messages, one each, with no extra one from any of them.
    EXPECT_EQ(view.messages, QStringList(qsizetype(encoderCommands.size()), kLookupFailed));
    EXPECT_EQ(view.shows, 1);
}

} // namespace
} // namespace kd::torvane::test
