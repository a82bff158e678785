#include "core/pms/doorcard.h"
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <string>

namespace {

using kd::pms::decodeDoorCard;
using kd::pms::DoorCardOrder;
using kd::text::utf8ToGbk;

struct DecodeCase {
    std::string name;
    QByteArray answer;  // GBK
    DoorCardOrder expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DoorCardDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DoorCardDecode, CutsFieldsByBytePosition)
{
    const DoorCardOrder got = decodeDoorCard(GetParam().answer);
    const DoorCardOrder& want = GetParam().expected;
    EXPECT_EQ(got.nights, want.nights);
    EXPECT_EQ(got.doorCode, want.doorCode);
    EXPECT_EQ(got.room, want.room);
    EXPECT_EQ(got.timeField, want.timeField);
    EXPECT_EQ(got.leaveDate, want.leaveDate);
    EXPECT_EQ(got.leaveTime, want.leaveTime);
    EXPECT_EQ(got.leaveOn, want.leaveOn);
    EXPECT_EQ(got.leaveAt, want.leaveAt);
}

const QDate kMarch15(2024, 3, 15);
const QTime kNoon(12, 0);

// A full 49-byte order: nights, 12 free bytes, check-out, door code, room field.
const QByteArray fullOrder = "    2" "ABCDEFGHIJKL" "202403151200" "0012030001  " "  A1234 ";
// The same positions with Chinese in bytes 6-17 (each character two bytes).
const QByteArray chineseOrder = utf8ToGbk("    3张三丰      ") + "202512312359" "0012030001  " "  B0808 ";

INSTANTIATE_TEST_SUITE_P(
    Answers, DoorCardDecode,
    ::testing::Values(
        DecodeCase{"empty", "", {"", "", "", 0, "--", ":", {}, {}}},
        DecodeCase{"thirtyBytes",
                   "   14" "............" "202403151200" "X",
                   {"X", "202403151200X", "", 14, "2024-03-15", "12:00", kMarch15, kNoon}},
        DecodeCase{"thirtyBlanks",
                   QByteArray(30, ' '),
                   {" ", QByteArray(13, ' '), "", 0, "    -  -  ", "  :  ", {}, {}}},
        // Bytes 42-49 are two blanks, A1234 and a blank: blanks go, then bytes 2-5.
        DecodeCase{"roomAfterBlockLetter",
                   fullOrder,
                   {"0012030001   ", "2024031512000012030001    A12", "1234", 2, "2024-03-15", "12:00", kMarch15, kNoon}},
        DecodeCase{"chineseBeforeFields",
                   chineseOrder,
                   {"0012030001   ", "2025123123590012030001    B08", "0808", 3, "2025-12-31", "23:59", QDate(2025, 12, 31), QTime(23, 59)}},
        // Only byte 32 counts as a blank: a tab stays and shifts the room.
        DecodeCase{"tabIsNotABlank",
                   QByteArray("    1" "............" "202403151200" "0012030001  ") + "\tA1234  ",
                   {"0012030001  \t", "2024031512000012030001  \tA123", "A123", 1, "2024-03-15", "12:00", kMarch15, kNoon}},
        // A door code keeps its inner and trailing blanks; a short room field is cut short.
        DecodeCase{"shortRoomField",
                   QByteArray("    1" "............" "202403151200" "00 1203 0001" "7") + "89",
                   {"00 1203 00017", "20240315120000 1203 0001789", "89", 1, "2024-03-15", "12:00", kMarch15, kNoon}}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return p.param.name; });

TEST(DoorCardDecode, LeaveDateAndTimeReadAsFifteenMarchNoon)
{
    const DoorCardOrder order = decodeDoorCard(fullOrder);
    EXPECT_EQ(order.leaveOn, kMarch15);
    EXPECT_EQ(order.leaveAt, kNoon);
    EXPECT_EQ(order.checkOut(), QDateTime(kMarch15, kNoon));
}

struct NightsCase {
    QByteArray field;  // bytes 1-5
    std::int32_t nights;
};

class DoorCardNights : public ::testing::TestWithParam<NightsCase> {};

// Fractions are made whole by rounding, halves away from zero.
TEST_P(DoorCardNights, WholeNumberOfTheFirstFiveBytes)
{
    const QByteArray answer = GetParam().field + "............" "202403151200";
    EXPECT_EQ(decodeDoorCard(answer).nights, GetParam().nights) << GetParam().field.constData();
}

INSTANTIATE_TEST_SUITE_P(Fields, DoorCardNights,
                         ::testing::Values(NightsCase{"  2.5", 3}, NightsCase{"2.49 ", 2}, NightsCase{" 0.5 ", 1},
                                           NightsCase{" -1.5", -2}, NightsCase{"    7", 7}, NightsCase{"7    ", 7},
                                           NightsCase{"     ", 0}, NightsCase{"abc  ", 0}, NightsCase{"1 2  ", 0},
                                           NightsCase{"12345", 12345}));

TEST(DoorCardDecode, ChineseInTheNightsFieldGivesNoNights)
{
    // "两" fills bytes 1-2; the field is not a number.
    const QByteArray answer = utf8ToGbk("两晚 ") + "............" "202403151200";
    EXPECT_EQ(decodeDoorCard(answer).nights, 0);
    EXPECT_EQ(decodeDoorCard(answer).leaveDate, "2024-03-15");
}

} // namespace
