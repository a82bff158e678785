// The test tool's binding (NewICDll) at work on the simulated desk.

#include "tests/encoder/sim_desk.h"

#include <set>
#include <string>

using namespace kd::enc;
using kd::sim::Desk;
using kd::test::ran;
using kd::test::SimDesk;

// Drives the NewICDll binding against a simulated desk kept in a fresh folder for each test, so
// nothing carries over between tests. Setup goes either through the binding itself or straight
// into the desk state with change(), which can open the port and lay a card without a library
// call. Two kinds of failure stay apart: ran() fails the test when the call could not run at all,
// while a refusal by the library comes back as an outcome with succeeded false and a code.
TEST_F(SimDesk, NewIcReadDataTellsPortCardAndBlankCardApart)
{
    EXPECT_EQ(ran(newIc_->readData()).code, 1);   // port closed
    ASSERT_TRUE(ran(newIc_->openPort()).succeeded);
    EXPECT_EQ(ran(newIc_->readData()).code, 2);   // no card
    layBlank();
    const auto blank = ran(newIc_->readData());
    EXPECT_EQ(blank.code, 7);                     // a blank new card
    EXPECT_FALSE(blank.succeeded);
    EXPECT_EQ(blank.data, QByteArray());
    EXPECT_TRUE(ran(newIc_->closePort()).succeeded);
    EXPECT_EQ(ran(newIc_->beep()).code, 1);       // the port is closed again
}

TEST_F(SimDesk, NewIcIssuedDataReadsBackAndLongDataIsCutToTheBuffer)
{
    change([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
    });
    // 99 bytes is the longest text accepted: the next test shows 100 refused.
    const QByteArray text(99, 'x');
    const auto issued = ran(newIc_->issueData(text));
    ASSERT_TRUE(issued.succeeded) << issued.code;
    EXPECT_EQ(issued.cardNo.size(), 8);

    const auto r = ran(newIc_->readData());
    ASSERT_TRUE(r.succeeded) << r.code;
    EXPECT_EQ(r.data, text);
    EXPECT_EQ(r.cardNo, issued.cardNo);

    // Written into the desk directly, since issueData would not accept 300 bytes; only the first
    // 99 come back.
    change([](Desk& d) { d.card.data = std::string(300, 'y'); });
    EXPECT_EQ(ran(newIc_->readData()).data, QByteArray(99, 'y'));
}

TEST_F(SimDesk, NewIcRefusesDataWithoutRoomForItsEnd)
{
    change([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
    });
    const Desk before = desk();
    // Not wrapped in ran(), which would fail the test on the very error expected here.
    const auto r = newIc_->issueData(QByteArray(100, 'x'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kBadCall);
    // Comparing the whole desk shows that the refused call left card and port as they were.
    EXPECT_EQ(desk(), before);
}

TEST_F(SimDesk, NewIcCardNumbersRecordsAndCancel)
{
    change([](Desk& d) {
        d.portOpen = true;
        kd::sim::layBlankCard(d);
        kd::sim::writeGuestCard(d, "8208", "2024-05-01 00:00:00", "2024-05-02 12:00:00", 0);
    });
    const QByteArray number = ran(newIc_->cardNumber()).cardNo;
    EXPECT_EQ(number, QByteArray::fromStdString(desk().card.number));
    EXPECT_EQ(ran(newIc_->cardNumberForMhd()).cardNo, number);

    const auto records = ran(newIc_->readRecord());
    ASSERT_TRUE(records.succeeded) << records.code;
    EXPECT_EQ(records.first, "8208");
    EXPECT_EQ(records.second, "2024-05-01 00:00:00");
    EXPECT_EQ(records.third, "2024-05-02 12:00:00");
    EXPECT_EQ(records.cardNo, number);

    const auto cancelled = ran(newIc_->cancelCard());
    ASSERT_TRUE(cancelled.succeeded) << cancelled.code;
    EXPECT_EQ(cancelled.cardNo, number);
    // A cancelled card reads like a blank one, with code 7.
    EXPECT_EQ(ran(newIc_->readData()).code, 7);
}

TEST_F(SimDesk, NewIcDefaultLockHasEveryTypeCodeAndGaps)
{
    ASSERT_TRUE(ran(newIc_->openPort()).succeeded);
    const auto room = ran(newIc_->lockRoom());
    ASSERT_TRUE(room.succeeded) << room.code;
    EXPECT_EQ(room.text, "8208");

    std::set<int> found;
    std::set<QByteArray> types;
    for (int index = 0; index <= 211; ++index) {
        const auto record = ran(newIc_->lockRecord(index));
        // An index without a record is an unsuccessful outcome, not an error, so the scan goes on
        // past gaps such as 4 and 8.
        if (!record.succeeded)
            continue;
        found.insert(index);
        types.insert(record.text.left(record.text.indexOf('|')));
    }
    EXPECT_EQ(found, (std::set<int>{1, 2, 3, 5, 6, 7, 9, 10}));
    // Eight records give seven types, because two share one and the set keeps it once.
    EXPECT_EQ(types, (std::set<QByteArray>{"0", "3", "14", "5", "6", "99", "7"}));
}
