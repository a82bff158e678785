// The bindings when the library is not where it is looked for.

#include "core/encoder/encoders.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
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

TEST(MissingLibrary, WithoutEncoderLibDirTheMessageNamesEveryFolderTried)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString emptyFolder = QDir(empty.path()).absolutePath();
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ENCODER_LIB_DIR"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), emptyFolder + QStringLiteral(":."));

    // Another process, so its libraries are looked for afresh; its working
    // directory holds the real thing, which must not be used.
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(QStringLiteral(KD_SIMLIB_DIR));
    probe.start(QStringLiteral(KD_PROBE), {QStringLiteral("lock-read")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 1);

    QStringList folders{QFileInfo(QStringLiteral(KD_PROBE)).canonicalPath(), emptyFolder,
                        QStringLiteral("/usr/local/lib")};
    if (*KD_LIBRARY_ARCHITECTURE)
        folders << QStringLiteral("/usr/lib/" KD_LIBRARY_ARCHITECTURE);
    folders << QStringLiteral("/usr/lib");
    EXPECT_EQ(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed(),
              QStringLiteral("无法加载编码器库 libLockSDK.so（%1），不能调用 TP_ReadGuestCard")
                  .arg(folders.join(QStringLiteral("、"))));
}
