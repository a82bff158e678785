// The bindings against libraries that overwrite whole buffers without a NUL,
// return edge values and lack entry points. Run under the address sanitizer,
// any read past a buffer fails these tests.

#include "core/encoder/encoders.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace kd::enc;

namespace {

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("ENCODER_LIB_DIR", QByteArray(KD_HOSTILE_DIR)); }
    std::unique_ptr<LockEncoder> lock = makeLockSdk();
    std::unique_ptr<IcEncoder> ic = makeIcdll();
};

} // namespace

class SixteenBitArgument : public Hostile, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(SixteenBitArgument, ArrivesUnchanged)
{
    const auto r = lock->configuration(GetParam());
    ASSERT_TRUE(r.called) << r.error.toStdString();
    EXPECT_EQ(r.value, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Edges, SixteenBitArgument,
                         ::testing::Values(std::int16_t{-32768}, std::int16_t{-1}, std::int16_t{0},
                                           std::int16_t{1}, std::int16_t{32767}));

TEST_F(Hostile, UnterminatedBuffersAreReadOnlyToTheirEnd)
{
    QByteArray a(100, ' '), b(13, ' '), c, d = QByteArrayLiteral("x");
    const auto r = lock->makeGuestCardEx(a, b, c, d, 0);
    ASSERT_TRUE(r.called);
    EXPECT_EQ(r.value, -32768);
    // The text and its NUL were all overwritten: exactly that many bytes come back.
    EXPECT_EQ(a, QByteArray(101, 'A'));
    EXPECT_EQ(b, QByteArray(14, 'B'));
    EXPECT_EQ(c, QByteArray(1, 'C'));
    EXPECT_EQ(d, QByteArray(2, 'D'));
}

TEST_F(Hostile, ResultIsReadAsSixteenBits)
{
    QByteArray a(100, ' '), b(100, ' '), c(100, ' '), d(100, ' ');
    const auto r = lock->readGuestCard(a, b, c, d);
    ASSERT_TRUE(r.called);
    EXPECT_EQ(r.value, 4464);   // 70000 in 32 bits
    EXPECT_EQ(d, QByteArray(101, '#'));
}

TEST_F(Hostile, IcBuffersAndResults)
{
    EXPECT_EQ(ic->openPort().value, 32767);
    QByteArray first(100, ' '), second(100, ' ');
    const auto r = ic->readData(first, second, -32768);
    ASSERT_TRUE(r.called);
    EXPECT_EQ(r.value, -32768);   // the library negates the flag: -(-32768) wraps
    EXPECT_EQ(first, QByteArray(101, 'R'));
    EXPECT_EQ(second, QByteArray(101, 'N'));
}

TEST_F(Hostile, MissingEntryPointNamesLibraryAndFunctionEveryTime)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QByteArray card(100, ' ');
        const auto r = lock->cancelCard(card);
        EXPECT_FALSE(r.called);
        EXPECT_EQ(r.error, QStringLiteral("编码器库 libLockSDK.so 中找不到函数 TP_CancelCard"));
        EXPECT_EQ(card, QByteArray(100, ' '));
    }
    const auto close = ic->closePort();
    EXPECT_FALSE(close.called);
    EXPECT_EQ(close.error, QStringLiteral("编码器库 libIcdll.so 中找不到函数 ClosePort"));
    // The rest of the library still works.
    EXPECT_TRUE(ic->openPort().called);
}
