// Turning one lock record "type|second|time" into its list line.

#include "tests/torvane/torvane_fakes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kd::torvane::test {
namespace {

// Checks the static function that turns a raw lock record into one line of the record list, byte
// for byte in GBK. Each case pairs a record with its line, mostly built by a helper that spells
// out the fixed layout, and a single test body compares the two.
struct LineCase {
    const char* name;
    QByteArray record;
    QByteArray line;
};

// The type is converted from Unicode, while the other two parts are raw bytes. With an empty type
// and second part the separating spaces remain, so the line starts with two spaces.
QByteArray line(const QString& type, const QByteArray& second, const QByteArray& time)
{
    return gbk(type) + ' ' + second + ' ' + gbk(QStringLiteral("开锁时间：")) + time + " \r\n";
}

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RecordLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecordLineTest, Line)
{
    EXPECT_EQ(TorvaneCommands::recordLine(GetParam().record), GetParam().line);
}

// A plain byte search for the bar would cut this character in half.
const QByteArray kBarChar("\x81\x7C"); // one GBK character; its second byte is '|'

// With two bars or more the first two split the record: "3|a|b|c" gives type 3, second part a and
// time "b|c".
INSTANTIATE_TEST_SUITE_P(
    Records, RecordLineTest,
    ::testing::Values(
        LineCase{"FloorCard", "3|abc|def", line(QStringLiteral("楼层卡"), "abc", "def")},
        LineCase{"UnknownCodeKept", "7|x|y", line(QStringLiteral("7"), "x", "y")},
        LineCase{"NoBarIsAllTime", "abc", line(QString(), "", "abc")},
        LineCase{"OneBarLeavesSecondEmpty", "0|abc", line(QStringLiteral("客人卡"), "", "abc")},
        LineCase{"Empty", "", line(QString(), "", "")},
        LineCase{"ForemanCard", "14|a|b", line(QStringLiteral("领班卡"), "a", "b")},
        LineCase{"BuildingCard", "5|a|b", line(QStringLiteral("楼号卡"), "a", "b")},
        LineCase{"MasterCard", "6|a|b", line(QStringLiteral("总控卡"), "a", "b")},
        LineCase{"MechanicalKey", "99|a|b", line(QStringLiteral("机械钥匙"), "a", "b")},
        LineCase{"CodeMustMatchExactly", "03|a|b", line(QStringLiteral("03"), "a", "b")},
        LineCase{"FurtherBarsStayInTime", "3|a|b|c", line(QStringLiteral("楼层卡"), "a", "b|c")},
        LineCase{"BarTrailByteInType", kBarChar + "|x", gbk(QString()) + kBarChar + "  " + gbk(QStringLiteral("开锁时间：")) + "x \r\n"},
        LineCase{"BarTrailByteOnly", kBarChar, line(QString(), "", kBarChar)},
        LineCase{"LoneLeadByteAtEnd", "3|a|b\x81", line(QStringLiteral("楼层卡"), "a", "b\x81")}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kd::torvane::test
