#pragma once
// The card record: the columns of table iclock_make, defined once. The forms,
// the one-row model and the CREATE TABLE statement are all derived from this
// list, so a width or type can never disagree between them.

#include <QByteArray>

#include <array>
#include <span>
#include <string_view>

namespace kd::records {

enum class ColumnType {
    Text,      // GBK bytes, at most `width` bytes in the database
    DateTime,  // a date with a time of day, no time zone
    Long,      // 32-bit signed whole number
};

struct Column {
    std::string_view name;
    ColumnType type;
    int width;  // bytes for text columns, 0 otherwise
};

inline constexpr std::string_view kTableName = "iclock_make";

// Every column of iclock_make, in table order.
std::span<const Column> iclockMakeColumns();

// The column called `name` (exact spelling), or nullptr.
const Column* findColumn(std::string_view name);

// The columns that identify a card record.
inline constexpr std::array<std::string_view, 3> kKeyColumns = {"id", "the_date", "the_time"};

// CREATE TABLE iclock_make (...) for a store of issued cards: text as
// VARCHAR(width), date-time as DATETIME, long as INTEGER, the key columns as
// the primary key. Plain SQL that SQL Anywhere, SQL Server and SQLite accept.
QByteArray createTableSql();

} // namespace kd::records
