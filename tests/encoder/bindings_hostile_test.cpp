// The call helper and the bindings against libraries that overwrite whole
// buffers without a NUL, return edge values and lack entry points. Run under
// the address sanitizer, any read past a buffer fails these tests.

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace kd::enc;
using kd::Result;
using kd::Status;

namespace {

const std::string kBlanks(100, ' ');

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("ENCODER_LIB_DIR", KD_HOSTILE_DIR, 1); }
};

struct HostileCall {
    const char* name;
    const char* library;
    Call call;
    std::int32_t result;
    std::vector<std::string> texts;
};
void PrintTo(const HostileCall& c, std::ostream* os)
{
    *os << c.name;
}

std::string times(std::size_t n, char c) { return std::string(n, c); }

// The lock library floods each of four buffers (strlen + 1 bytes) with
// A, B, C, D: a text comes back exactly as long as its capacity allowed.
HostileCall flood(const char* name, const Buffer& b, std::size_t comesBack)
{
    return {name, "LockSDK", {"TP_MakeGuestCardEx", Shape::S_BBBBS, {0}, {b, b, b, b}}, -32768,
            {times(comesBack, 'A'), times(comesBack, 'B'), times(comesBack, 'C'), times(comesBack, 'D')}};
}

HostileCall echo(const char* name, std::int32_t lockType)
{
    return {name, "LockSDK", {"TP_Configuration", Shape::S_S, {lockType}, {}}, lockType, {}};
}

const HostileCall kCalls[] = {
    flood("HundredBlanks", {kBlanks, 101}, 101),
    flood("DoorCode", {std::string(13, ' '), 14}, 14),
    flood("EmptyText", {"", 1}, 1),
    flood("OneByte", {"x", 2}, 2),
    flood("RoomToSpare", {"ab", 10}, 3),
    flood("ZeroFilled", {"", 100}, 1),
    echo("LowestLockType", -32768),
    echo("MinusOne", -1),
    echo("Zero", 0),
    echo("One", 1),
    echo("HighestLockType", 32767),
    {"WideResultReadAsSixteenBits", "LockSDK",  // 70000 returned as a 32-bit int
     {"TP_ReadGuestCard", Shape::S_BBBB, {}, {{kBlanks, 101}, {kBlanks, 101}, {kBlanks, 101}, {kBlanks, 101}}},
     4464, {times(101, '#'), times(101, '#'), times(101, '#'), times(101, '#')}},
    {"IcOpenPort", "Icdll", {"OpenPort", Shape::S_V, {}, {}}, 32767, {}},
    {"IcReadDataNegatesTheFlag", "Icdll",  // -(-32768) wraps to itself
     {"ReadData", Shape::S_BBS, {-32768}, {{kBlanks, 101}, {kBlanks, 101}}}, -32768,
     {times(101, 'R'), times(101, 'N')}},
};

// A library that lacks one entry point, reached through its binding.
struct MissingEntry {
    const char* library;
    std::function<Status(Caller&)> job;
    const char* message;
    Call working;  // another function of the same library
};
void PrintTo(const MissingEntry& m, std::ostream* os)
{
    *os << m.library;
}

template <class T>
Status statusOf(const Result<T>& r)
{
    if (!r)
        return r.error();
    return {};
}

const MissingEntry kMissing[] = {
    {"LockSDK", [](Caller& c) { return statusOf(makeLockSdk(c)->cancel()); },
     "编码器库 libLockSDK.so 中找不到函数 TP_CancelCard", {"TP_Configuration", Shape::S_S, {3}, {}}},
    {"Icdll", [](Caller& c) { return statusOf(makeIcdll(c)->closePort()); },
     "编码器库 libIcdll.so 中找不到函数 ClosePort", {"OpenPort", Shape::S_V, {}, {}}},
};

} // namespace

class HostileCalls : public Hostile, public ::testing::WithParamInterface<HostileCall> {};

TEST_P(HostileCalls, GiveTheResultAndNoTextPastItsBuffer)
{
    DirectCaller caller(GetParam().library);
    const auto r = caller.call(GetParam().call);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->result, GetParam().result);
    EXPECT_EQ(r->texts, GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileCalls, ::testing::ValuesIn(kCalls),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(Hostile, BindingsHandTheCappedTextsAndRawCodesOn)
{
    DirectCaller lockCaller("LockSDK");
    DirectCaller icCaller("Icdll");
    const auto lock = makeLockSdk(lockCaller);

    const auto written = lock->write({QByteArray(13, ' '), QByteArray("x"), QByteArray()});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->code, -32768);
    EXPECT_FALSE(written->succeeded);
    EXPECT_EQ(written->left.room, QByteArray(14, 'B'));
    EXPECT_EQ(written->left.checkIn, QByteArray(2, 'C'));
    EXPECT_EQ(written->left.checkOut, QByteArray(1, 'D'));

    const auto read = lock->read();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->code, 4464);
    EXPECT_EQ(read->cardNo, QByteArray(101, '#'));
    EXPECT_EQ(read->card.checkOut, QByteArray(101, '#'));

    const auto data = makeIcdll(icCaller)->readData();
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->code, -1);   // the library negates the beep flag of 1
    EXPECT_EQ(data->data, QByteArray(101, 'R'));
    EXPECT_EQ(data->cardNo, QByteArray(101, 'N'));
}

class MissingEntryPoint : public Hostile, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(MissingEntryPoint, NamesLibraryAndFunctionEveryTime)
{
    DirectCaller caller(GetParam().library);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Status r = GetParam().job(caller);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, kFunctionMissing);
        EXPECT_EQ(r.error().message, GetParam().message);
    }
    // The rest of the library still works.
    const auto other = caller.call(GetParam().working);
    EXPECT_TRUE(other) << other.error().message;
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingEntryPoint, ::testing::ValuesIn(kMissing),
                         [](const auto& c) { return std::string(c.param.library); });
