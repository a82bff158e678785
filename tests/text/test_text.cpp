#include "core/text/printable.h"
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace kd::text;

// "房间101号": 房 bytes 1-2, 间 3-4, "101" 5-7, 号 8-9.
QByteArray room() { return utf8ToGbk("房间101号"); }

struct MidCase {
    qsizetype start;
    qsizetype length;
    QByteArray expected;
};

class MidTest : public ::testing::TestWithParam<MidCase> {};

TEST_P(MidTest, CutsByBytePosition)
{
    const MidCase& c = GetParam();
    EXPECT_EQ(mid(room(), c.start, c.length).toHex(), c.expected.toHex());
}

INSTANTIATE_TEST_SUITE_P(
    ChineseText, MidTest,
    ::testing::Values(MidCase{1, 4, utf8ToGbk("房间")},
                      MidCase{5, 3, QByteArray("101")},
                      MidCase{8, 10, utf8ToGbk("号")},           // partly past the end: cut short
                      MidCase{10, 1, QByteArray()},             // wholly past the end: empty
                      MidCase{0, 2, utf8ToGbk("房")},            // start before 1 counts as 1
                      MidCase{2, 2, QByteArray("\xBF\xBC", 2)}, // inside a character: bytes only
                      MidCase{3, -1, QByteArray()}));

TEST(MidToEnd, TakesTheRestAndIsSafePastTheEnd)
{
    EXPECT_EQ(midToEnd(room(), 5), QByteArray("101") + utf8ToGbk("号"));
    EXPECT_EQ(midToEnd(room(), 9), QByteArray("\xC5", 1));  // last byte of 号
    EXPECT_EQ(midToEnd(room(), 10), QByteArray());
    EXPECT_EQ(midToEnd(room(), -3), room());
}

struct PositionCase {
    const char* name;
    QByteArray text;
    qsizetype expected;
};

class PositionOfTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionOfTest, FindsTheBarAsACharacterOfItsOwn)
{
    EXPECT_EQ(positionOf(GetParam().text, '|'), GetParam().expected);
}

// 0x81 0x7C is one GBK character whose second byte is '|'.
INSTANTIATE_TEST_SUITE_P(
    Texts, PositionOfTest,
    ::testing::Values(PositionCase{"First", "ab|c|d", 3},
                      PositionCase{"None", "abc", 0},
                      PositionCase{"Empty", "", 0},
                      PositionCase{"SecondByteIsNotTheBar", "\x81\x7C|", 3},
                      PositionCase{"OnlyASecondByte", "\x81\x7C", 0},
                      PositionCase{"AfterChinese", utf8ToGbk("房间|") + "x", 5},
                      PositionCase{"LeadByteBeforeNonSecondByte", "\x81\x7F|", 3},
                      PositionCase{"LoneLeadByteAtEnd", "a\x81", 0},
                      PositionCase{"LeadByteBeforeBarAtEnd", "\x81\x81|", 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TrimBlanks, RemovesOnlyByte32AtBothEnds)
{
    EXPECT_EQ(trimBlanks("  a b  "), QByteArray("a b"));
    EXPECT_EQ(trimBlanks(" \t x \t "), QByteArray("\t x \t"));
    EXPECT_EQ(trimBlanks("\r\nx\n"), QByteArray("\r\nx\n"));
    EXPECT_EQ(trimBlanks("    "), QByteArray());
    EXPECT_EQ(trimBlanks(" " + utf8ToGbk("号") + " "), utf8ToGbk("号"));
}

TEST(Blanks, MakesNBlanks)
{
    EXPECT_EQ(blanks(100), QByteArray(100, ' '));
    EXPECT_EQ(blanks(0), QByteArray());
    EXPECT_EQ(blanks(-5), QByteArray());
}

class LowWordTest : public ::testing::TestWithParam<std::pair<std::int32_t, std::int16_t>> {};

TEST_P(LowWordTest, KeepsLow16BitsAsSigned)
{
    EXPECT_EQ(lowWord(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Narrowing, LowWordTest,
                         ::testing::Values(std::pair<std::int32_t, std::int16_t>{70000, 4464},
                                           std::pair<std::int32_t, std::int16_t>{65537, 1},
                                           std::pair<std::int32_t, std::int16_t>{32768, -32768},
                                           std::pair<std::int32_t, std::int16_t>{-1, -1},
                                           std::pair<std::int32_t, std::int16_t>{0, 0},
                                           std::pair<std::int32_t, std::int16_t>{65535, -1}));

struct NumberCase {
    const char* text;
    std::int32_t expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ToLongTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ToLongTest, ReadsWhole32BitNumbersOrGivesZero)
{
    EXPECT_EQ(toLong(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToLongTest,
    ::testing::Values(NumberCase{"", 0}, NumberCase{"abc", 0}, NumberCase{" 12 ", 12},
                      NumberCase{"12abc", 0}, NumberCase{"-5", -5}, NumberCase{"+7", 7},
                      NumberCase{"2147483648", 0}, NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      NumberCase{"99999999999999999999", 0}, NumberCase{"1 2", 0},
                      NumberCase{"-", 0}, NumberCase{"2.5", 0}, NumberCase{"\t3", 0}));

class ToWholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ToWholeNumberTest, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(toWholeNumber(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToWholeNumberTest,
    ::testing::Values(NumberCase{"2.5", 3}, NumberCase{"-2.5", -3}, NumberCase{"2.49999", 2},
                      NumberCase{"-2.4", -2}, NumberCase{"  3  ", 3}, NumberCase{"003", 3},
                      NumberCase{".5", 1}, NumberCase{"7.", 7}, NumberCase{"1.2.3", 0},
                      NumberCase{"", 0}, NumberCase{"abc", 0}, NumberCase{".", 0},
                      NumberCase{"2147483647.4", 2147483647}, NumberCase{"2147483647.5", 0}));

TEST(Number, WritesDecimalDigits)
{
    EXPECT_EQ(number(-3), QByteArray("-3"));
    EXPECT_EQ(number(4294967295LL), QByteArray("4294967295"));
}

TEST(Dates, ReadAndFormat)
{
    EXPECT_EQ(readDate("2024-02-29"), QDate(2024, 2, 29));
    EXPECT_EQ(formatDate(QDate(2024, 3, 5)), QByteArray("2024-03-05"));
    EXPECT_EQ(formatDate(*readDate("1999-12-31")), QByteArray("1999-12-31"));
    EXPECT_EQ(formatDate(QDate()), QByteArray());
}

class BadDateTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadDateTest, GivesNothing) { EXPECT_FALSE(readDate(GetParam()).has_value()); }

INSTANTIATE_TEST_SUITE_P(Texts, BadDateTest,
                         ::testing::Values("2023-02-29", "2024-13-01", "2024-00-10", "2024-3-15",
                                           "2024/03/15", "2024-03-15 ", "", "    -  -  ",
                                           "abcd-ef-gh"));

TEST(Times, ReadAndFormat)
{
    EXPECT_EQ(readTime("12:00"), QTime(12, 0, 0));
    EXPECT_EQ(readTime("23:59:59"), QTime(23, 59, 59));
    EXPECT_EQ(formatTime(QTime(7, 5, 0)), QByteArray("07:05:00"));
    EXPECT_EQ(formatTime(*readTime("00:00")), QByteArray("00:00:00"));
    EXPECT_EQ(formatTime(QTime()), QByteArray());
}

class BadTimeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadTimeTest, GivesNothing) { EXPECT_FALSE(readTime(GetParam()).has_value()); }

INSTANTIATE_TEST_SUITE_P(Texts, BadTimeTest,
                         ::testing::Values("24:00", "12:60", "12:00:60", "1:00", "12:00:", "12-00",
                                           "", "  :  ", "12:00:00:00"));

TEST(Gbk, ConvertsBothWays)
{
    const QByteArray gbk("\xD6\xD0\xCE\xC4", 4);
    EXPECT_EQ(utf8ToGbk("中文"), gbk);
    EXPECT_EQ(fromGbk(gbk), QString::fromUtf8("中文"));
    EXPECT_EQ(toGbk(QStringLiteral("ab 1")), QByteArray("ab 1"));
}

struct UnheldCase {
    const char* name;
    QString text;
    QByteArray gbk;
};

void PrintTo(const UnheldCase& c, std::ostream* os) { *os << c.name; }

class UnheldCharacterTest : public ::testing::TestWithParam<UnheldCase> {};

TEST_P(UnheldCharacterTest, BecomesQuestionMarkAndNothingIsDropped)
{
    EXPECT_EQ(toGbk(GetParam().text), GetParam().gbk);
}

QString utf16(std::initializer_list<char16_t> units)
{
    QString s;
    for (const char16_t u : units)
        s += QChar(u);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnheldCharacterTest,
    ::testing::Values(
        UnheldCase{"Hangul", QString::fromUtf8("a한b"), "a?b"},
        UnheldCase{"PairIsOneCharacter", QString::fromUtf8("a\xF0\x9F\x98\x80z"), "a?z"},
        UnheldCase{"LoneSurrogateAtEnd", utf16({u'x', 0xD83D}), "x?"},
        // GBK's converter used to leave out characters Unicode calls
        // default-ignorable; the first row is the fuzzer's find.
        UnheldCase{"DirectionOverrideAmongOthers", utf16({0x3D01, 0x202D, u',', 0x0100, 0x2E02}), "??,??"},
        UnheldCase{"ZeroWidthSpaceInAName", QString::fromUtf8("张\u200B三"),
                   QByteArray("\xD5\xC5?\xC8\xFD")},
        UnheldCase{"ByteOrderMarkInsideText", utf16({u'A', 0xFEFF, u'B'}), "A?B"},
        UnheldCase{"VariationSelector", QString::fromUtf8("\xE2\x98\x83\xEF\xB8\x8F"), "??"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Gbk, UndecodableBytesBecomeReplacementCharacters)
{
    // A lone lead byte before a line feed, and one cut off at the very end.
    const QString text = fromGbk(QByteArray("\xD6\nA\xD6", 4));
    EXPECT_EQ(text, QString(QChar::ReplacementCharacter) + QStringLiteral("\nA")
                        + QChar(QChar::ReplacementCharacter));
}

// Values a clerk could write, and what the administrator's terminal is given.
struct PrintableCase {
    const char* name;
    std::string value;
    std::string shown;
};

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, WritesOutWhatATerminalWouldActOn)
{
    EXPECT_EQ(printable(GetParam().value), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PrintableTest,
    ::testing::Values(
        PrintableCase{"PlainAndChinese", "H001 酒店 C:\\desk", "H001 酒店 C:\\desk"},
        PrintableCase{"TitleCursorUpEraseLine", "\x1b]0;x\x07\x1b[1A\x1b[2Kall ready",
                      "\\x1b]0;x\\x07\\x1b[1A\\x1b[2Kall ready"},
        PrintableCase{"BackspacesTabLineFeed", "ab\b\b\tc\r\nd", "ab\\x08\\x08\\x09c\\x0d\\x0ad"},
        PrintableCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        PrintableCase{"RawEightBitCsi", "\x9b" "2K", "\\x9b2K"},
        PrintableCase{"C1CsiAsUtf8", "\xc2\x9b" "2K", "\\u009b2K"},
        PrintableCase{"RightToLeftOverride", "abc\u202etxt.exe", "abc\\u202etxt.exe"},
        PrintableCase{"IsolatesAndMarks", "\u2066a\u2069\u200e\u200f\u061c\u2028",
                      "\\u2066a\\u2069\\u200e\\u200f\\u061c\\u2028"},
        PrintableCase{"CutOffCharacter", "\xe9\x85", "\\xe9\\x85"},
        PrintableCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        PrintableCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        PrintableCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        PrintableCase{"EmojiStays", "\xf0\x9f\x94\x91", "\xf0\x9f\x94\x91"}),
    [](const auto& p) { return std::string(p.param.name); });

struct PrintableGbkCase {
    const char* name;
    QByteArray value;
    std::string shown;
};

class PrintableGbkTest : public ::testing::TestWithParam<PrintableGbkCase> {};

TEST_P(PrintableGbkTest, ShowsCharactersAndWritesOutTheRest)
{
    EXPECT_EQ(printableGbk(GetParam().value), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PrintableGbkTest,
    ::testing::Values(PrintableGbkCase{"Chinese", QByteArray("\xbe\xc6\xb5\xea"), "酒店"},
                      PrintableGbkCase{"EscapeSequence", QByteArray("H\x1b[1A"), "H\\x1b[1A"},
                      // 0x9b leads a GBK pair: alone before a digit it is no character.
                      PrintableGbkCase{"RawEightBitCsi", QByteArray("\x9b" "2K"), "\\x9b2K"},
                      PrintableGbkCase{"LoneByteAtTheEnd", QByteArray("A\xd6"), "A\\xd6"},
                      PrintableGbkCase{"EightyAndFf", QByteArray("\x80\xff"), "\\x80\\xff"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
