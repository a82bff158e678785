// The simulated IC encoder libraries called directly, for what the bindings
// cannot show: that NewICDll never writes past its callers' 100 bytes, and
// the Icdll functions no binding declares.

#include "core/encoder/library.h"
#include "sim/desk/desk.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

using kd::sim::Desk;

namespace {

// A zero-filled 100-byte buffer with guard bytes behind it.
struct Buffer {
    // 100 bytes for the library and 16 guard bytes.
    std::array<char, 116> bytes{};
    // The guard differs from the zero fill, so even a single NUL written too far shows up.
    Buffer() { std::memset(bytes.data() + 100, 0x5A, 16); }
    char* data() { return bytes.data(); }
    // Bounded at 100, so a text without a NUL does not run on into the guard.
    std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), 100)); }
    bool guardIntact() const
    {
        for (std::size_t i = 100; i < bytes.size(); ++i)
            if (bytes[i] != 0x5A)
                return false;
        return true;
    }
};

} // namespace

TEST(NewIcdll, LongDataStaysInTheBuffer)
{
    TempDir dir;
    ::setenv("CARD_SIM_DIR", dir.path().c_str(), 1);
    ::setenv("ENCODER_LIB_DIR", KD_SIMLIB_DIR, 1);
    // Both variables are set by now: the folder to load from is taken from the environment.
    kd::enc::Library lib("NewICDll");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    // symbol() gives an untyped address, so nothing checks this signature; it has to match the
    // exported function. NewICDll uses int where Icdll uses short.
    auto readData = reinterpret_cast<int (*)(char*, char*, int)>(lib.symbol("ReadData"));
    ASSERT_TRUE(readData);

    // The 300 characters are put on the desk directly, as no text that long would fit a caller's
    // 100-byte buffer.
    ASSERT_TRUE(kd::sim::update([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
        d.card.state = kd::sim::CardState::Written;
        d.card.data = std::string(300, 'y');
        return true;
    }));
    Buffer data, card;
    ASSERT_EQ(readData(data.data(), card.data(), 1), 0);
    // 99 characters and the NUL make up the 100 bytes.
    EXPECT_EQ(data.text(), std::string(99, 'y'));
    EXPECT_TRUE(data.guardIntact());
    EXPECT_TRUE(card.guardIntact());
}

TEST(Icdll, UndeclaredFunctionsKeepToTheCallersTexts)
{
    TempDir dir;
    ::setenv("CARD_SIM_DIR", dir.path().c_str(), 1);
    ::setenv("ENCODER_LIB_DIR", KD_SIMLIB_DIR, 1);
    kd::enc::Library lib("Icdll");
    ASSERT_TRUE(lib.load()) << lib.loadError();
    auto openPort = reinterpret_cast<short (*)()>(lib.symbol("OpenPort"));
    auto beep = reinterpret_cast<short (*)()>(lib.symbol("Beep"));
    // None of these functions is told a capacity. The length of the text already in the buffer is
    // the room they have, which is why the buffers below are filled with blanks.
    auto getCardNo = reinterpret_cast<short (*)(char*)>(lib.symbol("GetCardNo"));
    auto issue = reinterpret_cast<short (*)(char*, char*)>(lib.symbol("IssueData"));
    auto cancel = reinterpret_cast<short (*)(char*, short)>(lib.symbol("CanCelCard"));
    auto readData = reinterpret_cast<short (*)(char*, char*, short)>(lib.symbol("ReadData"));
    // Checked together before the first call, since calling through a null pointer would crash the
    // test program.
    ASSERT_TRUE(openPort && beep && getCardNo && issue && cancel && readData);

    ASSERT_TRUE(kd::sim::update([](Desk& d) { kd::sim::layBlankCard(d); return true; }));
    ASSERT_EQ(openPort(), 0);
    EXPECT_EQ(beep(), 0);

    char data[] = "ABCD123456XYZ";
    // The number is cut to the four bytes, and the NUL behind them has to survive.
    char shortCard[] = "1234";         // room for four bytes of the eight-digit number
    ASSERT_EQ(issue(data, shortCard), 0);
    EXPECT_EQ(std::strlen(shortCard), 4u);

    char first[] = "     ";           // room for five bytes and the NUL
    char second[] = "          ";
    ASSERT_EQ(readData(first, second, 1), 0);
    // The first five characters of the data issued above.
    EXPECT_STREQ(first, "ABCD1");

    char number[] = "          ";
    ASSERT_EQ(getCardNo(number), 0);
    // Both ways of reading the card have to give the same number; second was filled by ReadData.
    EXPECT_STREQ(number, second);
    EXPECT_EQ(cancel(number, 1), 0);
    // Once the card is cancelled, the same read that returned 0 before reports a nonzero code.
    EXPECT_EQ(readData(first, second, 1), 7);
}
