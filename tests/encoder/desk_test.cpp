/*
 * Checks the rules of the simulated desk on values in memory: which times and door codes it
 * accepts or rewrites, how its state survives being turned into text and back, and when one-shot
 * settings are used up. The time and door rules run from tables. The other desk tests build a
 * Desk, pass it through the functions and compare the outcome. No test here reads or updates the
 * stored desk, so none depends on another or on the environment.
 */
#include "sim/desk/desk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace kd::sim;

struct TimeCase {
    const char* text;
    bool valid;
};
// The quotes make blanks at either end visible in a failure message.
void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class CardTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CardTime, AcceptsOnlyRealDateAndTimeInTheFixedForm)
{
    EXPECT_EQ(isCardTime(GetParam().text), GetParam().valid) << GetParam().text;
}

// 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one.
// "2024-5-01 12:00:00 " is 19 characters long like a valid time, so a check of the length alone
// would let it through.
INSTANTIATE_TEST_SUITE_P(Cases, CardTime, ::testing::Values(
    TimeCase{"2024-05-01 00:00:00", true},
    TimeCase{"2024-02-29 23:59:59", true},
    TimeCase{"2023-02-29 12:00:00", false},   // not a leap year
    TimeCase{"1900-02-29 12:00:00", false},
    TimeCase{"2000-02-29 12:00:00", true},
    TimeCase{"2024-04-31 12:00:00", false},
    TimeCase{"2024-13-01 12:00:00", false},
    TimeCase{"2024-05-01 24:00:00", false},
    TimeCase{"2024-05-01 12:60:00", false},
    TimeCase{"2024-05-01 12:00", false},       // no seconds
    TimeCase{"2024-05-01T12:00:00", false},
    TimeCase{" 2024-05-01 12:00:00", false},
    TimeCase{"2024-5-01 12:00:00 ", false},
    TimeCase{"", false}));

struct DoorCase {
    const char* code;
    const char* number;
};
void PrintTo(const DoorCase& c, std::ostream* os)
{
    *os << '"' << c.code << '"';
}

class DoorNumber : public ::testing::TestWithParam<DoorCase> {};

// Other characters are dropped before counting: "0102 0304" becomes 01020304 and keeps 010203,
// "A-12" becomes 12 and is padded to 000012. Without digits the result is six zeros, not an empty
// text.
TEST_P(DoorNumber, IsTheFirstSixDigitsPaddedInFront)
{
    EXPECT_EQ(doorNumber(GetParam().code), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoorNumber, ::testing::Values(
    DoorCase{"0102030405060", "010203"},
    DoorCase{"0102 0304", "010203"},
    DoorCase{"8208", "008208"},
    DoorCase{"A-12", "000012"},
    DoorCase{"no digits", "000000"}));

TEST(GuestCardData, CarriesTheDoorNumberInBytesFiveToTen)
{
    const auto data = guestCardData("1208 ", "2024-05-01 00:00:00", "2024-05-03 12:30:00");
    // substr() counts from zero, so offset 4 is the fifth byte.
    EXPECT_EQ(data.substr(4, 6), "001208");
    // The R field keeps the door code as given, trailing blank included. Times lose the century,
    // the separators and the seconds: 2024-05-03 12:30:00 becomes 2405031230.
    EXPECT_EQ(data, "KD01001208|R1208 |D2405010000|O2405031230|L0");
}

TEST(DeskFile, RoundTripsAwkwardValues)
{
    Desk d = defaultDesk();
    d.portOpen = true;
    d.card.state = CardState::Written;
    d.card.number = "10000042";
    d.card.door = " 0102 0304 ";                    // blanks at both ends survive
    d.card.inTime = "2024-05-01 00:00:00";
    d.card.outTime = "2024-05-02 12:00:00";
    d.card.flags = -32768;
    d.card.data = "line1\nline2\r\\end=x\xB7\xBF";  // breaks, backslash, '=', GBK bytes
    d.lockRoom = "";
    // The record texts contain the characters '|' and '=', and one is empty; the next line has a
    // script key with a dot in it and a result beyond 16 bits.
    d.records = {{1, "3|a=b|c"}, {210, ""}};
    d.scripts = {{"Icdll.ReadData", {7, true}}, {"TP_Configuration", {-70000, false}}};
    d.nextCardNumber = 12345678;
    d.corruptDoor = "0102 \\9999";
    d.corruptOut = "2024-04-30 11:00:00";

    EXPECT_EQ(parse(serialize(d)), d);
    // Each value on one line: the file keeps its line structure.
    const auto text = serialize(d);
    // In the file a line break is a backslash and a letter, and a backslash is doubled, while '='
    // stays as it is. The search ends before the GBK bytes.
    EXPECT_NE(text.find("card.data=line1\\nline2\\r\\\\end=x"), std::string::npos);
}

TEST(DeskFile, IgnoresWhatItDoesNotKnow)
{
    // Only the port and card lines take effect. The port line also shows that a carriage return
    // before the line break does no harm.
    const Desk d = parse("garbage line\n"
                         "port=open\r\n"
                         "  # comment\n"
                         "colour=blue\n"
                         "next_card_number=not a number\n"
                         "script.Beep=abc\n"
                         "script.Beep2=5 sometimes\n"
                         "lock.record.x=1|2|3\n"
                         "card=blank\n"
                         "card.door=should go\n"
                         "corrupt.door=   \n"
                         "corrupt.out=2024-02-30 11:00:00\n");
    // The only record line is dropped because its key x is no number, and no default records take
    // its place. Everything else, the door of the blank card included, has to equal the default.
    Desk expected = defaultDesk();
    expected.portOpen = true;
    expected.records.clear();
    expected.card.state = CardState::Blank;
    EXPECT_EQ(d, expected);
}

TEST(CorruptWrite, OnlyTheEncodersWriteUsesItUp)
{
    Desk d;
    layBlankCard(d);
    // Armed from here on: the next encoder write puts this door on the card instead of the one
    // asked for.
    d.corruptDoor = "9999";
    // As cardsim write lays a card: written as given, still armed.
    ASSERT_EQ(writeGuestCard(d, "8208", "2024-05-01 00:00:00", "2024-05-03 12:00:00", 0), WriteProblem::None);
    EXPECT_EQ(d.card.door, "8208");
    ASSERT_EQ(makeGuestCard(d, "8208", "2024-05-01 00:00:00", "2024-05-03 12:00:00", 0), WriteProblem::None);
    EXPECT_EQ(d.card.door, "9999");
    EXPECT_EQ(d.corruptDoor, "");
}

// The "once" script for Icdll answers first with 7 and is gone; after that the unqualified one
// answers 5 for either library. A function without a script gives nullopt, which differs from a
// scripted 0.
TEST(Scripts, QualifiedWinsAndOnceIsUsedUp)
{
    Desk d;
    d.scripts = {{"ReadData", {5, false}}, {"Icdll.ReadData", {7, true}}};

    EXPECT_EQ(takeScript(d, "Icdll", "ReadData"), 7);
    EXPECT_EQ(takeScript(d, "Icdll", "ReadData"), 5);
    EXPECT_EQ(takeScript(d, "NewICDll", "ReadData"), 5);   // "always" stays
    EXPECT_EQ(takeScript(d, "Icdll", "OpenPort"), std::nullopt);
}

TEST(PutText, StaysInsideTheBufferAndTerminates)
{
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    putText(buffer, 4, "abcdef");
    // The explicit length compares all six bytes, past the NUL: capacity 4 means three characters
    // and the NUL, and the last two bytes stay untouched.
    EXPECT_EQ(std::string(buffer, 6), std::string("abc\0xx", 6));
    // Capacity 1 has room for the NUL only.
    putText(buffer, 1, "abcdef");
    EXPECT_EQ(buffer[0], '\0');
}
