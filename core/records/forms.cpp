/*
 * Builds the definitions of two card forms: their columns, key columns, and the labels, fields and
 * fonts laid out in rows. Each is made on first use and then shared by reference for the rest of
 * the run. A column may be listed without having a field on the form; the lookups keep the two
 * apart, and formatOf turns a missing field into General. DataForm sizes its rows by the column
 * list and parses and shows text by these formats.
 */
#include "core/records/forms.h"

#include "core/records/layout.h"
#include "core/text/text.h"

namespace kd::records {

namespace {

using Kind = FormItem::Kind;

FormItem label(const char* utf8, const Font& font)
{
    FormItem i;
    i.kind = Kind::Label;
    i.text = QString::fromUtf8(utf8);
    i.font = font;
    return i;
}

// Differs from a label in its kind alone, so a change to label() reaches units too.
FormItem unit(const char* utf8, const Font& font)
{
    FormItem i = label(utf8, font);
    i.kind = Kind::Unit;
    return i;
}

FormItem field(std::string_view column, Format format, const Font& font)
{
    FormItem i;
    i.kind = Kind::Field;
    i.column = column;
    i.format = format;
    i.font = font;
    return i;
}

// Both forms take their key columns from the one shared list, so they cannot drift apart.
std::vector<std::string_view> keys()
{
    return {kKeyColumns.begin(), kKeyColumns.end()};
}

// The order of d.columns fixes the slot each value has in a DataForm row, "id" being slot 0.
// Columns such as from_date and memo are held but have no field here, so their text goes by the
// General format.
FormDefinition makeCardFloorGuest1()
{
    const Font labelFont{QString::fromUtf8("微软雅黑"), 12, 700, true};
    const Font fieldFont{QStringLiteral("Arial"), 12, 400, false};
    const Font buttonFont{QString(), 10, 400, false};

    FormDefinition d;
    d.name = QStringLiteral("dw_iclock_make_card_floor_guest1");
    d.table = kTableName;
    d.columns = {"id",       "the_class", "use_man",  "memo",       "the_date", "the_time",
                 "from_time", "from_date", "use_flag", "the_man",    "floor",    "building",
                 "leave_date", "roomno",   "leave_time", "days",     "area",     "floor1"};
    d.keyColumns = keys();

    FormRow area;
    area.fullWidth = true;
    area.items = {field("area", Format::General, fieldFont)};

    // The list would come from a card-type table no module has; the one value
    // the issuing window sets is offered so the field can show it.
    FormItem theClass = field("the_class", Format::General, fieldFont);
    theClass.edit = EditStyle::DropDownList;
    // Choices are GBK bytes, the form in which text items are stored, while labels are decoded to
    // QString.
    theClass.choices = {kd::text::utf8ToGbk(QByteArrayLiteral("客人卡"))};

    FormItem chooseRoom;
    chooseRoom.kind = Kind::Button;
    chooseRoom.text = QString::fromUtf8("选房");
    chooseRoom.font = buttonFont;
    chooseRoom.systemButtonFace = true;

    d.rows = {
        area,
        {{label("制卡类型:", labelFont), theClass}},
        {{label("房间号:", labelFont), field("roomno", Format::General, fieldFont), chooseRoom}},
        {{label("入住天数:", labelFont), field("days", Format::General, fieldFont),
          unit("天", labelFont)}},
        {{label("退房时间:", labelFont), field("leave_date", Format::Date, fieldFont),
          field("leave_time", Format::Time, fieldFont)}},
        {{label("客人姓名", labelFont), field("use_man", Format::General, fieldFont)}},
    };
    // Kept outside the rows, yet FormDefinition::field() still finds it, after the rows.
    d.rightEdge = {field("floor1", Format::General, fieldFont)};
    return d;
}

// Six of the columns have fields; the rest hold values without being shown. Here from_date has a
// Date field, so its text is "yyyy-MM-dd", while on the guest form the same column goes by
// General.
FormDefinition makeCardCheck()
{
    const Font font{QStringLiteral("Arial"), 10, 400, false};

    FormDefinition d;
    d.name = QStringLiteral("dw_iclock_card_check");
    d.table = kTableName;
    d.columns = {"id",        "the_class",  "use_man",    "use_flag",   "leave_date", "leave_time",
                 "from_date", "from_time",  "memo",       "the_date",   "the_time",   "the_man",
                 "roomno",    "floor",      "building",   "floor1",     "floor2",     "floor3",
                 "floor5",    "floor6",     "floor7",     "floor8",     "floor9",     "floor4",
                 "from_time1", "leave_time1", "from_time2", "leave_time2"};
    d.keyColumns = keys();
    d.rows = {
        {{label("房号", font), field("roomno", Format::General, font), label("客人姓名", font),
          field("use_man", Format::General, font)}},
        {{label("入住日期", font), field("from_date", Format::Date, font), label("时间", font),
          field("from_time", Format::Time, font)}},
        {{label("离店日期", font), field("leave_date", Format::Date, font), label("时间", font),
          field("leave_time", Format::Time, font)}},
    };
    d.background = Rgb{166, 202, 240};
    return d;
}

} // namespace

// Asks about the column list, not the layout: on the guest form from_date gives true although
// field() returns null for it.
bool FormDefinition::hasColumn(std::string_view column) const
{
    for (auto c : columns)
        if (c == column)
            return true;
    return false;
}

// Returns the first match, rows from top to bottom and then the right edge, or null. The pointer
// leads into this definition and is valid only while its items stay unchanged.
const FormItem* FormDefinition::field(std::string_view column) const
{
    auto find = [column](const std::vector<FormItem>& items) -> const FormItem* {
        // The kind is tested too, so a label, unit or button is never returned as a field.
        for (const FormItem& i : items)
            if (i.kind == Kind::Field && i.column == column)
                return &i;
        return nullptr;
    };
    for (const FormRow& r : rows)
        if (const FormItem* i = find(r.items))
            return i;
    return find(rightEdge);
}

Format FormDefinition::formatOf(std::string_view column) const
{
    const FormItem* f = field(column);
    return f ? f->format : Format::General;
}

// The static is built once, even with several threads calling, and lives until the program ends,
// so a DataForm may keep its address.
const FormDefinition& dw_iclock_make_card_floor_guest1()
{
    static const FormDefinition d = makeCardFloorGuest1();
    return d;
}

const FormDefinition& dw_iclock_card_check()
{
    static const FormDefinition d = makeCardCheck();
    return d;
}

// The match is exact, case included, and an unknown name gives null. The list calls both
// functions, so the first lookup builds both definitions whichever is asked for.
const FormDefinition* formByName(const QString& name)
{
    for (const FormDefinition* d : {&dw_iclock_make_card_floor_guest1(), &dw_iclock_card_check()})
        if (d->name == name)
            return d;
    return nullptr;
}

} // namespace kd::records
