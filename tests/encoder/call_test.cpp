// DirectCaller's checks before it calls. Each function is scripted once on
// the simulated desk: a call that reaches the library uses the script up, so
// a script still pending afterwards shows nothing was called.

#include "core/encoder/direct_caller.h"
#include "core/encoder/host_caller.h"
#include "sim/desk/desk.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

using namespace kd::enc;

namespace {

// One call and the library it is meant for. The name becomes part of the gtest name, so it has to
// be unique within its table and made of letters, digits or underscores.
struct Case {
    const char* name;
    const char* library;
    Call call;
};
// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr std::int32_t kScripted = 42;

const Buffer kEmpty{"", 100};

const Case kUnfit[] = {
    {"NumberMissing", "LockSDK", {"TP_Configuration", Shape::S_S, {}, {}}},
    {"NumberTooMany", "LockSDK", {"TP_Configuration", Shape::S_S, {1, 2}, {}}},
    {"NumberAboveSixteenBits", "LockSDK", {"TP_Configuration", Shape::S_S, {32768}, {}}},
    {"NumberBelowSixteenBits", "LockSDK", {"TP_Configuration", Shape::S_S, {-32769}, {}}},
    {"TrailingShortAboveSixteenBits", "LockSDK",
     {"TP_MakeGuestCardEx", Shape::S_BBBBS, {65536}, {{"", 1}, {"8208", 5}, {"", 1}, {"", 1}}}},
    {"BufferMissing", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {}}},
    {"BufferTooMany", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {{"", 1}, {"", 1}}}},
    {"TextLongerThanCapacity", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {{"12345", 3}}}},
    {"TextFillingCapacity", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {{"123", 3}}}},
    {"NoCapacity", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {{"", 0}}}},
    {"IntShapeWithoutItsNumber", "NewICDll", {"GetCardNo", Shape::I_BI, {}, {kEmpty}}},
    {"DataFillingTheBlock", "NewICDll",
     {"IssueData", Shape::I_BBI, {1}, {{std::string(100, 'x'), 100}, kEmpty}}},
};

const Case kFit[] = {
    {"LowestShort", "LockSDK", {"TP_Configuration", Shape::S_S, {-32768}, {}}},
    {"HighestShort", "LockSDK", {"TP_Configuration", Shape::S_S, {32767}, {}}},
    {"TextOneShortOfCapacity", "LockSDK", {"TP_CancelCard", Shape::S_B, {}, {{"12", 3}}}},
    {"WideIntNumber", "NewICDll", {"GetOneRecordFor70", Shape::I_IB, {70000}, {kEmpty}}},
    {"DataLeavingRoomForItsEnd", "NewICDll",
     {"IssueData", Shape::I_BBI, {1}, {{std::string(99, 'x'), 100}, kEmpty}}},
};

class Checks : public ::testing::TestWithParam<Case> {
protected:
    // The environment comes first: the script has to land in the desk under this test's own
    // directory, where the library will look for it.
    void SetUp() override
    {
        ::setenv("ENCODER_LIB_DIR", KD_SIMLIB_DIR, 1);
        ::setenv("CARD_SIM_DIR", dir_.path().c_str(), 1);
        // The key is the bare function name, so the script applies whichever library the case
        // names. The true marks it as used up by one call.
        ASSERT_TRUE(kd::sim::update([](kd::sim::Desk& d) {
            d.scripts[GetParam().call.function] = {kScripted, true};
            return true;
        }));
    }
    // A desk that cannot be read counts as not pending, so FittingCall also relies on the scripted
    // result to show that the library ran.
    static bool scriptPending()
    {
        const auto d = kd::sim::read();
        return d && d->scripts.count(GetParam().call.function) == 1;
    }

    TempDir dir_;
};

} // namespace

// A separate type for each table, because gtest runs a suite's tests with all the values
// instantiated for that suite; using Checks directly would mix fit and unfit calls.
class UnfitCall : public Checks {};

TEST_P(UnfitCall, IsRefusedWithoutCallingTheLibrary)
{
    DirectCaller caller(GetParam().library);
    const auto r = caller.call(GetParam().call);
    // Has to stop the test here, since error() is only meaningful on a failed result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kBadCall);
    EXPECT_NE(r.error().message.find(GetParam().call.function), std::string::npos) << r.error().message;
    EXPECT_TRUE(scriptPending());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfitCall, ::testing::ValuesIn(kUnfit),
                         [](const auto& c) { return std::string(c.param.name); });

class FittingCall : public Checks {};

TEST_P(FittingCall, ReachesTheLibrary)
{
    DirectCaller caller(GetParam().library);
    const auto r = caller.call(GetParam().call);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->result, kScripted);
    // One text comes back for each buffer handed in.
    EXPECT_EQ(r->texts.size(), GetParam().call.buffers.size());
    EXPECT_FALSE(scriptPending());
}

INSTANTIATE_TEST_SUITE_P(Cases, FittingCall, ::testing::ValuesIn(kFit),
                         [](const auto& c) { return std::string(c.param.name); });

// ENCODER_CALL_TIMEOUT_MS: a limit the clock can count to is taken, anything
// else refused with the default kept - an overflowing one no longer ends every
// call at once.
struct LimitCase {
    const char* name;
    const char* text;
    // Milliseconds as a plain number, to compare with count().
    long long taken;  // the limit in force, in milliseconds
    bool refused;
};

class CallTimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CallTimeLimit, IsTakenOrRefusedWithTheDefaultKept)
{
    ::setenv("ENCODER_CALL_TIMEOUT_MS", GetParam().text, 1);
    // The options are taken before the variable is unset, and the checks come after that, so a
    // failing check cannot leave the setting behind for later tests.
    const kd::enc::HostOptions options = kd::enc::hostOptionsFromEnvironment();
    ::unsetenv("ENCODER_CALL_TIMEOUT_MS");
    EXPECT_EQ(options.timeLimit.count(), GetParam().taken);
    EXPECT_EQ(options.timeLimitRefused.has_value(), GetParam().refused);
    if (options.timeLimitRefused) {
        // The words on both sides pin the whole value: a search for "0" alone would already match
        // inside the default 60000.
        EXPECT_NE(options.timeLimitRefused->find(std::string("= ") + GetParam().text + " is not"), std::string::npos)
            << *options.timeLimitRefused;
        EXPECT_NE(options.timeLimitRefused->find("the default 60000 is used"), std::string::npos);
    }
}

// 600000 is the highest limit taken and 600001 the first refused. The twenty nines do not fit 64
// bits at all, while 9223372036854775807 does and would only overflow once turned into a finer
// clock unit. "500ms" shows that a leading number is not enough.
INSTANTIATE_TEST_SUITE_P(
    Values, CallTimeLimit,
    ::testing::Values(LimitCase{"TwoSeconds", "2000", 2000, false}, LimitCase{"TheMost", "600000", 600000, false},
                      LimitCase{"PastTheMost", "600001", 60000, true},
                      LimitCase{"Overflowing", "99999999999999999999", 60000, true},
                      LimitCase{"LargestLong", "9223372036854775807", 60000, true},
                      LimitCase{"Zero", "0", 60000, true}, LimitCase{"Negative", "-5", 60000, true},
                      LimitCase{"NoNumber", "soon", 60000, true}, LimitCase{"Trailing", "500ms", 60000, true}),
    [](const auto& c) { return std::string(c.param.name); });
