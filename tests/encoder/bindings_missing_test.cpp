// The bindings when the library is not where it is looked for.

#include "core/encoder/encoders.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kd::enc;

TEST(MissingLibrary, EveryCallFailsNamingFileFolderAndFunction)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QDir(dir.path()).absolutePath();
    qputenv("ENCODER_LIB_DIR", QFile::encodeName(folder));
    // The working directory holds the real thing; it must not be used.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(KD_SIMLIB_DIR)));

    auto lock = makeLockSdk();
    QByteArray card(100, ' '), room = QByteArrayLiteral("8208"), in, out;
    const auto make = lock->makeGuestCardEx(card, room, in, out, 0);
    EXPECT_FALSE(make.called);
    EXPECT_EQ(make.error, QStringLiteral("无法加载编码器库 libLockSDK.so（%1），不能调用 TP_MakeGuestCardEx")
                              .arg(folder));
    EXPECT_EQ(card, QByteArray(100, ' '));
    EXPECT_EQ(room, QByteArrayLiteral("8208"));

    const auto open = makeIcdll()->openPort();
    EXPECT_FALSE(open.called);
    EXPECT_EQ(open.error,
              QStringLiteral("无法加载编码器库 libIcdll.so（%1），不能调用 OpenPort").arg(folder));

    // Each library is tried once per process: its turning up later changes nothing.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KD_SIMLIB_DIR "/libLockSDK.so"),
                            QDir(folder).filePath(QStringLiteral("libLockSDK.so"))));
    const auto again = makeLockSdk()->configuration(0);
    EXPECT_FALSE(again.called);
    EXPECT_TRUE(again.error.contains(QStringLiteral("TP_Configuration")));
}
