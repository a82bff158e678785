// The forms of a check-out a lock library may read back, and what counts as
// the same time. (What the clerk sees for each verdict is in the command
// tests.)
#include "lock/card_check.h"

#include <gtest/gtest.h>

using kd::lock::CardCheck;
using kd::lock::compareCards;
using kd::lock::readCardTime;

namespace {

struct TimeCase {
    const char* text;
    const char* expected;  // "yyyy-MM-dd HH:mm:ss", or nullptr: not a card time
    bool withSeconds;
};

TEST(CardTime, ReadsTheUsualFormsAndNothingElse)
{
    const TimeCase cases[] = {
        {"2024-03-15 12:00:00", "2024-03-15 12:00:00", true},
        {"  2024-03-15   12:05  ", "2024-03-15 12:05:00", false},
        {"2024/3/5 9:05", "2024-03-05 09:05:00", false},
        {"2024.03.15T12:00:30", "2024-03-15 12:00:30", true},
        {"202403151200", "2024-03-15 12:00:00", false},
        {"20240315120007", "2024-03-15 12:00:07", true},
        {"2024-02-30 12:00:00", nullptr, false},  // no such day
        {"2024-03-15 24:00:00", nullptr, false},
        {"2024-03-15", nullptr, false},           // a date alone says nothing of the hour
        {"15-03-2024 12:00", nullptr, false},
        {"", nullptr, false},
        {"\xb6\xfe\xc1\xe3", nullptr, false},     // GBK text
    };
    for (const TimeCase& c : cases) {
        const auto t = readCardTime(QByteArray(c.text));
        if (!c.expected) {
            EXPECT_FALSE(t) << c.text;
            continue;
        }
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(c.expected)) << c.text;
        EXPECT_EQ(t->withSeconds, c.withSeconds) << c.text;
    }
}

TEST(CardCompare, ATimeWithoutSecondsIsComparedToTheMinute)
{
    const QDateTime checkOut(QDate(2024, 3, 15), QTime(12, 0));
    const kd::lock::CardMeant written{"8201", checkOut};
    EXPECT_EQ(compareCards(written, {"8201", "", "2024-03-15 12:00"}).verdict, CardCheck::Verdict::Match);
    EXPECT_EQ(compareCards(written, {"8201", "", "2024-03-15 12:00:01"}).verdict, CardCheck::Verdict::Differs);
    // Blanks inside a door code are part of it.
    EXPECT_EQ(compareCards(written, {"82 01", "", "2024-03-15 12:00"}).verdict, CardCheck::Verdict::Differs);
    // A GBK door code is compared as bytes and shown as text.
    const CardCheck gbk = compareCards({"\xb6\xfe\xc2\xa5", checkOut}, {"\xb6\xfe\xc2\xa6", "", "2024-03-15 12:00:00"});
    EXPECT_EQ(gbk.verdict, CardCheck::Verdict::Differs);
    EXPECT_EQ(gbk.detail, QStringLiteral("门号 二娄 ≠ 二楼"));
}

} // namespace
