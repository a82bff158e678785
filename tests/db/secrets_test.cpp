#include "core/db/secrets.h"

#include "tests/db/env_guard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using kdtest::EnvGuard;

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& content, mode_t mode)
{
    const QString path = dir.filePath(QStringLiteral("db-password"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return {};
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

struct FileCase {
    const char* name;
    mode_t mode;
    const char* content;
    bool accepted;
    const char* password;  // when accepted
};

class PasswordFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(PasswordFile, OnlyOwnerReadableFilesAreUsed)
{
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = writeFile(dir, c.content, c.mode);
    ASSERT_FALSE(path.isEmpty());
    EnvGuard noEnv("HOTEL_DB_PASSWORD", std::nullopt);
    EnvGuard file("HOTEL_DB_PASSWORD_FILE", QFile::encodeName(path));

    const kd::Result<QByteArray> s = kd::db::databasePassword();
    ASSERT_EQ(s.ok(), c.accepted) << (s ? std::string() : s.error().message);
    if (c.accepted) {
        EXPECT_EQ(s.value(), QByteArray(c.password));
    } else {
        const QString message = QString::fromStdString(s.error().message);
        EXPECT_EQ(s.error().code, kd::db::kPasswordRefused);
        EXPECT_TRUE(message.contains(path));
        EXPECT_FALSE(message.contains(QString::fromUtf8(c.content).trimmed()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Db, PasswordFile,
    ::testing::Values(FileCase{"owner_rw", 0600, "s3cret\n", true, "s3cret"},
                      FileCase{"owner_r", 0400, "s3cret", true, "s3cret"},
                      FileCase{"crlf", 0600, "s3;cret\r\nsecond line\n", true, "s3;cret"},
                      FileCase{"empty", 0600, "", true, ""},
                      FileCase{"group_readable", 0640, "s3cret\n", false, ""},
                      FileCase{"other_readable", 0604, "s3cret\n", false, ""},
                      FileCase{"world_readable", 0644, "s3cret\n", false, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PasswordSource, MissingFileAndDirectoryAreRefused)
{
    QTemporaryDir dir;
    EXPECT_FALSE(kd::db::readOwnerOnlyFile(dir.filePath(QStringLiteral("absent"))).ok());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_FALSE(kd::db::readOwnerOnlyFile(dir.path()).ok());
}

TEST(PasswordSource, EnvironmentWinsOverFileAndNothingMeansEmpty)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "from-file\n", 0644);  // would be refused if read
    {
        EnvGuard env("HOTEL_DB_PASSWORD", QByteArray("from-env"));
        EnvGuard file("HOTEL_DB_PASSWORD_FILE", QFile::encodeName(path));
        const auto s = kd::db::databasePassword();
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s.value(), QByteArray("from-env"));
    }
    EnvGuard env("HOTEL_DB_PASSWORD", std::nullopt);
    EnvGuard file("HOTEL_DB_PASSWORD_FILE", std::nullopt);
    const auto s = kd::db::databasePassword();
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.value().isEmpty());
}

TEST(PasswordSource, LogPasswordFromSettingsUnlessEnvironmentSaysOtherwise)
{
    {
        EnvGuard env("HOTEL_DB_LOG_PASSWORD", std::nullopt);
        EXPECT_EQ(kd::db::logPassword("ini-value"), QByteArray("ini-value"));
    }
    EnvGuard env("HOTEL_DB_LOG_PASSWORD", QByteArray(""));
    EXPECT_EQ(kd::db::logPassword("ini-value"), QByteArray(""));
}

} // namespace
