// Planted files where a clerk's file should be: the bounded, non-blocking
// read of kd::platform and hotel.ini's reads and writes over it. Every case
// runs in a child with an alarm, so one that waited on a FIFO fails its row
// ("hung") instead of holding up the suite.
#include "core/platform/file.h"
#include "core/settings/profile.h"
#include "tests/support/desk_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

constexpr unsigned kAlarmSeconds = 20;

// What stands under the name.
enum class Planted { kFifo, kLinkToFifo, kLinkToZero, kSparseOverBound, kFolder };

struct PlantedCase {
    const char* name;
    Planted planted;
    int smallFileError;  // what readSmallFile says
    int profileError;    // what hotel.ini's reads and writes say
    const char* reason;  // in the clerk's message
};

const PlantedCase kPlanted[] = {
    {"fifo", Planted::kFifo, kd::platform::kFileNotRegular, kd::profile::kNotRegular, "不是普通文件"},
    {"link_to_a_fifo", Planted::kLinkToFifo, kd::platform::kFileNotRegular, kd::profile::kNotRegular, "不是普通文件"},
    {"link_to_dev_zero", Planted::kLinkToZero, kd::platform::kFileNotRegular, kd::profile::kNotRegular,
     "不是普通文件"},
    {"sparse_file_over_the_bound", Planted::kSparseOverBound, kd::platform::kFileTooLarge, kd::profile::kTooLarge,
     "大小超过上限 64 MiB"},
    {"folder", Planted::kFolder, kd::platform::kFileNotRegular, kd::profile::kNotRegular, "不是普通文件"},
};

// Makes `what` under `path`; a sparse file is `bound` + 1 bytes long and
// costs no disk.
bool plant(const QTemporaryDir& dir, const QString& path, Planted what, std::uint64_t bound)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray elsewhere = QFile::encodeName(dir.filePath(QStringLiteral("elsewhere.fifo")));
    switch (what) {
    case Planted::kFifo: return ::mkfifo(name.constData(), 0666) == 0;
    case Planted::kLinkToFifo:
        return ::mkfifo(elsewhere.constData(), 0666) == 0 && ::symlink(elsewhere.constData(), name.constData()) == 0;
    case Planted::kLinkToZero: return ::symlink("/dev/zero", name.constData()) == 0;
    case Planted::kSparseOverBound: {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bound + 1)) == 0;
        if (fd >= 0)
            ::close(fd);
        return sized;
    }
    case Planted::kFolder: return QDir().mkdir(path);
    }
    return false;
}

// "<code> <message>" of a failed call, or "ok <what it gave>"; "hung" when
// it waited.
std::string outcome(const std::function<std::string()>& call)
{
    return kd::test::inChild(call, kd::test::InChild{.alarmSeconds = kAlarmSeconds});
}

std::string said(const kd::Error& e) { return std::to_string(e.code) + " " + e.message; }

class PlantedTest : public ::testing::TestWithParam<PlantedCase> {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("hotel.ini"));
};

TEST_P(PlantedTest, SmallFileReadRefusesAtOnce)
{
    const PlantedCase& c = GetParam();
    constexpr std::uint64_t kBound = 4096;
    ASSERT_TRUE(plant(dir, path, c.planted, kBound));
    const std::string got = outcome([&] {
        const kd::Result<std::string> text = kd::platform::readSmallFile(QFile::encodeName(path).toStdString(), kBound);
        return text ? "ok " + std::to_string(text->size()) : said(text.error());
    });
    EXPECT_EQ(got.substr(0, got.find(' ')), std::to_string(c.smallFileError)) << got;
}

TEST_P(PlantedTest, HotelIniReadIsAnErrorNamingTheFileAndTheReason)
{
    const PlantedCase& c = GetParam();
    ASSERT_TRUE(plant(dir, path, c.planted, kd::profile::kMaxFileBytes));
    const std::string got = outcome([&] {
        const kd::Result<QByteArray> value = kd::profile::readValue(path, "MAIN", "hotel", "<default>");
        return value ? "ok " + value->toStdString() : said(value.error());
    });
    EXPECT_EQ(got, std::to_string(c.profileError) + " 无法读取 " + QFileInfo(path).absoluteFilePath().toStdString()
                       + "：" + c.reason);
    // The reader that has no use for the reason gets the default, as for a missing file.
    EXPECT_EQ(outcome([&] { return kd::profile::read(path, "MAIN", "hotel", "<default>").toStdString(); }),
              "<default>");
}

TEST_P(PlantedTest, HotelIniWriteIsRefusedAndChangesNothing)
{
    const PlantedCase& c = GetParam();
    ASSERT_TRUE(plant(dir, path, c.planted, kd::profile::kMaxFileBytes));
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    const auto entries = [this] { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
    const QStringList entriesBefore = entries();
    const std::string got = outcome([&] {
        const kd::Status written = kd::profile::write(path, "MAIN", "DATEMAN", "answer");
        return written ? std::string("ok") : said(written.error());
    });
    EXPECT_EQ(got, std::to_string(c.profileError) + " 无法写入 " + QFileInfo(path).absoluteFilePath().toStdString()
                       + "：" + c.reason);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    // Nothing made beside it.
    EXPECT_EQ(entries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedTest, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<PlantedCase>& row) { return std::string(row.param.name); });

// A regular file is read whole up to its bound, a byte more is refused; a
// missing file is said to be missing.
TEST(SmallFile, ReadsUpToTheBoundAndNoMore)
{
    QTemporaryDir dir;
    const std::string at = QFile::encodeName(dir.filePath(QStringLiteral("at"))).toStdString();
    const std::string over = QFile::encodeName(dir.filePath(QStringLiteral("over"))).toStdString();
    for (const auto& [file, size] : {std::pair{at, 16}, std::pair{over, 17}}) {
        QFile f(QFile::decodeName(file.c_str()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(size, 'x')), size);
    }
    const kd::Result<std::string> whole = kd::platform::readSmallFile(at, 16);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(*whole, std::string(16, 'x'));

    const kd::Result<std::string> refused = kd::platform::readSmallFile(over, 16);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kd::platform::kFileTooLarge);
    EXPECT_EQ(refused.error().message, "大小超过上限 16 字节");

    const kd::Result<std::string> missing =
        kd::platform::readSmallFile(QFile::encodeName(dir.filePath(QStringLiteral("none"))).toStdString(), 16);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, kd::platform::kFileMissing);
}

TEST(SmallFile, BoundsReadAsTheyAreSaid)
{
    EXPECT_EQ(kd::platform::boundText(64u << 20), "64 MiB");
    EXPECT_EQ(kd::platform::boundText(64u << 10), "64 KiB");
    EXPECT_EQ(kd::platform::boundText(4097), "4097 字节");
}

} // namespace
