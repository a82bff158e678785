// Every call the suite makes into each simulated library, with the buffers
// its binding builds, through the encoder host and in the module's own
// process: the host and the library both sit in a hotel folder whose name is
// not ASCII, and the two ways give the same results and texts. Then the
// functions no binding declares, called directly with their own signatures.

#include "core/encoder/direct_caller.h"
#include "core/encoder/host_caller.h"
#include "sim/desk/desk.h"
#include "tests/windows/win_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace kd::enc;
using namespace kd::wintest;
using kd::sim::Desk;

namespace {

// The buffers the bindings hand over: LockSDK's and Icdll's by-reference texts
// of 100 blanks or of a value, NewICDll's zero-filled 100 bytes.
Buffer blanks() { return Buffer{std::string(100, ' '), 101}; }
// The size counts the closing NUL, so the text fills the buffer exactly: "0012030001" has 10
// characters and gets 11 bytes.
Buffer variable(const std::string& value) { return Buffer{value, value.size() + 1}; }
Buffer zeroed(std::string value = {}) { return Buffer{std::move(value), 100}; }
// What a 100-blank buffer reads back as when a call leaves it untouched; the refused LockSDK and
// Icdll reads expect it.
const std::string kBlanks(100, ' ');

// One call with the result and buffer texts expected after it, in the order the call passes its
// buffers. Input buffers are compared too, so a step lists one text for each buffer.
struct Step {
    Call call;
    std::int32_t result;
    std::vector<std::string> texts;
};

// The steps run in order on one caller and one desk, so a step may depend on those before it:
// LockSDK reads back the card it has just made, cancels it, then expects the next read to fail.
// Moving or adding a step can change what later ones return.
struct Scenario {
    const char* library;
    const wchar_t* file;
    std::function<void(Desk&)> start;  // on a default desk with a blank card 10000001
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.library; }

const std::string kData = "KD01001203|R0012030001|D2612150000|O2612171200|L0";

// Success is 1 in LockSDK and 0 in the other two. The blank card is 10000001 and the first write
// gives 10000002; the make call refused for month 13 uses up no number, as the valid one after it
// still gets 10000002. With the port closed, Icdll's ReadData and NewICDll's GetCardNo give 1;
// NewICDll's ReadData gives 7 when the port is open but the card is blank or cancelled.
const Scenario kScenarios[] = {
    {"LockSDK", L"LockSDK.dll", [](Desk&) {},
     {
         {{"TP_Configuration", Shape::S_S, {3}, {}}, 1, {}},
         {{"TP_Configuration", Shape::S_S, {12}, {}}, -1, {}},
         {{"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
           {blanks(), variable("0012030001"), variable("2026-13-15 00:00:00"), variable("2026-12-17 12:00:00")}},
          -5, {kBlanks, "0012030001", "2026-13-15 00:00:00", "2026-12-17 12:00:00"}},
         {{"TP_MakeGuestCardEx", Shape::S_BBBBS, {0},
           {blanks(), variable("0012030001"), variable("2026-12-15 00:00:00"), variable("2026-12-17 12:00:00")}},
          1, {"10000002", "0012030001", "2026-12-15 00:00:00", "2026-12-17 12:00:00"}},
         {{"TP_ReadGuestCard", Shape::S_BBBB, {}, {blanks(), blanks(), blanks(), blanks()}},
          1, {"10000002", "0012030001", "2026-12-15 00:00:00", "2026-12-17 12:00:00"}},
         {{"TP_CancelCard", Shape::S_B, {}, {blanks()}}, 1, {"10000002"}},
         {{"TP_ReadGuestCard", Shape::S_BBBB, {}, {blanks(), blanks(), blanks(), blanks()}},
          -3, {kBlanks, kBlanks, kBlanks, kBlanks}},
     }},
    {"Icdll", L"Icdll.dll",
     [](Desk& d) {
         // The card is filled on the desk itself, not by a write call, so it keeps the number
         // 10000001 that the ReadData step expects beside kData.
         d.card.state = kd::sim::CardState::Written;
         d.card.data = kData;
     },
     {
         {{"ReadData", Shape::S_BBS, {1}, {blanks(), blanks()}}, 1, {kBlanks, kBlanks}},
         {{"OpenPort", Shape::S_V, {}, {}}, 0, {}},
         {{"ReadData", Shape::S_BBS, {1}, {blanks(), blanks()}}, 0, {kData, "10000001"}},
         {{"ClosePort", Shape::S_V, {}, {}}, 0, {}},
         {{"ReadData", Shape::S_BBS, {1}, {blanks(), blanks()}}, 1, {kBlanks, kBlanks}},
     }},
    {"NewICDll", L"NewICDll.dll", [](Desk&) {},
     {
         {{"GetCardNo", Shape::I_BI, {1}, {zeroed()}}, 1, {""}},
         {{"OpenPort", Shape::I_V, {}, {}}, 0, {}},
         {{"BeepNow", Shape::I_V, {}, {}}, 0, {}},
         {{"GetCardNo", Shape::I_BI, {1}, {zeroed()}}, 0, {"10000001"}},
         {{"GetCardNoForMHD", Shape::I_BI, {1}, {zeroed()}}, 0, {"10000001"}},
         {{"ReadData", Shape::I_BBI, {1}, {zeroed(), zeroed()}}, 7, {"", ""}},
         {{"IssueData", Shape::I_BBI, {1}, {zeroed("ABCD123456XYZ"), zeroed()}}, 0, {"ABCD123456XYZ", "10000002"}},
         {{"ReadData", Shape::I_BBI, {1}, {zeroed(), zeroed()}}, 0, {"ABCD123456XYZ", "10000002"}},
         {{"ReadRecord", Shape::I_BBBBI, {1}, {zeroed(), zeroed(), zeroed(), zeroed()}}, 0, {"", "", "", "10000002"}},
         {{"CancelCard", Shape::I_BI, {1}, {zeroed()}}, 0, {"10000002"}},
         {{"ReadData", Shape::I_BBI, {1}, {zeroed(), zeroed()}}, 7, {"", ""}},
         {{"GetRoomFor70", Shape::I_B, {}, {zeroed()}}, 0, {"8208"}},
         {{"GetOneRecordFor70", Shape::I_IB, {3}, {zeroed()}}, 0, {"14|L1400001|2024-05-02 09:30:05"}},
         {{"GetOneRecordFor70", Shape::I_IB, {4}, {zeroed()}}, 3, {""}},
         {{"ClosePort", Shape::I_V, {}, {}}, 0, {}},
     }},
};

enum class Via { Host, InProcess };

// A hotel folder holding the host and the libraries, and a desk in a folder
// whose name is not ASCII either.
class Hotel {
public:
    // The members are initialised before this body runs, so the folder exists and both variables
    // are set; the files only have to be in place before a caller is used.
    Hotel()
    {
        for (const wchar_t* file : {L"LockSDK.dll", L"Icdll.dll", L"NewICDll.dll"})
            folder_.copy(simLib(file));
        host_ = folder_.copy(hostProgram());
    }
    const HotelFolder& folder() const { return folder_; }
    const fs::path& host() const { return host_; }
    std::unique_ptr<Caller> caller(const char* library, Via via) const
    {
        // Both ways come back as a Caller, so the test body is the same for each. The 60 seconds
        // limit a call through the host; the direct way takes no limit.
        if (via == Via::Host)
            return std::make_unique<HostCaller>(library, HostOptions{host_, std::chrono::seconds(60)});
        return std::make_unique<DirectCaller>(library);
    }

private:
    // Must stay the first member: libDir_ and desk_ take their paths from it when they are
    // initialised, and they are destroyed before it.
    HotelFolder folder_;
    fs::path host_;
    EnvVar libDir_{L"ENCODER_LIB_DIR", folder_.keydesk()};
    EnvVar desk_{L"CARD_SIM_DIR", folder_.root() / L"前台"};
};

// Back to a default desk with a blank card 10000001, then the scenario's start.
void resetDesk(const std::function<void(Desk&)>& start)
{
    std::string error;
    ASSERT_TRUE(kd::sim::update(
        [&](Desk& d) {
            // The order matters: the assignment replaces the whole desk, card included, and start
            // may then change the card just laid, as Icdll's does.
            d = kd::sim::defaultDesk();
            kd::sim::layBlankCard(d);
            start(d);
            return true;
        },
        &error))
        << error;
}

class EveryCall : public ::testing::TestWithParam<std::tuple<Scenario, Via>> {};

} // namespace

TEST_P(EveryCall, GivesTheLibrarysResultAndTexts)
{
    const auto& [scenario, via] = GetParam();
    // Built before the desk is reset, because it sets CARD_SIM_DIR, which decides the folder the
    // reset writes to.
    Hotel hotel;
    resetDesk(scenario.start);
    // One caller serves all the steps, so a port opened by one step is still open for the next.
    // Being declared after hotel, it is destroyed before the folder and the variables.
    const auto caller = hotel.caller(scenario.library, via);
    EXPECT_EQ(caller->libraryFile(), kd::win::toUtf8(scenario.file));
    for (const Step& step : scenario.steps) {
        const auto r = caller->call(step.call);
        // An error means the call itself could not be made, and then there is no result to look
        // at. A refusal by the library, such as -5, is an ordinary result and passes this check.
        ASSERT_TRUE(r) << step.call.function << ": " << r.error().message;
        EXPECT_EQ(r->result, step.result) << step.call.function;
        EXPECT_EQ(r->texts, step.texts) << step.call.function;
    }
}

// Three scenarios by two ways make six tests, each with its own Hotel and a freshly reset desk.
INSTANTIATE_TEST_SUITE_P(Libraries, EveryCall,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::Values(Via::Host, Via::InProcess)),
                         [](const auto& p) {
                             // GoogleTest wants unique names of letters and digits, for example
                             // LockSDKThroughTheHost.
                             return std::string(std::get<0>(p.param).library)
                                    + (std::get<1>(p.param) == Via::Host ? "ThroughTheHost" : "InProcess");
                         });

// What no binding declares (no call shape has a short* or a char*, short
// pair), called with the makers' signatures: on 32-bit Windows a wrong
// calling convention would unbalance the stack here.
TEST(UndeclaredFunctions, KeepToTheCallersTexts)
{
    Hotel hotel;
    resetDesk([](Desk&) {});
    {
        kd::enc::Library lib("Icdll");
        ASSERT_TRUE(lib.load()) << lib.loadError();
        using V = short(KD_ENCODER_CALL*)();
        using B = short(KD_ENCODER_CALL*)(char*);
        using BB = short(KD_ENCODER_CALL*)(char*, char*);
        using BS = short(KD_ENCODER_CALL*)(char*, short);
        using BBS = short(KD_ENCODER_CALL*)(char*, char*, short);
        // The cast checks nothing, so each alias has to match the library's real signature and
        // calling convention.
        const auto openPort = reinterpret_cast<V>(lib.symbol("OpenPort"));
        const auto beep = reinterpret_cast<V>(lib.symbol("Beep"));
        const auto getCardNo = reinterpret_cast<B>(lib.symbol("GetCardNo"));
        const auto issue = reinterpret_cast<BB>(lib.symbol("IssueData"));
        // Exported names are case-sensitive; the capital C in the middle is part of this one.
        const auto cancel = reinterpret_cast<BS>(lib.symbol("CanCelCard"));
        const auto readData = reinterpret_cast<BBS>(lib.symbol("ReadData"));
        ASSERT_TRUE(openPort && beep && getCardNo && issue && cancel && readData);

        ASSERT_EQ(openPort(), 0);
        EXPECT_EQ(beep(), 0);
        char data[] = "ABCD123456XYZ";
        char shortCard[] = "1234";  // room for four bytes of the eight-digit number
        // No size is passed, so the text already in a buffer is the only sign of its room. The new
        // number 10000002 is cut to the four characters of "1234", giving "1000" with the NUL
        // kept.
        ASSERT_EQ(issue(data, shortCard), 0);
        EXPECT_STREQ(shortCard, "1000");
        char first[] = "     ";  // room for five bytes and the NUL
        char second[] = "          ";
        ASSERT_EQ(readData(first, second, 1), 0);
        EXPECT_STREQ(first, "ABCD1");
        // The eight digits are shorter than the ten blanks, so this holds only if a NUL follows
        // them and no blanks are left.
        EXPECT_STREQ(second, "10000002");
        char number[] = "          ";
        ASSERT_EQ(getCardNo(number), 0);
        EXPECT_STREQ(number, "10000002");
        EXPECT_EQ(cancel(number, 1), 0);
        EXPECT_EQ(readData(first, second, 1), 7);
    }
    {
        // Works on the same desk as the block above, whose card has been written and cancelled by
        // now.
        kd::enc::Library lib("LockSDK");
        ASSERT_TRUE(lib.load()) << lib.loadError();
        using Make = short(KD_ENCODER_CALL*)(char*, char*, char*, char*, short);
        using ReadEx = short(KD_ENCODER_CALL*)(char*, char*, char*, char*, short*);
        const auto make = reinterpret_cast<Make>(lib.symbol("TP_MakeGuestCardEx"));
        const auto readEx = reinterpret_cast<ReadEx>(lib.symbol("TP_ReadGuestCardEx"));
        ASSERT_TRUE(make && readEx);
        char card[] = "          ";
        // The blanks around the room are dropped on the way: it reads back as "8208".
        char room[] = " 8208 ";
        char in[] = "2026-12-15 00:00:00";
        char out[] = "2026-12-17 12:00:00";
        ASSERT_EQ(make(card, room, in, out, 5), 1);
        char readCard[] = "          ", readRoom[] = "          ";
        char readIn[] = "                    ", readOut[] = "                    ";
        short flags = 0;
        ASSERT_EQ(readEx(readCard, readRoom, readIn, readOut, &flags), 1);
        // Compared with what the make call left in card rather than a fixed number, since the
        // writes before it decide which number comes next.
        EXPECT_STREQ(readCard, card);
        EXPECT_STREQ(readRoom, "8208");
        EXPECT_STREQ(readIn, in);
        EXPECT_STREQ(readOut, out);
        // The last argument of the make call comes back through the short pointer.
        EXPECT_EQ(flags, 5);
    }
}
