// The bindings when the library is not where it is looked for.

#include "core/encoder/direct_caller.h"
#include "core/encoder/jobs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

using namespace kd::enc;
using kd::Result;
using kd::Status;

namespace {

// Drops the value and keeps the error, so jobs with different result types all fit the one
// signature of Missing::job.
template <class T>
Status statusOf(const Result<T>& r)
{
    if (!r)
        return r.error();
    return {};
}

// One library that can't be loaded, and the job that needs it. The first name goes to
// DirectCaller, while file and function are what the error message must show: "LockSDK" is looked
// for as libLockSDK.so. The function is the one the job calls, so it changes when the job does.
struct Missing {
    const char* library;
    std::function<Status(Caller&)> job;
    const char* file;
    const char* function;
};
void PrintTo(const Missing& m, std::ostream* os)
{
    *os << m.library;
}

const Missing kJobs[] = {
    {"LockSDK", [](Caller& c) { return statusOf(makeLockSdk(c)->write({"8208", {}, {}})); }, "libLockSDK.so",
     "TP_MakeGuestCardEx"},
    {"Icdll", [](Caller& c) { return statusOf(makeIcdll(c)->openPort()); }, "libIcdll.so", "OpenPort"},
    {"NewICDll", [](Caller& c) { return statusOf(makeNewIcDll(c)->readRecord()); }, "libNewICDll.so", "ReadRecord"},
};

// ENCODER_LIB_DIR is an empty folder; the working directory holds the real
// thing, which must not be used.
class Nowhere : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // half-made folder.
        ASSERT_TRUE(dir_.isValid());
        qputenv("ENCODER_LIB_DIR", QFile::encodeName(folder_));
        ASSERT_TRUE(QDir::setCurrent(QStringLiteral(KD_SIMLIB_DIR)));
    }

    QTemporaryDir dir_;
    // Must stay below dir_: members are initialised in the order they are declared, and this one
    // reads dir_'s path.
    QString folder_ = QDir(dir_.path()).absolutePath();
};

} // namespace

class MissingLibrary : public Nowhere, public ::testing::WithParamInterface<Missing> {};

TEST_P(MissingLibrary, JobFailsNamingFileFolderAndFunction)
{
    DirectCaller caller(GetParam().library);
    const Status r = GetParam().job(caller);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kLibraryMissing);
    // All three places are filled in one pass, so a percent sign in the temporary folder's path
    // can't be taken for a place. For LockSDK the text names libLockSDK.so, then folder_, then
    // TP_MakeGuestCardEx.
    EXPECT_EQ(QString::fromStdString(r.error().message),
              QStringLiteral("无法加载编码器库 %1（%2），不能调用 %3")
                  .arg(QLatin1String(GetParam().file), folder_, QLatin1String(GetParam().function)));
}

INSTANTIATE_TEST_SUITE_P(Libraries, MissingLibrary, ::testing::ValuesIn(kJobs),
                         [](const auto& c) { return std::string(c.param.library); });

TEST_F(Nowhere, ACallerLooksForItsLibraryOnce)
{
    QTemporaryDir desk;
    ASSERT_TRUE(desk.isValid());
    // The last call in this test does reach the simulated library, so it gets a desk folder of its
    // own.
    qputenv("CARD_SIM_DIR", QFile::encodeName(desk.path()));

    DirectCaller caller("LockSDK");
    const auto lock = makeLockSdk(caller);
    ASSERT_FALSE(lock->configure(0));

    // The library turning up later changes nothing for this caller ...
    ASSERT_TRUE(QFile::copy(QStringLiteral(KD_SIMLIB_DIR "/libLockSDK.so"),
                            QDir(folder_).filePath(QStringLiteral("libLockSDK.so"))));
    // The file is now in the folder, so this failure can only come from what the caller kept of
    // its first attempt.
    const auto again = lock->configure(0);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, kLibraryMissing);
    EXPECT_NE(again.error().message.find("TP_Configuration"), std::string::npos);

    // ... while a new one finds it.
    DirectCaller fresh("LockSDK");
    const auto found = makeLockSdk(fresh)->configure(0);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_TRUE(found->succeeded);
}

TEST(MissingLibraryElsewhere, WithoutEncoderLibDirTheMessageNamesEveryFolderTried)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString emptyFolder = QDir(empty.path()).absolutePath();
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ENCODER_LIB_DIR"));
    // The "." entry stands for the probe's working directory. The message expected below leaves it
    // out and lists only the absolute entry.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), emptyFolder + QStringLiteral(":."));

    // Another process, so its libraries are looked for afresh; its working
    // directory holds the real thing, which must not be used.
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(QStringLiteral(KD_SIMLIB_DIR));
    probe.start(QStringLiteral(KD_PROBE), {QStringLiteral("lock-read")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 1);

    // The order matters, because the message lists the folders as they were tried: the probe's own
    // folder, the LD_LIBRARY_PATH entry, then the system ones.
    QStringList folders{QFileInfo(QStringLiteral(KD_PROBE)).canonicalPath(), emptyFolder,
                        QStringLiteral("/usr/local/lib")};
    // The macro is a string literal that may be empty; its first character is then NUL and no such
    // folder is expected.
    if (*KD_LIBRARY_ARCHITECTURE)
        folders << QStringLiteral("/usr/lib/" KD_LIBRARY_ARCHITECTURE);
    folders << QStringLiteral("/usr/lib");
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardError()).trimmed(),
              QStringLiteral("无法加载编码器库 libLockSDK.so（%1），不能调用 TP_ReadGuestCard")
                  .arg(folders.join(QStringLiteral("、"))));
}
