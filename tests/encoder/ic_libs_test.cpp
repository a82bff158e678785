// The simulated IC encoder libraries called the way the test tool and the
// reading module call them, through the real loader, for the functions the
// card modules' bindings do not cover.

#include "core/encoder/library.h"
#include "sim/desk/desk.h"
#include "tests/encoder/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using kd::sim::Desk;

namespace {

using IntNoArgs = int (*)();
using IntText = int (*)(char*, int);
using IntTwoTexts = int (*)(char*, char*, int);
using IntFourTexts = int (*)(char*, char*, char*, char*, int);
using IntRoom = int (*)(char*);
using IntRecord = int (*)(int, char*);

// A zero-filled 100-byte buffer with guard bytes behind it.
struct Buffer {
    std::array<char, 116> bytes{};
    Buffer() { std::memset(bytes.data() + 100, 0x5A, 16); }
    char* data() { return bytes.data(); }
    std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), 100)); }
    bool guardIntact() const
    {
        for (std::size_t i = 100; i < bytes.size(); ++i)
            if (bytes[i] != 0x5A)
                return false;
        return true;
    }
};

class NewIc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("ENCODER_LIB_DIR", KD_SIMLIB_DIR, 1);
        ASSERT_TRUE(lib().load()) << lib().loadError();
    }
    static kd::enc::Library& lib()
    {
        static kd::enc::Library l("NewICDll");
        return l;
    }
    template <typename Fn>
    static Fn fn(const char* name)
    {
        auto f = reinterpret_cast<Fn>(lib().symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    void SetUp() override { ::setenv("CARD_SIM_DIR", dir_.path().c_str(), 1); }

    static void change(const std::function<void(Desk&)>& f)
    {
        ASSERT_TRUE(kd::sim::update([&f](Desk& d) { f(d); return true; }));
    }

    int readData(Buffer& data, Buffer& card) { return fn<IntTwoTexts>("ReadData")(data.data(), card.data(), 1); }

    TempDir dir_;
};

} // namespace

TEST_F(NewIc, ReadDataResults)
{
    Buffer data, card;
    EXPECT_EQ(readData(data, card), 1);   // port closed
    ASSERT_EQ(fn<IntNoArgs>("OpenPort")(), 0);
    EXPECT_EQ(readData(data, card), 2);   // no card
    change(kd::sim::layBlankCard);
    EXPECT_EQ(readData(data, card), 7);   // blank new card
    EXPECT_EQ(data.text(), "");
    EXPECT_EQ(fn<IntNoArgs>("ClosePort")(), 0);
    EXPECT_EQ(fn<IntNoArgs>("BeepNow")(), 1);
}

TEST_F(NewIc, IssuedDataReadsBackAndLongDataStaysInTheBuffer)
{
    change([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
    });
    Buffer in, issued;
    const std::string text(99, 'x');
    std::memcpy(in.data(), text.data(), text.size());
    ASSERT_EQ(fn<IntTwoTexts>("IssueData")(in.data(), issued.data(), 1), 0);
    EXPECT_EQ(issued.text().size(), 8u);

    Buffer data, card;
    ASSERT_EQ(readData(data, card), 0);
    EXPECT_EQ(data.text(), text);
    EXPECT_EQ(card.text(), issued.text());

    change([](Desk& d) { d.card.data = std::string(300, 'y'); });
    Buffer longData, longCard;
    ASSERT_EQ(readData(longData, longCard), 0);
    EXPECT_EQ(longData.text(), std::string(99, 'y'));
    EXPECT_TRUE(longData.guardIntact());
}

TEST_F(NewIc, CancelAndCardNumbers)
{
    change([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
        kd::sim::writeGuestCard(d, "8208", "2024-05-01 00:00:00", "2024-05-02 12:00:00", 0);
    });
    Buffer a, b;
    ASSERT_EQ(fn<IntText>("GetCardNo")(a.data(), 1), 0);
    ASSERT_EQ(fn<IntText>("GetCardNoForMHD")(b.data(), 1), 0);
    EXPECT_EQ(a.text(), b.text());

    Buffer p, q, r, card;
    ASSERT_EQ(fn<IntFourTexts>("ReadRecord")(p.data(), q.data(), r.data(), card.data(), 1), 0);
    EXPECT_EQ(p.text(), "8208");
    EXPECT_EQ(q.text(), "2024-05-01 00:00:00");
    EXPECT_EQ(r.text(), "2024-05-02 12:00:00");
    EXPECT_EQ(card.text(), a.text());

    Buffer cancelled;
    ASSERT_EQ(fn<IntText>("CancelCard")(cancelled.data(), 1), 0);
    EXPECT_EQ(cancelled.text(), a.text());
    Buffer data, number;
    EXPECT_EQ(readData(data, number), 7);
}

TEST_F(NewIc, DefaultLockHasEveryTypeCodeAndGaps)
{
    ASSERT_EQ(fn<IntNoArgs>("OpenPort")(), 0);
    Buffer room;
    ASSERT_EQ(fn<IntRoom>("GetRoomFor70")(room.data()), 0);
    EXPECT_FALSE(room.text().empty());

    auto getRecord = fn<IntRecord>("GetOneRecordFor70");
    std::set<int> found;
    std::set<std::string> types;
    for (int index = 0; index <= 211; ++index) {
        Buffer record;
        if (getRecord(index, record.data()) != 0)
            continue;
        found.insert(index);
        types.insert(record.text().substr(0, record.text().find('|')));
    }
    EXPECT_EQ(found, (std::set<int>{1, 2, 3, 5, 6, 7, 9, 10}));
    EXPECT_EQ(types, (std::set<std::string>{"0", "3", "14", "5", "6", "99", "7"}));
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
    auto getCardNo = reinterpret_cast<short (*)(char*)>(lib.symbol("GetCardNo"));
    auto issue = reinterpret_cast<short (*)(char*, char*)>(lib.symbol("IssueData"));
    auto cancel = reinterpret_cast<short (*)(char*, short)>(lib.symbol("CanCelCard"));
    auto readData = reinterpret_cast<short (*)(char*, char*, short)>(lib.symbol("ReadData"));
    ASSERT_TRUE(openPort && beep && getCardNo && issue && cancel && readData);

    ASSERT_TRUE(kd::sim::update([](Desk& d) { kd::sim::layBlankCard(d); return true; }));
    ASSERT_EQ(openPort(), 0);
    EXPECT_EQ(beep(), 0);

    char data[] = "ABCD123456XYZ";
    char shortCard[] = "1234";         // room for four bytes of the eight-digit number
    ASSERT_EQ(issue(data, shortCard), 0);
    EXPECT_EQ(std::strlen(shortCard), 4u);

    char first[] = "     ";           // room for five bytes and the NUL
    char second[] = "          ";
    ASSERT_EQ(readData(first, second, 1), 0);
    EXPECT_STREQ(first, "ABCD1");

    char number[] = "          ";
    ASSERT_EQ(getCardNo(number), 0);
    EXPECT_STREQ(number, second);
    EXPECT_EQ(cancel(number, 1), 0);
    EXPECT_EQ(readData(first, second, 1), 7);
}
