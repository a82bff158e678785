/*
 * Keeps the column list as one constant table and answers from it: a view of the whole, a search
 * by name, and the CREATE TABLE text. Spans and pointers handed out refer to static storage, so
 * they stay valid while the program runs. The SQL builder walks the table in order and takes both
 * NOT NULL and the primary key from kKeyColumns.
 */
#include "core/records/layout.h"

namespace kd::records {

namespace {

using T = ColumnType;

// The size is spelled out: an entry too many fails to compile, but one too few leaves a last
// column with an empty name, so change the 30 together with the list.
constexpr std::array<Column, 30> kColumns = {{
    {"id", T::Text, 30},
    {"the_class", T::Text, 10},
    {"use_man", T::Text, 120},
    {"use_flag", T::Text, 2},
    {"leave_date", T::DateTime, 0},
    {"leave_time", T::DateTime, 0},
    {"from_date", T::DateTime, 0},
    {"from_time", T::DateTime, 0},
    {"memo", T::Text, 30},
    {"the_date", T::DateTime, 0},
    {"the_time", T::DateTime, 0},
    {"the_man", T::Text, 10},
    {"roomno", T::Text, 10},
    {"floor", T::Text, 10},
    {"building", T::Text, 10},
    {"floor1", T::Text, 10},
    {"floor2", T::Text, 10},
    {"floor3", T::Text, 10},
    {"floor4", T::Text, 10},
    {"floor5", T::Text, 10},
    {"floor6", T::Text, 10},
    {"floor7", T::Text, 10},
    {"floor8", T::Text, 10},
    {"floor9", T::Text, 10},
    {"from_time1", T::DateTime, 0},
    {"leave_time1", T::DateTime, 0},
    {"from_time2", T::DateTime, 0},
    {"leave_time2", T::DateTime, 0},
    {"days", T::Long, 0},
    {"area", T::Text, 50},
}};

QByteArray toBytes(std::string_view s)
{
    // The length is passed along because a string_view need not end in a NUL.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

bool isKey(std::string_view name)
{
    for (auto k : kKeyColumns)
        if (k == name)
            return true;
    return false;
}

} // namespace

std::span<const Column> iclockMakeColumns()
{
    return kColumns;
}

const Column* findColumn(std::string_view name)
{
    for (const Column& c : kColumns)
        if (c.name == name)
            return &c;
    return nullptr;
}

QByteArray createTableSql()
{
    QByteArray sql = QByteArrayLiteral("CREATE TABLE ") + toBytes(kTableName) + QByteArrayLiteral(" (\n");
    // Each column line ends in a comma, the last one too, because the PRIMARY KEY clause follows.
    // "id" gives "  id VARCHAR(30) NOT NULL,".
    for (const Column& c : kColumns) {
        sql += QByteArrayLiteral("  ") + toBytes(c.name) + ' ';
        switch (c.type) {
        case ColumnType::Text:
            sql += QByteArrayLiteral("VARCHAR(") + QByteArray::number(c.width) + ')';
            break;
        case ColumnType::DateTime:
            sql += QByteArrayLiteral("DATETIME");
            break;
        case ColumnType::Long:
            sql += QByteArrayLiteral("INTEGER");
            break;
        }
        // Key columns are spelled NOT NULL: not every database implies it.
        sql += isKey(c.name) ? QByteArrayLiteral(" NOT NULL,\n") : QByteArrayLiteral(" NULL,\n");
    }
    sql += QByteArrayLiteral("  PRIMARY KEY (");
    for (std::size_t i = 0; i < kKeyColumns.size(); ++i) {
        if (i > 0)
            sql += QByteArrayLiteral(", ");
        sql += toBytes(kKeyColumns[i]);
    }
    sql += QByteArrayLiteral(")\n)");
    return sql;
}

} // namespace kd::records
