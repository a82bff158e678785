/*
 * Checks the column table of iclock_make and the CREATE TABLE text against each other, so that a
 * type, width or key changed in one place only shows up. Column lookup is exact in spelling and
 * case, and answers null for an unknown name.
 */
#include "core/records/layout.h"

#include <gtest/gtest.h>

#include <string>

using namespace kd::records;

namespace {

struct ColumnCase {
    const char* name;
    ColumnType type;
    int width;
    const char* sql;  // the column's line in CREATE TABLE
};

class LayoutColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(LayoutColumn, TypeWidthAndSqlAgree)
{
    const ColumnCase& c = GetParam();
    const Column* col = findColumn(c.name);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->type, c.type);
    EXPECT_EQ(col->width, c.width);
    // The expected line includes its indent and line end, so a short name such as id cannot match
    // inside another column's line. Width appears in the SQL for text columns only; the others
    // carry 0.
    EXPECT_NE(createTableSql().indexOf(QByteArray(c.sql)), -1) << createTableSql().constData();
}

INSTANTIATE_TEST_SUITE_P(
    Records, LayoutColumn,
    ::testing::Values(ColumnCase{"id", ColumnType::Text, 30, "  id VARCHAR(30) NOT NULL,\n"},
                      ColumnCase{"use_man", ColumnType::Text, 120, "  use_man VARCHAR(120) NULL,\n"},
                      ColumnCase{"use_flag", ColumnType::Text, 2, "  use_flag VARCHAR(2) NULL,\n"},
                      ColumnCase{"the_time", ColumnType::DateTime, 0, "  the_time DATETIME NOT NULL,\n"},
                      ColumnCase{"leave_time2", ColumnType::DateTime, 0, "  leave_time2 DATETIME NULL,\n"},
                      ColumnCase{"days", ColumnType::Long, 0, "  days INTEGER NULL,\n"},
                      ColumnCase{"area", ColumnType::Text, 50, "  area VARCHAR(50) NULL,\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Layout, ThirtyUniqueColumnsInTableOrder)
{
    const auto cols = iclockMakeColumns();
    ASSERT_EQ(cols.size(), 30u);
    EXPECT_EQ(cols.front().name, "id");
    EXPECT_EQ(cols[15].name, "floor1");
    EXPECT_EQ(cols[23].name, "floor9");
    EXPECT_EQ(cols.back().name, "area");
    // Comparing addresses also proves the names unique: of two columns sharing a name, one would
    // be found at the other's address.
    for (const Column& c : cols)
        EXPECT_EQ(findColumn(c.name), &c) << c.name;
}

TEST(Layout, UnknownColumnIsNotFound)
{
    EXPECT_EQ(findColumn("ROOMNO"), nullptr);
    EXPECT_EQ(findColumn(""), nullptr);
    EXPECT_EQ(findColumn("floor10"), nullptr);
}

TEST(Layout, CreateTableHasEveryColumnAndTheKey)
{
    const QByteArray sql = createTableSql();
    EXPECT_TRUE(sql.startsWith("CREATE TABLE iclock_make (\n"));
    EXPECT_TRUE(sql.endsWith("  PRIMARY KEY (id, the_date, the_time)\n)"));
    EXPECT_EQ(sql.count(" NULL,\n"), 30);  // NOT NULL and NULL alike
}

} // namespace
