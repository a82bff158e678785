// The bindings against the simulated encoders, through the real loader, with
// the desk in a fresh folder per test.

#include "core/encoder/encoders.h"
#include "sim/desk/desk.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <memory>

using namespace kd::enc;
using kd::sim::CardState;
using kd::sim::Desk;

namespace {

const QByteArray kIn = QByteArrayLiteral("2024-05-01 00:00:00");
const QByteArray kOut = QByteArrayLiteral("2024-05-03 12:00:00");

QByteArray blanks()
{
    return QByteArray(100, ' ');
}

struct Run {
    int exitCode = -1;
    QByteArray out;
};

Run run(const char* program, const QStringList& args)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(program), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), p.readAllStandardOutput().trimmed()};
}

class SimDesk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("ENCODER_LIB_DIR", QByteArray(KD_SIMLIB_DIR)); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("CARD_SIM_DIR", QFile::encodeName(dir_.path()));
    }

    static void change(const std::function<void(Desk&)>& fn)
    {
        std::string error;
        ASSERT_TRUE(kd::sim::update([&fn](Desk& d) { fn(d); return true; }, &error)) << error;
    }
    static Desk desk()
    {
        std::string error;
        auto d = kd::sim::read(&error);
        EXPECT_TRUE(d) << error;
        return d.value_or(Desk{});
    }
    static void layBlank() { change([](Desk& d) { kd::sim::layBlankCard(d); }); }

    CallResult make(QByteArray& card, QByteArray room, QByteArray in = kIn, QByteArray out = kOut)
    {
        return lock->makeGuestCardEx(card, room, in, out, 0);
    }

    QTemporaryDir dir_;
    std::unique_ptr<LockEncoder> lock = makeLockSdk();
    std::unique_ptr<IcEncoder> ic = makeIcdll();
};

} // namespace

class Configuration : public SimDesk,
                      public ::testing::WithParamInterface<std::pair<std::int16_t, std::int16_t>> {};

TEST_P(Configuration, KnowsLockTypesZeroToNine)
{
    const auto r = lock->configuration(GetParam().first);
    ASSERT_TRUE(r.called) << r.error.toStdString();
    EXPECT_EQ(r.value, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Types, Configuration, ::testing::Values(
    std::pair<std::int16_t, std::int16_t>{0, 1}, std::pair<std::int16_t, std::int16_t>{9, 1},
    std::pair<std::int16_t, std::int16_t>{10, -1}, std::pair<std::int16_t, std::int16_t>{-1, -1},
    std::pair<std::int16_t, std::int16_t>{-32768, -1}, std::pair<std::int16_t, std::int16_t>{32767, -1}));

TEST_F(SimDesk, WrittenGuestCardReadsBack)
{
    layBlank();
    QByteArray card = blanks();
    const auto r = make(card, QByteArrayLiteral(" 0102 0304   "));
    ASSERT_TRUE(r.called) << r.error.toStdString();
    ASSERT_EQ(r.value, 1);
    EXPECT_EQ(card.size(), 8);
    EXPECT_EQ(card, QByteArray::fromStdString(desk().card.number));

    QByteArray number = blanks(), room = blanks(), in = blanks(), out = blanks();
    const auto read = lock->readGuestCard(number, room, in, out);
    ASSERT_EQ(read.value, 1);
    EXPECT_EQ(number, card);
    EXPECT_EQ(room, QByteArrayLiteral("0102 0304"));
    EXPECT_EQ(in, kIn);
    EXPECT_EQ(out, kOut);
}

TEST_F(SimDesk, EveryWriteGivesANewCardNumber)
{
    layBlank();
    QByteArray first = blanks(), second = blanks();
    ASSERT_EQ(make(first, "8208").value, 1);
    ASSERT_EQ(make(second, "8208").value, 1);
    EXPECT_NE(first, second);
}

struct Refusal {
    const char* room;
    const char* in;
    const char* out;
    std::int16_t result;
};
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << '"' << r.room << "\" \"" << r.in << "\" \"" << r.out << '"';
}

class MakeRefusal : public SimDesk, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MakeRefusal, LeavesCardAndBufferAlone)
{
    layBlank();
    const Desk before = desk();
    QByteArray card = blanks();
    const auto r = make(card, GetParam().room, GetParam().in, GetParam().out);
    ASSERT_TRUE(r.called);
    EXPECT_EQ(r.value, GetParam().result);
    EXPECT_EQ(card, blanks());
    EXPECT_EQ(desk(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeRefusal, ::testing::Values(
    Refusal{"             ", "2024-05-01 00:00:00", "2024-05-03 12:00:00", -4},
    Refusal{"", "2024-05-01 00:00:00", "2024-05-03 12:00:00", -4},
    Refusal{"8208", "2024-02-30 00:00:00", "2024-05-03 12:00:00", -5},
    Refusal{"8208", "2024-05-01", "2024-05-03 12:00:00", -5},
    Refusal{"8208", "2024-05-01 00:00:00", "2024-05-03 12:00", -6},
    Refusal{"8208", "2024-05-01 00:00:00", "2024-05-03 24:00:00", -6},
    Refusal{"8208", "2024-05-03 12:00:00", "2024-05-03 12:00:00", -7},
    Refusal{"8208", "2024-05-03 12:00:01", "2024-05-03 12:00:00", -7}));

TEST_F(SimDesk, NoCardIsReportedByEveryLockFunction)
{
    QByteArray a = blanks(), b = blanks(), c = blanks(), d = blanks();
    EXPECT_EQ(make(a, "8208").value, -2);
    EXPECT_EQ(lock->readGuestCard(a, b, c, d).value, -2);
    EXPECT_EQ(lock->cancelCard(a).value, -2);
    EXPECT_EQ(a, blanks());
}

TEST_F(SimDesk, CancelBlanksTheCard)
{
    layBlank();
    QByteArray card = blanks();
    ASSERT_EQ(make(card, "8208").value, 1);

    QByteArray cancelled = blanks();
    EXPECT_EQ(lock->cancelCard(cancelled).value, 1);
    EXPECT_EQ(cancelled, card);

    QByteArray a = blanks(), b = blanks(), c = blanks(), d = blanks();
    EXPECT_EQ(lock->readGuestCard(a, b, c, d).value, -3);
    EXPECT_EQ(desk().card.state, CardState::Blank);
}

TEST_F(SimDesk, LibraryWritesNoMoreThanTheCallerGave)
{
    layBlank();
    QByteArray card = QByteArrayLiteral("123");   // room for three bytes and a NUL
    ASSERT_EQ(make(card, "8208").value, 1);
    EXPECT_EQ(card, QByteArray::fromStdString(desk().card.number).left(3));

    QByteArray number, room = QByteArrayLiteral("  "), in = blanks(), out = blanks();
    ASSERT_EQ(lock->readGuestCard(number, room, in, out).value, 1);
    EXPECT_EQ(number, QByteArray());
    EXPECT_EQ(room, QByteArrayLiteral("82"));
}

TEST_F(SimDesk, ScriptedResultIsReturnedWithoutSideEffects)
{
    layBlank();
    change([](Desk& d) { d.scripts["TP_MakeGuestCardEx"] = {-3, true}; });
    const Desk before = [] {
        Desk d = desk();
        d.scripts.clear();
        return d;
    }();

    QByteArray card = blanks();
    EXPECT_EQ(make(card, "8208").value, -3);
    EXPECT_EQ(card, blanks());
    EXPECT_EQ(desk(), before);
    EXPECT_EQ(make(card, "8208").value, 1);   // once only
}

TEST_F(SimDesk, ScriptedResultIsCutToSixteenBits)
{
    change([](Desk& d) {
        d.scripts["TP_Configuration"] = {70000, false};
        d.scripts["Icdll.OpenPort"] = {-32769, false};
    });
    EXPECT_EQ(lock->configuration(0).value, 4464);
    EXPECT_EQ(ic->openPort().value, 32767);
}

TEST_F(SimDesk, IcReadNeedsAnOpenPortAndAWrittenCard)
{
    QByteArray first = blanks(), second = blanks();
    EXPECT_EQ(ic->readData(first, second, 1).value, 1);   // port closed
    ASSERT_EQ(ic->openPort().value, 0);
    EXPECT_EQ(ic->readData(first, second, 1).value, 2);   // no card
    layBlank();
    EXPECT_EQ(ic->readData(first, second, 1).value, 7);   // blank card
    EXPECT_EQ(first, blanks());
    EXPECT_EQ(second, blanks());
    EXPECT_EQ(ic->closePort().value, 0);
    EXPECT_FALSE(desk().portOpen);
}

TEST_F(SimDesk, IcReadGivesTheDoorNumberOfTheLockCard)
{
    layBlank();
    QByteArray card = blanks();
    ASSERT_EQ(make(card, "0102030405060").value, 1);

    ASSERT_EQ(ic->openPort().value, 0);
    QByteArray data = blanks(), number = blanks();
    ASSERT_EQ(ic->readData(data, number, 1).value, 0);
    EXPECT_EQ(data.mid(4, 6), QByteArrayLiteral("010203"));
    EXPECT_EQ(number, card);
}

TEST_F(SimDesk, CardWrittenHereIsReadByAnotherProcess)
{
    layBlank();
    QByteArray card = blanks();
    ASSERT_EQ(make(card, "1208").value, 1);

    const auto viaLock = run(KD_PROBE, {QStringLiteral("lock-read")});
    ASSERT_EQ(viaLock.exitCode, 0);
    EXPECT_EQ(viaLock.out, "1|" + card + "|1208|" + kIn + '|' + kOut);

    const auto viaIc = run(KD_PROBE, {QStringLiteral("ic-read")});
    ASSERT_EQ(viaIc.exitCode, 0);
    const auto fields = viaIc.out.split('|');
    ASSERT_GE(fields.size(), 4);
    EXPECT_EQ(fields[0], "0");
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[2].mid(4, 6), QByteArrayLiteral("001208"));
    EXPECT_EQ(fields.last(), card);
}

TEST_F(SimDesk, CardsimChangesAreSeenHere)
{
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("data"), QStringLiteral("ABCD123456XYZ")}).exitCode, 0);
    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("port"), QStringLiteral("open")}).exitCode, 0);
    QByteArray first = blanks(), second = blanks();
    ASSERT_EQ(ic->readData(first, second, 1).value, 0);
    EXPECT_EQ(first, QByteArrayLiteral("ABCD123456XYZ"));

    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("fail"), QStringLiteral("Icdll.ReadData"),
                               QStringLiteral("5"), QStringLiteral("--once")}).exitCode, 0);
    EXPECT_EQ(ic->readData(first, second, 1).value, 5);
    EXPECT_EQ(ic->readData(first, second, 1).value, 0);

    ASSERT_EQ(run(KD_CARDSIM, {QStringLiteral("take")}).exitCode, 0);
    EXPECT_EQ(ic->readData(first, second, 1).value, 2);
}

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
    CardsimUse{{QStringLiteral("unknown")}, 2}));

TEST_F(SimDesk, TwoProcessesWritingAtOnceLoseNothing)
{
    layBlank();
    const auto start = desk().nextCardNumber;
    constexpr int kEach = 150;
    const QStringList args = {QStringLiteral("lock-issue"), QString::number(kEach),
                              QStringLiteral("8208"), QString::fromLatin1(kIn), QString::fromLatin1(kOut)};
    QProcess a, b;
    a.start(QString::fromLocal8Bit(KD_PROBE), args);
    b.start(QString::fromLocal8Bit(KD_PROBE), args);
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.readAllStandardOutput().trimmed(), QByteArray::number(kEach));
    EXPECT_EQ(b.readAllStandardOutput().trimmed(), QByteArray::number(kEach));

    // Every write took its own number, and the file is whole and canonical.
    const Desk after = desk();
    EXPECT_EQ(after.nextCardNumber, start + 2 * kEach);
    QFile file(QDir(dir_.path()).filePath(QStringLiteral("desk.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(kd::sim::serialize(kd::sim::parse(text)), text);
    EXPECT_FALSE(QFile::exists(file.fileName() + QStringLiteral(".tmp")));
}
