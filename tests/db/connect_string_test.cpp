/*
 * Compares connect string text with exact expected bytes and opens no connection: a table drives
 * quoteValue, and whole strings check the two builders that put a data source, a user and a
 * password together.
 */
#include "core/db/connect_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Quoting {
    const char* name;
    const char* value;
    const char* quoted;
};

class QuoteValue : public ::testing::TestWithParam<Quoting> {};

TEST_P(QuoteValue, OnlyWhatCouldEndOrAddAnAttributeIsBraced)
{
    EXPECT_EQ(kd::db::quoteValue(QByteArray(GetParam().value)), QByteArray(GetParam().quoted));
}

// By these rows "x}" becomes "{x}}}": the closing brace is doubled, then the outer pair is added.
// An opening brace stays single, so "{x" gives "{{x}".
INSTANTIATE_TEST_SUITE_P(
    Db, QuoteValue,
    ::testing::Values(Quoting{"plain", "hotel", "hotel"},
                      Quoting{"empty", "", ""},
                      Quoting{"inner_blank", "a b", "a b"},
                      Quoting{"semicolon", "x;DSN=other", "{x;DSN=other}"},
                      Quoting{"equals", "a=b", "{a=b}"},
                      Quoting{"open_brace", "{x", "{{x}"},
                      Quoting{"close_brace", "x}", "{x}}}"},
                      Quoting{"break_out", "}x;DSN=other{", "{}}x;DSN=other{}"},
                      Quoting{"leading_blank", " x", "{ x}"},
                      Quoting{"trailing_blank", "x ", "{x }"},
                      Quoting{"gbk", "\xbf\xcd\xc8\xcb", "\xbf\xcd\xc8\xcb"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ConnectString, DsnUidPwdInOrder)
{
    EXPECT_EQ(kd::db::connectString("hotel", "sa", "x;DSN=other"),
              QByteArray("DSN=hotel;UID=sa;PWD={x;DSN=other}"));
    // Empty values keep their keywords and get no braces.
    EXPECT_EQ(kd::db::connectString("", "", ""), QByteArray("DSN=;UID=;PWD="));
    EXPECT_EQ(kd::db::connectStringWithoutPassword("my dsn;", "sa"), QByteArray("DSN={my dsn;};UID=sa"));
}

} // namespace
