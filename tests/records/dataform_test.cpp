/*
 * Drives a DataForm built from one of two form definitions through binding, inserting, setting by
 * value and setting by typed text, then compares what item() holds with what displayText() shows.
 * Rows count from 1 and exist only after insertRow(), so a set made before that is refused.
 * setItem and setItemText answer 1 when the value is taken and -1 when it is refused, and a
 * refusal has to leave the earlier contents in place. The two parameterized suites run one refused
 * or typed entry per case on a form of their own, so no case sees another's row.
 */
#include "core/records/dataform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kd::records;

namespace {

// The form's date-times compare equal to UTC ones with the same clock reading. QDateTime equality
// compares instants, so an expected value built in local time would fail on a machine outside UTC.
QDateTime wall(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

class IssuingForm : public ::testing::Test {
protected:
    DataForm form{dw_iclock_make_card_floor_guest1()};
};

// Binding keeps the address, which is why the pointer itself is compared; it neither connects, nor
// touches sqlCode, nor loads a row.
TEST_F(IssuingForm, BindsWithoutTouchingTheTransaction)
{
    kd::db::Transaction t;
    EXPECT_EQ(form.setTransaction(t), 1);
    EXPECT_EQ(form.transaction(), &t);
    EXPECT_FALSE(t.connected());
    EXPECT_EQ(t.sqlCode, 0);
    EXPECT_EQ(form.rowCount(), 0);
}

TEST_F(IssuingForm, FreshRowHasEveryFieldEmpty)
{
    EXPECT_EQ(form.insertRow(), 1);
    EXPECT_EQ(form.rowCount(), 1);
    for (auto c : form.definition().columns) {
        // An unset item is std::monostate and displays as an empty string. The streamed column
        // name tells which pass of the loop failed.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(form.item(1, c))) << c;
        EXPECT_TRUE(form.displayText(1, c).isEmpty()) << c;
    }
    EXPECT_EQ(form.insertRow(), 2);
}

TEST_F(IssuingForm, NoRowBeforeInsert)
{
    EXPECT_EQ(form.setItem(1, "roomno", QByteArray("101")), -1);
}

TEST_F(IssuingForm, DateAndTimeFieldsShowTheirFormats)
{
    form.insertRow();
    const QDateTime noon = wall(2024, 3, 15, 12, 0, 0);
    ASSERT_EQ(form.setItem(1, "leave_date", noon), 1);
    // This QDateTime has no time spec and so is local time; the item must keep its clock reading,
    // 12:00:59, instead of converting it to UTC.
    ASSERT_EQ(form.setItem(1, "leave_time", QDateTime(QDate(2024, 3, 15), QTime(12, 0, 59))), 1);
    ASSERT_EQ(form.setItem(1, "the_date", noon), 1);
    EXPECT_EQ(form.displayText(1, "leave_date"), QStringLiteral("2024-03-15"));
    EXPECT_EQ(form.displayText(1, "leave_time"), QStringLiteral("12:00"));  // seconds held, not shown
    EXPECT_EQ(form.item(1, "leave_time"), ItemValue(wall(2024, 3, 15, 12, 0, 59)));
    EXPECT_EQ(form.displayText(1, "the_date"), QStringLiteral("2024-03-15 12:00:00"));
}

// A QTime or QDate replaces just its half of a date-time item. On an empty item a time gets the
// date 1900-01-01 and a date gets midnight, so 12:00 followed by 2024-12-31 ends as 2024-12-31
// 12:00.
TEST_F(IssuingForm, DateAndTimeSetTheirOwnPart)
{
    form.insertRow();
    ASSERT_EQ(form.setItem(1, "leave_time", QTime(12, 0)), 1);
    EXPECT_EQ(form.item(1, "leave_time"), ItemValue(wall(1900, 1, 1, 12, 0, 0)));
    ASSERT_EQ(form.setItem(1, "leave_time", QDate(2024, 12, 31)), 1);
    EXPECT_EQ(form.item(1, "leave_time"), ItemValue(wall(2024, 12, 31, 12, 0, 0)));

    ASSERT_EQ(form.setItem(1, "leave_date", QDate(2024, 3, 15)), 1);
    EXPECT_EQ(form.item(1, "leave_date"), ItemValue(wall(2024, 3, 15, 0, 0, 0)));

    // A null date empties the item, so an unreadable order date shows nothing.
    ASSERT_EQ(form.setItem(1, "leave_date", QDate()), 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(form.item(1, "leave_date")));
}

TEST_F(IssuingForm, NumbersAndTexts)
{
    form.insertRow();
    // The smallest 32-bit value, written as a subtraction because 2147483648 on its own does not
    // fit an int before the minus is applied.
    ASSERT_EQ(form.setItem(1, "days", std::int32_t{-2147483647 - 1}), 1);
    EXPECT_EQ(form.displayText(1, "days"), QStringLiteral("-2147483648"));
    // Longer than the column's 10 bytes: kept whole.
    const QByteArray longRoom("12345678901234");
    ASSERT_EQ(form.setItem(1, "roomno", longRoom), 1);
    EXPECT_EQ(form.item(1, "roomno"), ItemValue(longRoom));
    ASSERT_EQ(form.setItem(1, "the_class", QByteArray("\xbf\xcd\xc8\xcb\xbf\xa8")), 1);
    EXPECT_EQ(form.displayText(1, "the_class"), QString::fromUtf8("客人卡"));
    // An empty text is a value, not an empty item.
    ASSERT_EQ(form.setItem(1, "use_man", QByteArray()), 1);
    EXPECT_TRUE(std::holds_alternative<QByteArray>(form.item(1, "use_man")));
}

// One call that setItem must refuse; row 1 is the only row of the form it is made on.
struct BadSet {
    const char* what;
    std::int32_t row;
    const char* column;
    Value value;
    bool onCheckForm = false;
};

class RefusedSetItem : public ::testing::TestWithParam<BadSet> {};

TEST_P(RefusedSetItem, ReturnsMinusOneAndChangesNothing)
{
    const BadSet& c = GetParam();
    DataForm form(c.onCheckForm ? dw_iclock_card_check() : dw_iclock_make_card_floor_guest1());
    // The row and its room number are set before the handler is installed, so these two changes
    // are not counted and any count above zero comes from the refused call.
    form.insertRow();
    form.setItem(1, "roomno", QByteArray("101"));
    int changes = 0;
    form.setChangeHandler([&](const Change&) { ++changes; });

    EXPECT_EQ(form.setItem(c.row, c.column, c.value), -1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(form.item(1, "roomno"), ItemValue(QByteArray("101")));
    // The check form has no days column, and item() answers monostate for that too, so the same
    // line serves both forms.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(form.item(1, "days")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(form.item(1, "leave_date")));
}

// Values are not converted between kinds: the text "3" is refused for days just as the number 101
// is for roomno. Column names match by exact case, and rows 0, 2 and -1 lie outside the single
// row.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusedSetItem,
    ::testing::Values(BadSet{"text_into_long", 1, "days", QByteArray("3")},
                      BadSet{"long_into_text", 1, "roomno", std::int32_t{101}},
                      BadSet{"date_into_text", 1, "roomno", QDate(2024, 3, 15)},
                      BadSet{"text_into_datetime", 1, "leave_date", QByteArray("2024-03-15")},
                      BadSet{"long_into_datetime", 1, "leave_date", std::int32_t{20240315}},
                      BadSet{"unknown_column", 1, "nosuch", QByteArray("x")},
                      BadSet{"wrong_case", 1, "RoomNo", QByteArray("x")},
                      BadSet{"column_not_in_form", 1, "days", std::int32_t{3}, true},
                      BadSet{"row_zero", 0, "roomno", QByteArray("x")},
                      BadSet{"row_past_end", 2, "roomno", QByteArray("x")},
                      BadSet{"negative_row", -1, "roomno", QByteArray("x")}),
    [](const auto& p) { return std::string(p.param.what); });

// An insert is reported with its row and an empty column name, a set with both; typed text reports
// like a direct set.
TEST_F(IssuingForm, ChangeHandlerSeesInsertsAndSets)
{
    std::vector<std::pair<std::int32_t, std::string>> seen;
    form.setChangeHandler([&](const Change& c) { seen.emplace_back(c.row, std::string(c.column)); });
    form.insertRow();
    form.setItem(1, "days", std::int32_t{3});
    form.setItemText(1, "roomno", QStringLiteral("0101"));
    EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::string>>{
                        {1, ""}, {1, "days"}, {1, "roomno"}}));
}

struct TypedText {
    const char* column;
    const char* typed;
    int result;
    const char* shown;  // display text afterwards
};

class TypedIntoForm : public ::testing::TestWithParam<TypedText> {};

TEST_P(TypedIntoForm, ParsesInTheDisplayFormat)
{
    const TypedText& c = GetParam();
    DataForm form(dw_iclock_make_card_floor_guest1());
    form.insertRow();
    // Seeded so that a refused entry has an earlier value to fall back to. the_date and use_man
    // stay empty, so a refusal there shows an empty text.
    form.setItem(1, "leave_date", QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    form.setItem(1, "leave_time", QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    form.setItem(1, "days", std::int32_t{1});
    EXPECT_EQ(form.setItemText(1, c.column, QString::fromUtf8(c.typed)), c.result);
    EXPECT_EQ(form.displayText(1, c.column), QString::fromUtf8(c.shown));
}

// Typed text must be a real value in the field's format: 2024-02-30 is no date, and 2147483648 is
// one above the largest 32-bit number. Seconds are accepted for a time but not shown, blanks
// around a number are dropped, and an empty entry blanks days.
INSTANTIATE_TEST_SUITE_P(
    Records, TypedIntoForm,
    ::testing::Values(TypedText{"leave_date", "2024-12-31", 1, "2024-12-31"},
                      TypedText{"leave_date", "2024-02-30", -1, "2024-03-15"},
                      TypedText{"leave_date", "15/03/2024", -1, "2024-03-15"},
                      TypedText{"leave_time", "23:59", 1, "23:59"},
                      TypedText{"leave_time", "08:05:30", 1, "08:05"},
                      TypedText{"leave_time", "25:00", -1, "12:00"},
                      TypedText{"days", " 7 ", 1, "7"},
                      TypedText{"days", "2147483648", -1, "1"},
                      TypedText{"days", "3x", -1, "1"},
                      TypedText{"days", "", 1, ""},
                      TypedText{"the_date", "2024-03-15 23:59:58", 1, "2024-03-15 23:59:58"},
                      TypedText{"the_date", "2024-03-15", -1, ""},
                      TypedText{"use_man", "张三", 1, "张三"}),
    [](const auto& p) { return std::string(p.param.column) + "_" + std::to_string(p.index); });

TEST(CheckForm, TimeFieldShowsHoursAndMinutes)
{
    DataForm form(dw_iclock_card_check());
    EXPECT_EQ(form.insertRow(), 1);
    ASSERT_EQ(form.setItem(1, "from_time", QTime(7, 5, 9)), 1);
    EXPECT_EQ(form.displayText(1, "from_time"), QStringLiteral("07:05"));
    EXPECT_EQ(form.setItem(1, "area", QByteArray("x")), -1);
}

} // namespace
