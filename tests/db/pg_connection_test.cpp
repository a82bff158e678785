// The connection functions against a server that checks passwords: a
// throwaway PostgreSQL cluster (pg_cluster.h) reached through psqlODBC, where
// a wrong or mangled password is refused instead of ignored.

#include "core/db/connect_string.h"
#include "core/db/connection.h"
#include "tests/db/env_guard.h"
#include "tests/db/odbc_query.h"
#include "tests/db/pg_cluster.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using kdtest::EnvGuard;

namespace {

constexpr char kSaPassword[] = "Right-pw1";
// Blanks at both ends, ';', '=', '{' and '}': the server sees this password
// whole only if the connect string quotes it and the driver reads the quotes.
constexpr char kClerkPassword[] = " a;b}c {d=e} ";

const QString kTitle = QString::fromUtf8("数据库连接错误");

enum class Source { Environment, File };

struct PasswordCase {
    const char* name;
    const char* user;
    const char* password;
    Source source;
    bool connects;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

const PasswordCase kCases[] = {
    {"right_from_environment", "sa", kSaPassword, Source::Environment, true},
    {"right_from_file", "sa", kSaPassword, Source::File, true},
    {"wrong", "sa", "wrong;pw} x", Source::Environment, false},
    {"quoted_from_environment", "clerk", kClerkPassword, Source::Environment, true},
    {"quoted_from_file", "clerk", kClerkPassword, Source::File, true},
};

struct RecordingSink : kd::db::MessageSink {
    std::vector<std::pair<QString, QString>> boxes;
    void message(const QString& title, const QString& text) override { boxes.emplace_back(title, text); }
};

class PostgresLogin : public ::testing::TestWithParam<PasswordCase> {
protected:
    // hotel.ini naming the module's data source and user.
    kd::IniSettings ini(const QByteArray& user)
    {
        const QString path = dir_.filePath(QStringLiteral("hotel.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArrayLiteral("[Database]\r\nDataSource=hotel\r\nUser=") + user + "\r\n");
        f.close();
        return kd::IniSettings(path);
    }

    QByteArray passwordFile(const QByteArray& password)
    {
        const QString path = dir_.filePath(QStringLiteral("password"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(password + '\n');
        f.close();
        EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        return QFile::encodeName(path);
    }

    QTemporaryDir dir_;
    RecordingSink sink_;
    kd::db::Transaction sqlca_;
};

TEST_P(PostgresLogin, ServerDecides)
{
    const PasswordCase& c = GetParam();
    const QByteArray password(c.password);
    const bool fromFile = c.source == Source::File;
    EnvGuard environment("HOTEL_DB_PASSWORD", fromFile ? std::nullopt : std::optional(password));
    EnvGuard file("HOTEL_DB_PASSWORD_FILE", fromFile ? std::optional(passwordFile(password)) : std::nullopt);
    kd::IniSettings settings = ini(c.user);

    const kd::Status status = kd::db::f_connect(sqlca_, "lock", settings, sink_);

    if (c.connects) {
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_TRUE(sink_.boxes.empty());
        EXPECT_EQ(sqlca_.sqlCode, 0);
        // A live session of the role the password belongs to.
        EXPECT_EQ(kdtest::queryFirst(kd::db::odbcConnection(sqlca_), "SELECT current_user"), QByteArray(c.user));
    } else {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, kd::db::kConnectRefused);
        ASSERT_EQ(sink_.boxes.size(), 1u);
        EXPECT_EQ(sink_.boxes[0].first, kTitle);
        // The server's own words reach the clerk, through the driver.
        const QString refusal = QStringLiteral("password authentication failed for user \"%1\"")
                                    .arg(QLatin1String(c.user));
        EXPECT_TRUE(sink_.boxes[0].second.contains(refusal)) << sink_.boxes[0].second.toStdString();
        EXPECT_EQ(QString::fromStdString(status.error().message), sink_.boxes[0].second);
        EXPECT_EQ(sqlca_.sqlErrText, sink_.boxes[0].second);
        EXPECT_EQ(sqlca_.sqlCode, -1);
        EXPECT_FALSE(sqlca_.connected());
    }
    // No password, the one tried or a real one, plain or quoted, is shown.
    std::vector<QString> shown{sqlca_.sqlErrText, sqlca_.dbParm};
    for (const auto& [title, text] : sink_.boxes)
        shown.insert(shown.end(), {title, text});
    for (const QByteArray& secret : {password, QByteArray(kSaPassword), QByteArray(kClerkPassword)})
        for (const QByteArray& form : {secret, kd::db::quoteValue(secret)})
            for (const QString& s : shown)
                EXPECT_FALSE(s.contains(QString::fromLatin1(form))) << s.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, PostgresLogin, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);  // for the cluster's processes
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The developer's own settings must not leak into the tests.
    for (const char* name : {"HOTEL_DB_PASSWORD", "HOTEL_DB_PASSWORD_FILE", "HOTEL_DB_LOG_PASSWORD"})
        qunsetenv(name);

    // Missing PostgreSQL fails the run: skipping would hide that the
    // password path went untested.
    kdtest::PgCluster cluster;
    QByteArray clerk = kClerkPassword;
    clerk.replace('\'', "''");
    kd::Status ready = cluster.start("sa", kSaPassword);
    if (ready)
        ready = cluster.execute("CREATE ROLE clerk LOGIN PASSWORD '" + clerk + "'");
    if (ready)
        ready = cluster.registerDataSource("hotel", "postgres");
    if (!ready) {
        std::fprintf(stderr, "PostgreSQL test cluster: %s\n", ready.error().message.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
