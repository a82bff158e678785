// The commands against a job-level NewICDll: what happens when a job cannot
// run or the library does not load, and what the write command hands over.

#include "tests/torvane/torvane_fakes.h"

#include <gtest/gtest.h>

#include <optional>

namespace kd::torvane::test {
namespace {

// Runs the tool's commands against a fake view and a fake library and reads the outcome from what
// the fakes logged. The fixture opens the dialog once, so its tests start from the default fields
// on the fake screen; a test then calls one command and checks the boxes shown, the jobs asked for
// and the bytes issued. One parameterised suite covers jobs that cannot run, the other the texts
// offered for writing. The load failure builds its own objects, because the fixture insists on an
// opening without a box.
const QString kLookupFailed = QStringLiteral("DLL中函数寻找失败");
const QByteArray kDefaultWriteText = "T0|R1-1-1|D1503190826|O1503201400|L0";

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opening counts as the first show. A box at this point would spoil the later message
        // checks, so the assertion ends the test before its body runs.
        commands_.initDialog();
        ASSERT_TRUE(view_.messages.isEmpty());
    }

    FakeNewIc library_;
    FakeView view_;
    // Declared last because it is built from the two fakes, which must exist before it and outlive
    // it.
    TorvaneCommands commands_{view_, library_};
};

struct CannotRunCase {
    const char* name;
    void (TorvaneCommands::*command)();
    const char* job;                 // the one that cannot run
    std::vector<std::string> jobs;   // everything asked for, in order
};

void PrintTo(const CannotRunCase& c, std::ostream* os) { *os << c.name; }

class CannotRunTest : public CommandsTest, public ::testing::WithParamInterface<CannotRunCase> {};

TEST_P(CannotRunTest, SaysSoAndAsksNothingMore)
{
    const CannotRunCase& c = GetParam();
    // A bare job name also disables its numbered forms: the fake cuts "lockRecord 1" at the space
    // and finds "lockRecord". So lockRoom still answers and the first record is what fails.
    library_.unavailable = {c.job};
    const TorvaneFields screen = view_.screen;
    (commands_.*c.command)();
    EXPECT_EQ(view_.messages, QStringList{kLookupFailed});
    EXPECT_EQ(library_.jobs, c.jobs);
    // The one show counted here is the opening one from SetUp.
    EXPECT_EQ(view_.shows, 1) << "nothing is shown after the box";
    EXPECT_EQ(view_.screen, screen);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CannotRunTest,
    ::testing::Values(
        CannotRunCase{"OpenPort", &TorvaneCommands::openPort, "openPort", {"openPort"}},
        CannotRunCase{"ClosePort", &TorvaneCommands::closePort, "closePort", {"closePort"}},
        CannotRunCase{"Beep", &TorvaneCommands::beepNow, "beep", {"beep"}},
        CannotRunCase{"CardNo", &TorvaneCommands::getCardNo, "cardNumber", {"cardNumber"}},
        CannotRunCase{"MhdCardNo", &TorvaneCommands::getCardNoForMhd, "cardNumberForMhd", {"cardNumberForMhd"}},
        CannotRunCase{"ReadData", &TorvaneCommands::readData, "readData", {"readData"}},
        CannotRunCase{"WriteData", &TorvaneCommands::writeData, "issueData", {"issueData"}},
        CannotRunCase{"CancelCard", &TorvaneCommands::cancelCard, "cancelCard", {"cancelCard"}},
        CannotRunCase{"ReadRecord", &TorvaneCommands::readRecord, "readRecord", {"readRecord"}},
        CannotRunCase{"LockRoom", &TorvaneCommands::readLockRecords, "lockRoom", {"lockRoom"}},
        // The room is read first; the missing record reader ends the command.
        CannotRunCase{"LockRecord", &TorvaneCommands::readLockRecords, "lockRecord",
                      {"lockRoom", "lockRecord 1"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LoadTest, FailureIsReportedAndTheDialogStillOpensWithItsFields)
{
    FakeNewIc library;
    library.loads = false;
    FakeView view;
    TorvaneCommands commands{view, library};
    commands.initDialog();
    EXPECT_EQ(view.messages, QStringList{QStringLiteral("DLL加载失败")});
    // The order matters here: the box is reported before the dialog shows its fields, and the
    // failure does not stop that show.
    EXPECT_EQ(view.events, (std::vector<std::string>{"message", "show"}));
    EXPECT_EQ(view.screen.writeData, kDefaultWriteText);
    EXPECT_TRUE(library.jobs.empty());
}

struct WriteCase {
    const char* name;
    QByteArray typed;
    std::optional<QByteArray> issued;  // nothing: the library is not asked
    const char* message;
    QByteArray field;                  // the write field afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTest : public CommandsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, HandsOverTheTrimmedTextOrRefusesIt)
{
    const WriteCase& c = GetParam();
    // The text goes on the fake screen, not into the fields, so the command has to save the screen
    // before it can see it.
    view_.screen.writeData = c.typed;
    commands_.writeData();
    if (c.issued) {
        // Comparing the whole list also proves that the text was issued exactly once.
        EXPECT_EQ(library_.issued, std::vector<QByteArray>{*c.issued});
    } else {
        EXPECT_TRUE(library_.jobs.empty());
        EXPECT_EQ(view_.screen.writeData, c.typed) << "a refused text is not shown again";
    }
    EXPECT_EQ(view_.messages, QStringList{QString::fromUtf8(c.message)});
    // After a refusal the field and the screen may differ: for blank input the field is trimmed to
    // nothing, while the screen keeps the typed spaces and tab.
    EXPECT_EQ(commands_.fields().writeData, c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriteTest,
    ::testing::Values(
        WriteCase{"Trimmed", " \t T0|R2-3-4|L0 \r\n", QByteArray("T0|R2-3-4|L0"), "WriteData成功", "T0|R2-3-4|L0"},
        WriteCase{"NinetyNineBytesFit", QByteArray(99, 'A'), QByteArray(99, 'A'), "WriteData成功", QByteArray(99, 'A')},
        // Kept whole for the clerk to shorten.
        WriteCase{"HundredBytesRefused", QByteArray(100, 'B'), std::nullopt, "写入内容过长（最多99字节）",
                  QByteArray(100, 'B')},
        WriteCase{"BlankRefused", "  \t  ", std::nullopt, "写入内容不能为空", ""}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kd::torvane::test
