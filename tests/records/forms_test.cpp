/*
 * Pins down the two form definitions: which columns they select and in what order, how their rows
 * are laid out, their fonts and formats, and how they are found by name. The describe() helpers
 * flatten items into short strings, so a whole arrangement is compared in one assertion and a
 * mismatch prints readably. Lookups are compared by address, so each definition has to be one
 * lasting object that its accessor returns on every call.
 */
#include "core/records/forms.h"
#include "core/records/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kd::records;
using Kind = FormItem::Kind;

namespace {

// Copies the views into strings so the list can be compared with, and printed beside, a plain
// vector of strings.
std::vector<std::string> names(const std::vector<std::string_view>& v)
{
    return {v.begin(), v.end()};
}

// One row as "label|column:format|[button]|unit" so an arrangement reads at a glance.
std::string describe(const std::vector<FormItem>& items)
{
    std::string out;
    for (const FormItem& i : items) {
        if (!out.empty())
            out += '|';
        switch (i.kind) {
        case Kind::Label:
            out += i.text.toStdString();
            break;
        case Kind::Field:
            out += std::string(i.column);
            // Only Date and Time leave a mark; a field with another format appears as its bare
            // column name.
            out += i.format == Format::Date ? ":date" : i.format == Format::Time ? ":time" : "";
            break;
        case Kind::Button:
            out += '[' + i.text.toStdString() + ']';
            break;
        case Kind::Unit:
            out += "unit " + i.text.toStdString();
            break;
        }
    }
    return out;
}

// One string per row, top to bottom. Full width and the right edge are not part of the text, so
// the tests check them separately.
std::vector<std::string> describe(const FormDefinition& d)
{
    std::vector<std::string> rows;
    for (const FormRow& r : d.rows)
        rows.push_back(describe(r.items));
    return rows;
}

// Vector equality fixes the order as well as the names: from_time comes before from_date here,
// while the check form has them the other way round.
TEST(Forms, IssuingFormSelectsEighteenColumnsInOrder)
{
    const auto& d = dw_iclock_make_card_floor_guest1();
    EXPECT_EQ(d.name, QStringLiteral("dw_iclock_make_card_floor_guest1"));
    EXPECT_EQ(d.table, "iclock_make");
    EXPECT_EQ(names(d.columns),
              (std::vector<std::string>{"id", "the_class", "use_man", "memo", "the_date", "the_time",
                                        "from_time", "from_date", "use_flag", "the_man", "floor",
                                        "building", "leave_date", "roomno", "leave_time", "days",
                                        "area", "floor1"}));
    EXPECT_EQ(names(d.keyColumns), (std::vector<std::string>{"id", "the_date", "the_time"}));
}

// These are the table's 30 columns without days and area, and floor4 comes after floor9 rather
// than after floor3.
TEST(Forms, CheckFormSelectsTwentyEightColumnsInOrder)
{
    const auto& d = dw_iclock_card_check();
    EXPECT_EQ(d.name, QStringLiteral("dw_iclock_card_check"));
    EXPECT_EQ(names(d.columns),
              (std::vector<std::string>{"id", "the_class", "use_man", "use_flag", "leave_date",
                                        "leave_time", "from_date", "from_time", "memo", "the_date",
                                        "the_time", "the_man", "roomno", "floor", "building", "floor1",
                                        "floor2", "floor3", "floor5", "floor6", "floor7", "floor8",
                                        "floor9", "floor4", "from_time1", "leave_time1", "from_time2",
                                        "leave_time2"}));
    EXPECT_EQ(names(d.keyColumns), (std::vector<std::string>{"id", "the_date", "the_time"}));
}

// Two links are checked: a selected column must exist in the record layout, and a field placed in
// a row must be among its own form's selected columns. A field naming a column that only the other
// form selects would fail the second.
TEST(Forms, EveryColumnAndFieldBelongsToTheRecordLayout)
{
    for (const FormDefinition* d : {&dw_iclock_make_card_floor_guest1(), &dw_iclock_card_check()}) {
        for (auto c : d->columns)
            EXPECT_NE(findColumn(c), nullptr) << c;
        for (const FormRow& r : d->rows) {
            for (const FormItem& i : r.items) {
                if (i.kind == Kind::Field) {
                    EXPECT_TRUE(d->hasColumn(i.column)) << i.column;
                }
            }
        }
    }
}

// The number of rows is fixed too, since the whole list is compared. The leave date and time share
// one label and differ in format, and the first row is area alone across the full width.
TEST(Forms, IssuingFormRowsTopToBottom)
{
    const auto& d = dw_iclock_make_card_floor_guest1();
    EXPECT_EQ(describe(d), (std::vector<std::string>{
                               "area",
                               "制卡类型:|the_class",
                               "房间号:|roomno|[选房]",
                               "入住天数:|days|unit 天",
                               "退房时间:|leave_date:date|leave_time:time",
                               "客人姓名|use_man",
                           }));
    EXPECT_TRUE(d.rows.front().fullWidth);
    // floor1 at the right edge, with no label of its own.
    EXPECT_EQ(describe(d.rightEdge), "floor1");
}

TEST(Forms, CheckFormRowsTopToBottom)
{
    const auto& d = dw_iclock_card_check();
    EXPECT_EQ(describe(d), (std::vector<std::string>{
                               "房号|roomno|客人姓名|use_man",
                               "入住日期|from_date:date|时间|from_time:time",
                               "离店日期|leave_date:date|时间|leave_time:time",
                           }));
    EXPECT_TRUE(d.rightEdge.empty());
}

// The choice is held as GBK bytes, not as a QString, so it is compared byte for byte. Exact list
// equality also rules out a second choice.
TEST(Forms, CardTypeIsADropDownOfTheGuestCardOnly)
{
    const FormItem* f = dw_iclock_make_card_floor_guest1().field("the_class");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->edit, EditStyle::DropDownList);
    // "客人卡" in GBK
    EXPECT_EQ(f->choices, QList<QByteArray>{QByteArray("\xbf\xcd\xc8\xcb\xbf\xa8")});
}

// Labels, fields and buttons each follow their own font rule. A unit text matches none of the
// branches and is passed over.
TEST(Forms, IssuingFormFonts)
{
    const auto& d = dw_iclock_make_card_floor_guest1();
    for (const FormRow& r : d.rows) {
        for (const FormItem& i : r.items) {
            if (i.kind == Kind::Label) {
                EXPECT_EQ(i.font.face, QString::fromUtf8("微软雅黑"));
                EXPECT_EQ(i.font.weight, 700);
                EXPECT_TRUE(i.font.chinese);
            } else if (i.kind == Kind::Field) {
                EXPECT_EQ(i.font.face, QStringLiteral("Arial"));
                EXPECT_EQ(i.font.points, 12);
            } else if (i.kind == Kind::Button) {
                EXPECT_EQ(i.font.points, 10);
                EXPECT_TRUE(i.systemButtonFace);
            }
        }
    }
    EXPECT_FALSE(d.background.has_value());
}

TEST(Forms, CheckFormFaceAndBackground)
{
    const auto& d = dw_iclock_card_check();
    for (const FormRow& r : d.rows)
        for (const FormItem& i : r.items)
            EXPECT_EQ(i.font.face, QStringLiteral("Arial"));
    // The background is optional; an unset one compares unequal to a colour, so this also proves
    // that it is set.
    EXPECT_EQ(d.background, (Rgb{166, 202, 240}));
}

// the_date is selected but no row shows it, so field() gives null and formatOf() falls back to
// General instead of failing.
TEST(Forms, FormatOfUnshownColumnIsGeneral)
{
    const auto& d = dw_iclock_make_card_floor_guest1();
    EXPECT_EQ(d.formatOf("leave_date"), Format::Date);
    EXPECT_EQ(d.formatOf("leave_time"), Format::Time);
    EXPECT_EQ(d.formatOf("the_date"), Format::General);
    EXPECT_EQ(d.field("the_date"), nullptr);
}

// The whole name has to match: ending in guest2 instead of guest1 is enough to get null.
TEST(Forms, FoundByName)
{
    EXPECT_EQ(formByName(QStringLiteral("dw_iclock_card_check")), &dw_iclock_card_check());
    EXPECT_EQ(formByName(QStringLiteral("dw_iclock_make_card_floor_guest1")),
              &dw_iclock_make_card_floor_guest1());
    EXPECT_EQ(formByName(QStringLiteral("dw_iclock_make_card_floor_guest2")), nullptr);
}

} // namespace
