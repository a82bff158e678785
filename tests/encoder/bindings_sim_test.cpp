// The bindings against the simulated encoders: the exact call each job makes,
// the raw codes they hand back and what counts as success, and LockSDK and
// Icdll at work on one desk shared with other processes and cardsim.

#include "tests/encoder/sim_desk.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <ostream>

using namespace kd::enc;
using kd::Result;
using kd::sim::CardState;
using kd::sim::Desk;
using kd::sim::defaultDesk;
using kd::test::kBlanks;
using kd::test::kIn;
using kd::test::kOut;
using kd::test::ran;
using kd::test::SimDesk;

namespace {

// Buffer holds std::string while kBlanks is a QByteArray, so the blanks are converted once here.
const std::string kBlankText = kBlanks.toStdString();
// The texts as the programs hand them over: a 13-byte door code and the times.
const QByteArray kDoor = QByteArrayLiteral(" 0102 0304   ");
const QByteArray kIssue = QByteArrayLiteral("T0|R1-1-1|D1503190826|O1503201400|L0");

// Each binding a job can be run on.
struct Bindings {
    // References only: the fixture owns the bindings and has to outlive each job run on them.
    GuestCardEncoder& lock;
    IcCardReader& ic;
    IcTestLibrary& newIc;
};

// A job's outcome, or the error when it could not run.
template <class T>
Result<Outcome> outcomeOf(Result<T> r)
{
    // An error means the call could not be made at all. A refusal by the library is still a value,
    // with succeeded false; the texts are dropped, as the tables below look only at the call or
    // the code.
    if (!r)
        return r.error();
    return Outcome{r->code, r->succeeded};
}

using Job = std::function<Result<Outcome>(Bindings&)>;

// A call as one line, for comparing and for failure output; a run of one
// byte shows as 'c'xN.
std::string describe(const Call& c)
{
    // Indexed by the value of Shape, so the names must stand in the order of its enumerators. A
    // new shape needs its name at the same place, or calls are printed under the wrong one.
    static const char* const kShapes[] = {"S_V", "S_S", "S_B", "S_BBS", "S_BBBB", "S_BBBBS",
                                          "I_V", "I_B", "I_BI", "I_BBI", "I_BBBBI", "I_IB"};
    std::string out = c.function + ' ' + kShapes[static_cast<int>(c.shape)] + " (";
    // Numbers come first, each after a blank: configure(7) gives "TP_Configuration S_S ( 7 )".
    for (const std::int32_t n : c.numbers)
        out += ' ' + std::to_string(n);
    out += " )";
    for (const Buffer& b : c.buffers) {
        const std::string& t = b.bytes;
        // The length is tested first, so t[0] is not looked at for an empty text. Texts of up to
        // three bytes are always quoted; 100 blanks in a buffer of 101 come out as ' 'x100/101.
        const bool run = t.size() > 3 && t.find_first_not_of(t[0]) == std::string::npos;
        out += run ? " '" + std::string(1, t[0]) + "'x" + std::to_string(t.size()) : " \"" + t + '"';
        out += '/' + std::to_string(b.capacity);
    }
    return out;
}

// 100 blanks and room for the closing NUL, hence 101.
Buffer blanks() { return {kBlankText, 101}; }
// The capacity stays 100 whatever the text, unlike the by-reference texts above, whose capacity
// follows their length.
Buffer zeroed(std::string text = {}) { return {std::move(text), 100}; }

// A job and the one call it must lead to. The name becomes part of the test's name, so it has to
// be unique and made of letters, digits or underscores.
struct ExactCall {
    const char* name;
    Job job;
    Call call;
};
void PrintTo(const ExactCall& c, std::ostream* os)
{
    *os << c.name;
}

// LockSDK and Icdll: by-reference texts are the value plus its NUL, blanked
// texts 100 blanks; NewICDll: zero-filled 100-byte buffers, a trailing 1.
const ExactCall kExactCalls[] = {
    {"LockSdkConfigure", [](Bindings& b) { return outcomeOf(b.lock.configure(7)); },
     {"TP_Configuration", Shape::S_S, {7}, {}}},
    {"LockSdkConfigureLowest", [](Bindings& b) { return outcomeOf(b.lock.configure(-32768)); },
     {"TP_Configuration", Shape::S_S, {-32768}, {}}},
    {"LockSdkWrite", [](Bindings& b) { return outcomeOf(b.lock.write({kDoor, kIn, kOut})); },
     {"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
      {blanks(), {kDoor.toStdString(), 14}, {kIn.toStdString(), 20}, {kOut.toStdString(), 20}}}},
    {"LockSdkWriteWithoutOrder", [](Bindings& b) { return outcomeOf(b.lock.write({})); },
     {"TP_MakeGuestCardEx", Shape::S_BBBBS, {0}, {blanks(), {"", 1}, {"", 1}, {"", 1}}}},
    {"LockSdkRead", [](Bindings& b) { return outcomeOf(b.lock.read()); },
     {"TP_ReadGuestCard", Shape::S_BBBB, {}, {blanks(), blanks(), blanks(), blanks()}}},
    {"LockSdkCancel", [](Bindings& b) { return outcomeOf(b.lock.cancel()); },
     {"TP_CancelCard", Shape::S_B, {}, {blanks()}}},
    {"IcdllOpenPort", [](Bindings& b) { return outcomeOf(b.ic.openPort()); }, {"OpenPort", Shape::S_V, {}, {}}},
    {"IcdllReadData", [](Bindings& b) { return outcomeOf(b.ic.readData()); },
     {"ReadData", Shape::S_BBS, {1}, {blanks(), blanks()}}},
    {"IcdllClosePort", [](Bindings& b) { return outcomeOf(b.ic.closePort()); }, {"ClosePort", Shape::S_V, {}, {}}},
    {"NewIcOpenPort", [](Bindings& b) { return outcomeOf(b.newIc.openPort()); }, {"OpenPort", Shape::I_V, {}, {}}},
    {"NewIcClosePort", [](Bindings& b) { return outcomeOf(b.newIc.closePort()); }, {"ClosePort", Shape::I_V, {}, {}}},
    {"NewIcBeep", [](Bindings& b) { return outcomeOf(b.newIc.beep()); }, {"BeepNow", Shape::I_V, {}, {}}},
    {"NewIcCardNumber", [](Bindings& b) { return outcomeOf(b.newIc.cardNumber()); },
     {"GetCardNo", Shape::I_BI, {1}, {zeroed()}}},
    {"NewIcCardNumberForMhd", [](Bindings& b) { return outcomeOf(b.newIc.cardNumberForMhd()); },
     {"GetCardNoForMHD", Shape::I_BI, {1}, {zeroed()}}},
    {"NewIcReadData", [](Bindings& b) { return outcomeOf(b.newIc.readData()); },
     {"ReadData", Shape::I_BBI, {1}, {zeroed(), zeroed()}}},
    {"NewIcIssueData", [](Bindings& b) { return outcomeOf(b.newIc.issueData(kIssue)); },
     {"IssueData", Shape::I_BBI, {1}, {zeroed(kIssue.toStdString()), zeroed()}}},
    {"NewIcCancelCard", [](Bindings& b) { return outcomeOf(b.newIc.cancelCard()); },
     {"CancelCard", Shape::I_BI, {1}, {zeroed()}}},
    {"NewIcReadRecord", [](Bindings& b) { return outcomeOf(b.newIc.readRecord()); },
     {"ReadRecord", Shape::I_BBBBI, {1}, {zeroed(), zeroed(), zeroed(), zeroed()}}},
    {"NewIcLockRoom", [](Bindings& b) { return outcomeOf(b.newIc.lockRoom()); },
     {"GetRoomFor70", Shape::I_B, {}, {zeroed()}}},
    {"NewIcLockRecord", [](Bindings& b) { return outcomeOf(b.newIc.lockRecord(210)); },
     {"GetOneRecordFor70", Shape::I_IB, {210}, {zeroed()}}},
};

// A scripted result and how the binding hands it back.
struct Code {
    // Also the suffix of the test's name, so it must be unique within the table.
    const char* name;
    // Icdll and NewICDll both export OpenPort, ReadData and ClosePort, so rows for those put the
    // library in front to say which one is meant.
    const char* script;  // "Function" or "Library.Function"
    // Wider than the codes on purpose: a row can script a number that does not fit the function's
    // return type and show what is left of it.
    std::int64_t value;
    Job job;
    // What the binding hands back after the library's return type has cut the value. With 16 bits,
    // 70000 becomes 70000 - 65536 = 4464 and -32769 becomes -32769 + 65536 = 32767; NewICDll
    // returns 32 bits and keeps 70000.
    std::int32_t code;
    bool succeeded;
};
void PrintTo(const Code& c, std::ostream* os)
{
    *os << c.name;
}

// Shared by several rows. The argument plays no part in what is checked, since the script decides
// the result.
const Job kConfigure = [](Bindings& b) { return outcomeOf(b.lock.configure(0)); };
const Job kIcOpen = [](Bindings& b) { return outcomeOf(b.ic.openPort()); };
const Job kNewIcOpen = [](Bindings& b) { return outcomeOf(b.newIc.openPort()); };

const Code kCodes[] = {
    {"LockSdkOneIsSuccess", "TP_Configuration", 1, kConfigure, 1, true},
    {"LockSdkZeroIsNot", "TP_Configuration", 0, kConfigure, 0, false},
    {"LockSdkSixteenBits", "TP_Configuration", 70000, kConfigure, 4464, false},
    {"LockSdkWriteCode", "TP_MakeGuestCardEx", -3,
     [](Bindings& b) { return outcomeOf(b.lock.write({kDoor, kIn, kOut})); }, -3, false},
    {"LockSdkReadCode", "TP_ReadGuestCard", 1, [](Bindings& b) { return outcomeOf(b.lock.read()); }, 1, true},
    {"LockSdkCancelCode", "TP_CancelCard", -2, [](Bindings& b) { return outcomeOf(b.lock.cancel()); }, -2, false},
    {"IcdllZeroIsSuccess", "Icdll.OpenPort", 0, kIcOpen, 0, true},
    {"IcdllOneIsNot", "Icdll.OpenPort", 1, kIcOpen, 1, false},
    {"IcdllSixteenBits", "Icdll.OpenPort", -32769, kIcOpen, 32767, false},
    {"IcdllReadCode", "Icdll.ReadData", 7, [](Bindings& b) { return outcomeOf(b.ic.readData()); }, 7, false},
    {"IcdllCloseCode", "Icdll.ClosePort", 3, [](Bindings& b) { return outcomeOf(b.ic.closePort()); }, 3, false},
    {"NewIcZeroIsSuccess", "NewICDll.OpenPort", 0, kNewIcOpen, 0, true},
    {"NewIcThirtyTwoBits", "NewICDll.OpenPort", 70000, kNewIcOpen, 70000, false},
    {"NewIcBlankCardIsNotSuccess", "NewICDll.ReadData", 7,
     [](Bindings& b) { return outcomeOf(b.newIc.readData()); }, 7, false},
    {"NewIcRecordCode", "GetOneRecordFor70", 3, [](Bindings& b) { return outcomeOf(b.newIc.lockRecord(1)); }, 3,
     false},
};

// An exit code of -1 stands for a program that did not end normally, so a comparison with 0, 1 or
// 2 fails for it.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Waits for the program to end, so whatever it did to the desk is done when this returns. Only
// standard output is kept, without the line end.
Run run(const char* program, const QStringList& args)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(program), args);
    // False also when the program could not be started, so a wrong path ends here as well as a
    // hang of more than 60 seconds or a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), p.readAllStandardOutput().trimmed()};
}

} // namespace

class Jobs : public SimDesk {
protected:
    // Bound while the fixture is being constructed, before SetUp runs, so the three pointers of
    // SimDesk must already be set by then.
    Bindings bindings_{*lock_, *ic_, *newIc_};
};

class ExactCalls : public Jobs, public ::testing::WithParamInterface<ExactCall> {};

TEST_P(ExactCalls, AreWhatTheProgramsHaveAlwaysMade)
{
    const Result<Outcome> r = GetParam().job(bindings_);
    // Asks only whether the call could be made. No card is laid here, so LockSDK's read, for one,
    // is refused with a code, and that still counts as a result.
    ASSERT_TRUE(r) << r.error().message;
    // Exactly one call: a job that opened a port or retried by itself would fail here.
    ASSERT_EQ(calls_.size(), 1u);
    // Compared as text, so a failure shows both calls in full: function, shape, numbers, and each
    // buffer's contents and capacity.
    EXPECT_EQ(describe(calls_.front()), describe(GetParam().call));
}

INSTANTIATE_TEST_SUITE_P(Jobs, ExactCalls, ::testing::ValuesIn(kExactCalls),
                         [](const auto& c) { return std::string(c.param.name); });

class Codes : public Jobs, public ::testing::WithParamInterface<Code> {};

TEST_P(Codes, ComeBackRawWithTheMakersIdeaOfSuccess)
{
    // The false means the script is not used up by one call; the tests that want a single failure
    // pass true.
    change([](Desk& d) { d.scripts[GetParam().script] = {GetParam().value, false}; });
    const Result<Outcome> r = GetParam().job(bindings_);
    // A code that means failure is still a result; an error would mean the library was not
    // reached.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->code, GetParam().code);
    EXPECT_EQ(r->succeeded, GetParam().succeeded);
}

INSTANTIATE_TEST_SUITE_P(Scripted, Codes, ::testing::ValuesIn(kCodes),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimDesk, LibraryWritesNoMoreThanTheTextHeld)
{
    layBlank();
    DirectCaller caller("LockSDK");
    // Goes to the caller directly, because the binding always passes 100 blanks for the card
    // number and so can't offer a buffer this short.
    const auto made = caller.call({"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
                                   {{"123", 4}, {"8208", 5}, {kIn.toStdString(), 20}, {kOut.toStdString(), 20}}});
    ASSERT_TRUE(made) << made.error().message;
    ASSERT_EQ(made->result, 1);
    // A capacity of 4 leaves three characters beside the NUL, so only the start of the card number
    // arrives.
    EXPECT_EQ(made->texts[0], desk().card.number.substr(0, 3));

    // A capacity of 1 has room for the NUL alone and gives an empty text; a capacity of 3 takes
    // "82" out of "8208".
    const auto read = caller.call({"TP_ReadGuestCard", Shape::S_BBBB, {}, {{"", 1}, {"  ", 3}, {"", 1}, {"", 1}}});
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->result, 1);
    EXPECT_EQ(read->texts, (std::vector<std::string>{"", "82", "", ""}));
}

TEST_F(SimDesk, WrittenGuestCardReadsBack)
{
    layBlank();
    const auto w = write(kDoor);
    ASSERT_TRUE(w.succeeded) << w.code;
    // The library wrote only the card number: the card's own texts are as given.
    EXPECT_EQ(w.left.room, kDoor);
    EXPECT_EQ(w.left.checkIn, kIn);
    EXPECT_EQ(w.left.checkOut, kOut);

    const auto r = ran(lock_->read());
    ASSERT_TRUE(r.succeeded) << r.code;
    EXPECT_EQ(r.cardNo.size(), 8);
    EXPECT_EQ(r.cardNo, QByteArray::fromStdString(desk().card.number));
    // The 13-byte door code comes back without its outer blanks, while the blank in the middle
    // stays. The text handed to the write, checked above, kept all 13 bytes.
    EXPECT_EQ(r.card.room, QByteArrayLiteral("0102 0304"));
    EXPECT_EQ(r.card.checkIn, kIn);
    EXPECT_EQ(r.card.checkOut, kOut);
}

TEST_F(SimDesk, EveryWriteGivesANewCardNumber)
{
    layBlank();
    ASSERT_TRUE(write("8208").succeeded);
    // Kept as a copy before the second write puts another number on the same card.
    const QByteArray first = ran(lock_->read()).cardNo;
    ASSERT_TRUE(write("8208").succeeded);
    EXPECT_NE(ran(lock_->read()).cardNo, first);
}

// Texts for one write and the code it must be refused with.
struct Refusal {
    const char* room;
    const char* in;
    const char* out;
    std::int16_t code;
};
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << '"' << r.room << "\" \"" << r.in << "\" \"" << r.out << '"';
}

class WriteRefusal : public SimDesk, public ::testing::WithParamInterface<Refusal> {};

TEST_P(WriteRefusal, LeavesCardAndTextsAlone)
{
    layBlank();
    // The whole desk is compared afterwards, so a refused write may not use up a card number
    // either.
    const Desk before = desk();
    const auto w = write(GetParam().room, GetParam().in, GetParam().out);
    EXPECT_EQ(w.code, GetParam().code);
    EXPECT_FALSE(w.succeeded);
    EXPECT_EQ(w.left.room, GetParam().room);
    EXPECT_EQ(w.left.checkIn, GetParam().in);
    EXPECT_EQ(w.left.checkOut, GetParam().out);
    EXPECT_EQ(desk(), before);
}

// -4 is for a room that is blank or empty, -5 for a check-in and -6 for a check-out that is no
// full, existing time: 30 February, a date alone, missing seconds, or hour 24. -7 is for a
// check-out that is not later than the check-in; the last two rows try it at the same second and
// one second before.
INSTANTIATE_TEST_SUITE_P(Cases, WriteRefusal, ::testing::Values(
    Refusal{"             ", "2024-05-01 00:00:00", "2024-05-03 12:00:00", -4},
    Refusal{"", "2024-05-01 00:00:00", "2024-05-03 12:00:00", -4},
    Refusal{"8208", "2024-02-30 00:00:00", "2024-05-03 12:00:00", -5},
    Refusal{"8208", "2024-05-01", "2024-05-03 12:00:00", -5},
    Refusal{"8208", "2024-05-01 00:00:00", "2024-05-03 12:00", -6},
    Refusal{"8208", "2024-05-01 00:00:00", "2024-05-03 24:00:00", -6},
    Refusal{"8208", "2024-05-03 12:00:00", "2024-05-03 12:00:00", -7},
    Refusal{"8208", "2024-05-03 12:00:01", "2024-05-03 12:00:00", -7}));

TEST_F(SimDesk, NoCardIsReportedByEveryLockJob)
{
    // The desk starts without a card and none is laid here, so each of the three jobs gets -2.
    EXPECT_EQ(write("8208").code, -2);
    EXPECT_EQ(ran(lock_->cancel()).code, -2);
    const auto r = ran(lock_->read());
    EXPECT_EQ(r.code, -2);
    // Nothing was written into the texts: they come back as handed over.
    EXPECT_EQ(r.cardNo, kBlanks);
    EXPECT_EQ(r.card.room, kBlanks);
    EXPECT_EQ(r.card.checkIn, kBlanks);
    EXPECT_EQ(r.card.checkOut, kBlanks);
}

TEST_F(SimDesk, CancelBlanksTheCard)
{
    layBlank();
    ASSERT_TRUE(write("8208").succeeded);
    const auto cancelled = ran(lock_->cancel());
    EXPECT_EQ(cancelled.code, 1);
    EXPECT_TRUE(cancelled.succeeded);
    // A blank card gives -3, unlike the -2 for no card: cancelling wipes the card but leaves it on
    // the encoder.
    EXPECT_EQ(ran(lock_->read()).code, -3);
    EXPECT_EQ(desk().card.state, CardState::Blank);
}

TEST_F(SimDesk, ScriptedResultIsReturnedWithoutSideEffects)
{
    layBlank();
    change([](Desk& d) { d.scripts["TP_MakeGuestCardEx"] = {-3, true}; });
    // The state expected afterwards: the script is gone, since it works once, and everything else
    // is as it was, the next card number included.
    const Desk before = [] {
        Desk d = desk();
        d.scripts.clear();
        return d;
    }();

    const auto w = write("8208");
    EXPECT_EQ(w.code, -3);
    EXPECT_EQ(w.left.room, "8208");
    EXPECT_EQ(desk(), before);
    EXPECT_EQ(write("8208").code, 1);   // once only
}

// An armed corrupt write, and what reading the card back then gives.
struct Corruption {
    // Names the test, so it must be unique within the cases.
    const char* name;
    const char* door;   // corrupt.door; "" when not armed
    const char* out;    // corrupt.out
    // What LockSDK reads back, without outer blanks; where the door is not armed this is the
    // written code, "0102 0304".
    const char* room;   // read back
    const char* checkOut;
    // What Icdll reads from the same card. The six digits from position 4 are the first six of the
    // door, filled with zeros on the left when there are fewer: "0102 9999" gives 010299 and
    // "8208" gives 008208. The times lose their seconds, so 2024-05-02 11:00:00 becomes
    // 2405021100.
    const char* data;   // the card's IC data text
};
void PrintTo(const Corruption& c, std::ostream* os)
{
    *os << c.name;
}

class CorruptWrite : public SimDesk, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptWrite, ReportsSuccessAndReadsBackWhatWentOnTheCardOnce)
{
    layBlank();
    change([](Desk& d) {
        d.corruptDoor = GetParam().door;
        d.corruptOut = GetParam().out;
    });
    const auto w = write(kDoor);
    // The write claims success although something else went on the card, so only reading back
    // shows the difference.
    EXPECT_EQ(w.code, 1);
    EXPECT_TRUE(w.succeeded);

    const auto r = ran(lock_->read());
    ASSERT_TRUE(r.succeeded) << r.code;
    EXPECT_EQ(r.card.room, GetParam().room);
    // The check-in can't be armed here, so it is as given in every case.
    EXPECT_EQ(r.card.checkIn, kIn);
    EXPECT_EQ(r.card.checkOut, GetParam().checkOut);
    EXPECT_EQ(desk().card.data, GetParam().data);

    // Used up by that write: the next one goes on as given.
    EXPECT_EQ(desk().corruptDoor, "");
    EXPECT_EQ(desk().corruptOut, "");
    // The same texts again; with nothing armed, the card now holds what was asked for.
    ASSERT_TRUE(write(kDoor).succeeded);
    const auto again = ran(lock_->read());
    EXPECT_EQ(again.card.room, QByteArrayLiteral("0102 0304"));
    EXPECT_EQ(again.card.checkOut, kOut);
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptWrite, ::testing::Values(
    Corruption{"Door", "0102 9999", "", "0102 9999", "2024-05-03 12:00:00",
               "KD01010299|R0102 9999|D2405010000|O2405031200|L0"},
    Corruption{"CheckOut", "", "2024-05-02 11:00:00", "0102 0304", "2024-05-02 11:00:00",
               "KD01010203|R0102 0304|D2405010000|O2405021100|L0"},
    // A check-out before the check-in goes on too: the card holds what it got.
    Corruption{"Both", "8208", "2024-04-30 11:00:00", "8208", "2024-04-30 11:00:00",
               "KD01008208|R8208|D2405010000|O2404301100|L0"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimDesk, FailedWriteLeavesTheCorruptionArmed)
{
    // Armed before there is a card. The three writes below fail in different ways (no card, a bad
    // check-in, a scripted code), and none of them may use it up.
    change([](Desk& d) { d.corruptDoor = "9999"; });
    EXPECT_EQ(write(kDoor).code, -2);   // no card
    layBlank();
    EXPECT_EQ(write(kDoor, "2024-05-01").code, -5);
    change([](Desk& d) { d.scripts["TP_MakeGuestCardEx"] = {-3, true}; });
    EXPECT_EQ(write(kDoor).code, -3);
    EXPECT_EQ(desk().corruptDoor, "9999");

    // The one-time script was spent by the write before, so this is the first to reach the card,
    // and it takes the armed door along.
    ASSERT_TRUE(write(kDoor).succeeded);
    EXPECT_EQ(ran(lock_->read()).card.room, QByteArrayLiteral("9999"));
}

TEST_F(SimDesk, IcReadNeedsAnOpenPortAndAWrittenCard)
{
    // There is no card either at this point, so code 1 also shows that the port is looked at
    // before the card.
    EXPECT_EQ(ran(ic_->readData()).code, 1);   // port closed
    ASSERT_TRUE(ran(ic_->openPort()).succeeded);
    EXPECT_EQ(ran(ic_->readData()).code, 2);   // no card
    layBlank();
    const auto blank = ran(ic_->readData());
    // A blank card has a code of its own, 7, and counts as a failure; both texts come back
    // untouched.
    EXPECT_EQ(blank.code, 7);
    EXPECT_FALSE(blank.succeeded);
    EXPECT_EQ(blank.data, kBlanks);
    EXPECT_EQ(blank.cardNo, kBlanks);
    EXPECT_TRUE(ran(ic_->closePort()).succeeded);
    // The port's state is kept on the desk, not in the binding, which is why other processes can
    // see or change it.
    EXPECT_FALSE(desk().portOpen);
}

TEST_F(SimDesk, IcReadGivesTheDoorNumberOfTheLockCard)
{
    layBlank();
    ASSERT_TRUE(write("0102030405060").succeeded);
    const QByteArray number = ran(lock_->read()).cardNo;

    ASSERT_TRUE(ran(ic_->openPort()).succeeded);
    const auto r = ran(ic_->readData());
    ASSERT_TRUE(r.succeeded) << r.code;
    // A door of 13 digits: only its first six, 010203, are found at position 4 of the data.
    EXPECT_EQ(r.data.mid(4, 6), QByteArrayLiteral("010203"));
    // Both libraries must report the same number for one card, or a card issued through one could
    // not be matched through the other.
    EXPECT_EQ(r.cardNo, number);
}

TEST_F(SimDesk, CardWrittenHereIsReadByAnotherProcess)
{
    layBlank();
    ASSERT_TRUE(write("1208").succeeded);
    const QByteArray number = QByteArray::fromStdString(desk().card.number);

    const auto viaLock = run(KD_PROBE, {QStringLiteral("lock-read")});
    ASSERT_EQ(viaLock.exitCode, 0);
    // The result code, then the card number, room and the two times, as LockSDK gives them in the
    // other process.
    EXPECT_EQ(viaLock.out, "1|" + number + "|1208|" + kIn + '|' + kOut);

    const auto viaIc = run(KD_PROBE, {QStringLiteral("ic-read")});
    ASSERT_EQ(viaIc.exitCode, 0);
    // The card's data has bars of its own (KD...|R...|D...), so the line splits into more pieces
    // than it has fields. Hence the lower bound on the count, the data checked by its first piece
    // only, and the card number taken from the end.
    const auto fields = viaIc.out.split('|');
    ASSERT_GE(fields.size(), 4);
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[2].mid(4, 6), QByteArrayLiteral("001208"));
    EXPECT_EQ(fields.last(), number);
}

TEST_F(SimDesk, CardsimChangesAreSeenHere)
{
    // No card was laid before; setting the data is enough for the read below to find one.
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("data"), QStringLiteral("ABCD123456XYZ")}).exitCode, 0);
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("port"), QStringLiteral("open")}).exitCode, 0);
    EXPECT_EQ(ran(ic_->readData()).data, QByteArrayLiteral("ABCD123456XYZ"));

    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("fail"), QStringLiteral("Icdll.ReadData"),
                               QStringLiteral("5"), QStringLiteral("--once")}).exitCode, 0);
    // With --once the fault hits a single read; the next one finds the same card again and gives
    // 0.
    EXPECT_EQ(ran(ic_->readData()).code, 5);
    EXPECT_EQ(ran(ic_->readData()).code, 0);

    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("take")}).exitCode, 0);
    // The port is still open, so 2 here is about the missing card.
    EXPECT_EQ(ran(ic_->readData()).code, 2);

    // Handed over with blanks around it, but stored without them, as the check below shows.
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("corrupt"), QStringLiteral("door"), QStringLiteral(" 9999 ")}).exitCode, 0);
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("corrupt"), QStringLiteral("out"),
                               QStringLiteral("2024-05-02 11:00:00")}).exitCode, 0);
    EXPECT_EQ(desk().corruptDoor, "9999");
    EXPECT_EQ(desk().corruptOut, "2024-05-02 11:00:00");
    // Clears both armed texts at once.
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("corrupt"), QStringLiteral("--clear")}).exitCode, 0);
    EXPECT_EQ(desk().corruptDoor, "");
    EXPECT_EQ(desk().corruptOut, "");
}

TEST_F(SimDesk, CardsimResetKeepsArmedFaultsOnlyWhenAsked)
{
    // Changes everything a reset should undo: a card, an open port, a one-time fault and a corrupt
    // door. No write follows before the reset, so neither fault is used up.
    const auto arm = [this] {
        ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("lay")}).exitCode, 0);
        ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("port"), QStringLiteral("open")}).exitCode, 0);
        ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("fail"), QStringLiteral("TP_MakeGuestCardEx"),
                                   QStringLiteral("-3"), QStringLiteral("--once")}).exitCode, 0);
        ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("corrupt"), QStringLiteral("door"), QStringLiteral("9999")}).exitCode,
                  0);
    };
    arm();
    // The start state plus the armed faults. The scripts are taken from the desk itself, so the
    // test does not depend on how cardsim stores them.
    Desk expected = defaultDesk();
    expected.scripts = desk().scripts;
    expected.corruptDoor = "9999";
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("reset"), QStringLiteral("--keep-faults")}).exitCode, 0);
    EXPECT_EQ(desk(), expected);   // card, port and number back to the start; faults armed

    // Card and port were put back by the first reset, so they are set again to give the plain
    // reset something to undo.
    arm();
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("reset")}).exitCode, 0);
    EXPECT_EQ(desk(), defaultDesk());
}

// Exit code 1 goes with values the desk refuses, such as a check-out before the check-in, a blank
// door or 30 February; 2 goes with a command line that can't be understood: an unknown word, a
// missing argument, or letters where a number belongs.
struct CardsimUse {
    QStringList args;
    int exitCode;
};
void PrintTo(const CardsimUse& u, std::ostream* os)
{
    *os << u.args.join(QLatin1Char(' ')).toStdString();
}

class CardsimRefuses : public SimDesk, public ::testing::WithParamInterface<CardsimUse> {};

TEST_P(CardsimRefuses, WithoutTouchingTheDesk)
{
    // With a card laid, the write cases are refused for their texts and not for want of a card,
    // and a reset carried out by mistake would show in the comparison.
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("lay")}).exitCode, 0);
    const Desk before = desk();
    EXPECT_EQ(run(KD_CARDSIM, GetParam().args).exitCode, GetParam().exitCode);
    EXPECT_EQ(desk(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardsimRefuses, ::testing::Values(
    CardsimUse{{QStringLiteral("write"), QStringLiteral("8208"), QStringLiteral("2024-05-02 00:00:00"),
                QStringLiteral("2024-05-01 00:00:00")}, 1},
    CardsimUse{{QStringLiteral("write"), QStringLiteral("  "), QStringLiteral("2024-05-01 00:00:00"),
                QStringLiteral("2024-05-02 00:00:00")}, 1},
    CardsimUse{{QStringLiteral("record"), QStringLiteral("211"), QStringLiteral("0|a|b")}, 1},
    CardsimUse{{QStringLiteral("fail"), QStringLiteral("ReadData"), QStringLiteral("x")}, 2},
    CardsimUse{{QStringLiteral("port"), QStringLiteral("ajar")}, 2},
    CardsimUse{{QStringLiteral("corrupt"), QStringLiteral("out"), QStringLiteral("2024-02-30 11:00:00")}, 1},
    CardsimUse{{QStringLiteral("corrupt"), QStringLiteral("door"), QStringLiteral("  ")}, 1},
    CardsimUse{{QStringLiteral("corrupt"), QStringLiteral("door")}, 2},
    CardsimUse{{QStringLiteral("reset"), QStringLiteral("--keep")}, 2},
    CardsimUse{{QStringLiteral("unknown")}, 2}));

TEST_F(SimDesk, TwoProcessesWritingAtOnceLoseNothing)
{
    layBlank();
    const auto start = desk().nextCardNumber;
    // Enough writes for the two runs to overlap; together they make 2 * 150 = 300.
    constexpr int kEach = 150;
    const QStringList args = {QStringLiteral("lock-issue"), QString::number(kEach),
                              QStringLiteral("8208"), QString::fromLatin1(kIn), QString::fromLatin1(kOut)};
    QProcess a, b;
    // Both are started before either is waited for, otherwise they would run one after the other
    // and never meet on the desk.
    a.start(QString::fromLocal8Bit(KD_PROBE), args);
    b.start(QString::fromLocal8Bit(KD_PROBE), args);
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    // The probe prints how many cards it issued, so a write refused because the other process was
    // busy would show here.
    EXPECT_EQ(a.readAllStandardOutput().trimmed(), QByteArray::number(kEach));
    EXPECT_EQ(b.readAllStandardOutput().trimmed(), QByteArray::number(kEach));

    // Every write took its own number, and the file is whole and canonical.
    const Desk after = desk();
    // If both processes had read the same desk and then written it back, one number would be used
    // twice and the sum would fall short of start + 300.
    EXPECT_EQ(after.nextCardNumber, start + 2 * kEach);
    QFile file(QDir(dir_.path()).filePath(QStringLiteral("desk.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // Parsing and writing out again must give the same bytes, which a cut-off or mixed file would
    // not.
    EXPECT_EQ(kd::sim::serialize(kd::sim::parse(text)), text);
    // No temporary file may be left beside desk.ini once both processes have ended.
    EXPECT_FALSE(QFile::exists(file.fileName() + QStringLiteral(".tmp")));
}
