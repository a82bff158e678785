/*
 * Runs the connection functions against the private ODBC data sources that prepareOdbc must have
 * set up beforehand. The Connect fixture gives each test a fresh Transaction, a sink that records
 * messages, a temporary folder for hotel.ini and an environment without password variables. Tests
 * call gf_lj, or f_connect mostly through connectWith, and then compare the returned status, the
 * Transaction's fields and the recorded messages. Where a connection must be live, a query on the
 * card table proves it, not the status alone.
 */
#include "core/db/connection.h"

#include "core/db/secrets.h"
#include "core/records/layout.h"
#include "tests/db/env_guard.h"
#include "tests/db/odbc_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using kd::db::Transaction;
using kdtest::EnvGuard;

namespace {

const QString kTitle = QString::fromUtf8("数据库连接错误");

// Keeps the messages in order instead of showing them, so a test can count them and compare their
// text.
struct RecordingSink : kd::db::MessageSink {
    std::vector<std::pair<QString, QString>> boxes;
    void message(const QString& title, const QString& text) override { boxes.emplace_back(title, text); }
};

// Every column of the record layout, selected by name: fails unless the
// table the connection reaches is iclock_make as the layout defines it.
QByteArray selectAllColumns()
{
    // Aggregates alone return one row even from an empty table, so there is a first column to
    // read. For columns a and b the text is SELECT COUNT(*), MAX(a), MAX(b) FROM iclock_make.
    QByteArray sql = QByteArrayLiteral("SELECT COUNT(*)");
    for (const auto& c : kd::records::iclockMakeColumns())
        sql += QByteArrayLiteral(", MAX(") + QByteArray(c.name.data(), qsizetype(c.name.size())) + ')';
    return sql + QByteArrayLiteral(" FROM iclock_make");
}

bool seesCardTable(const Transaction& t)
{
    // "0" is the row count of a table that is created empty and gets no rows from these tests. A
    // failed statement yields no value, which also compares unequal, so a missing column gives
    // false.
    SQLHDBC dbc = kd::db::odbcConnection(t);
    return dbc != SQL_NULL_HDBC && kdtest::queryFirst(dbc, selectAllColumns()) == QByteArray("0");
}

class Connect : public ::testing::Test {
protected:
    // hotel.ini in a folder of its own, handed over as a module would.
    kd::IniSettings ini(const QByteArray& databaseSection)
    {
        // The path is the same for each call within a test, so a second call replaces the first
        // file.
        const QString path = dir.filePath(QStringLiteral("hotel.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The caller's text lands directly under [Database], so it consists of bare key lines.
        f.write(QByteArrayLiteral("[MAIN]\r\nhotel=H001\r\n[Database]\r\n") + databaseSection);
        f.close();
        return kd::IniSettings(path);
    }

    kd::Status connectWith(const QByteArray& module, const QByteArray& databaseSection)
    {
        kd::IniSettings settings = ini(databaseSection);
        return kd::db::f_connect(sqlca, module, settings, sink);
    }

    // A failure is told once; the same text comes back and stays on sqlca.
    void expectOneFailure(const kd::Status& status, int code)
    {
        // ASSERT leaves only this helper, not the calling test. It keeps error() from being read
        // on a success and boxes[0] from an empty list; callers that read a box afterwards use
        // at(0), which throws when there is none.
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, code);
        // The sink collects over the whole test, so connects made earlier in the same test must
        // have been silent.
        ASSERT_EQ(sink.boxes.size(), 1u);
        EXPECT_EQ(sink.boxes[0].first, kTitle);
        EXPECT_FALSE(sink.boxes[0].second.isEmpty());
        EXPECT_EQ(QString::fromStdString(status.error().message), sink.boxes[0].second);
        EXPECT_EQ(sqlca.sqlErrText, sink.boxes[0].second);
        EXPECT_EQ(sqlca.sqlCode, -1);
    }

    QTemporaryDir dir;
    RecordingSink sink;
    Transaction sqlca;
    // These guards outlive any guard in a test body. A test that sets HOTEL_DB_PASSWORD puts it
    // back to unset when its body ends, and this member then restores what was there before the
    // fixture.
    EnvGuard noPassword{"HOTEL_DB_PASSWORD", std::nullopt};
    EnvGuard noPasswordFile{"HOTEL_DB_PASSWORD_FILE", std::nullopt};
    EnvGuard noLogPassword{"HOTEL_DB_LOG_PASSWORD", std::nullopt};
};

TEST_F(Connect, FixedValuesReachTheHotelCardTable)
{
    EnvGuard password("HOTEL_DB_PASSWORD", QByteArray("pw"));
    const kd::Status status = kd::db::gf_lj(sqlca, sink);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_TRUE(sink.boxes.empty());
    const auto& t = sqlca;
    EXPECT_TRUE(t.connected());
    EXPECT_EQ(t.sqlCode, 0);
    EXPECT_TRUE(t.sqlErrText.isEmpty());
    EXPECT_EQ(t.dbms, QStringLiteral("odbc"));
    EXPECT_EQ(t.userId, QStringLiteral("dba"));
    EXPECT_EQ(t.dbPass, QStringLiteral("pw"));
    EXPECT_TRUE(t.logId.isEmpty() && t.logPass.isEmpty() && t.serverName.isEmpty());
    // dbParm has no PWD attribute although dbPass holds the password.
    EXPECT_EQ(t.dbParm,
              QStringLiteral("ConnectString='DSN=hotel;UID=sa',"
                             "ConnectOption='SQL_DRIVER_CONNECT,SQL_DRIVER_NOPROMPT'"));
    EXPECT_TRUE(seesCardTable(t));
}

struct ModuleCase {
    const char* module;
    bool connects;
    const char* connectString;  // as shown in dbParm
};

class ConnectModule : public Connect, public ::testing::WithParamInterface<ModuleCase> {};

// One f_connect for all three modules; each may have a data source and user
// of its own, falling back to the shared keys.
TEST_P(ConnectModule, ReadsItsOwnSettings)
{
    const ModuleCase& c = GetParam();
    // "lock" has its own data source but takes the shared user sa; "read" has neither key and
    // falls back to nosuch, so it is refused; "quorel" overrides both and connects as clerk.
    const kd::Status status = connectWith(c.module, "Database=carddb\r\nLogPassword=lp\r\n"
                                                    "DataSource=nosuch\r\nUser=sa\r\n"
                                                    "DataSource.lock=hotel\r\n"
                                                    "DataSource.quorel=hotel\r\nUser.quorel=clerk\r\n");
    if (c.connects) {
        EXPECT_TRUE(status.ok()) << status.error().message;
        EXPECT_TRUE(sink.boxes.empty());
        EXPECT_TRUE(seesCardTable(sqlca));
    } else {
        expectOneFailure(status, kd::db::kConnectRefused);
        EXPECT_FALSE(sqlca.connected());
    }
    // These checks run for both outcomes: the fields are filled in even when the connection is
    // refused.
    const auto& t = sqlca;
    EXPECT_EQ(t.dbms, QStringLiteral("odbc"));
    EXPECT_EQ(t.database, QStringLiteral("carddb"));
    EXPECT_EQ(t.userId, QStringLiteral("dba"));
    EXPECT_EQ(t.logPass, QStringLiteral("lp"));
    EXPECT_TRUE(t.logId.isEmpty() && t.serverName.isEmpty());
    // The closing quote and comma belong to the prefix, so a longer user name such as "sab" would
    // not match.
    EXPECT_TRUE(t.dbParm.startsWith(QStringLiteral("ConnectString='%1',")
                                        .arg(QString::fromLatin1(c.connectString))))
        << t.dbParm.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, ConnectModule,
                         ::testing::Values(ModuleCase{"lock", true, "DSN=hotel;UID=sa"},
                                           ModuleCase{"read", false, "DSN=nosuch;UID=sa"},
                                           ModuleCase{"quorel", true, "DSN=hotel;UID=clerk"}),
                         [](const auto& p) { return std::string(p.param.module); });

TEST_F(Connect, MissingDataSourceIsToldOnce)
{
    expectOneFailure(connectWith("quorel", "DataSource=nosuch\r\nUser=sa\r\n"), kd::db::kConnectRefused);
    // This is the driver manager's own wording, so the message must carry its diagnostic text and
    // not just a general title.
    EXPECT_TRUE(sink.boxes.at(0).second.contains(QStringLiteral("Data source name not found")))
        << sink.boxes.at(0).second.toStdString();
    EXPECT_FALSE(sqlca.connected());
}

// The parameter is a data source name: needsfile points at a database that does not exist and may
// not be created, nodriver has no Driver key.
class NeedsMore : public Connect, public ::testing::WithParamInterface<const char*> {};

// Given too little, the driver fails instead of asking: the call returns (a
// prompt would hold it until the test's timeout) with one message.
TEST_P(NeedsMore, FailsWithoutPrompt)
{
    expectOneFailure(connectWith("read", QByteArrayLiteral("DataSource=") + GetParam() + "\r\n"),
                     kd::db::kConnectRefused);
    EXPECT_FALSE(sqlca.connected());
}

INSTANTIATE_TEST_SUITE_P(Db, NeedsMore, ::testing::Values("needsfile", "nodriver"),
                         [](const auto& p) { return std::string(p.param); });

// GoogleTest allows only letters, digits and underscores in these names, so the passwords cannot
// serve themselves. Names are matched by position: a password added to the list below needs a name
// at the same index, or the lookup runs past the array.
std::string hostileName(std::size_t index)
{
    static const char* const names[] = {"semicolon", "brace_break_out", "blanks", "driver_and_dsn"};
    return names[index];
}

class HostilePassword : public Connect, public ::testing::WithParamInterface<const char*> {};

// "other" names a driver that cannot load: had the password switched the
// data source, the connection would fail.
TEST_P(HostilePassword, CannotSwitchTheDataSource)
{
    const QByteArray password(GetParam());
    EnvGuard env("HOTEL_DB_PASSWORD", password);
    const kd::Status status = kd::db::gf_lj(sqlca, sink);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_TRUE(seesCardTable(sqlca));
    // Neither the value nor the PWD keyword may show, which also covers a password that was
    // changed by quoting.
    EXPECT_FALSE(sqlca.dbParm.contains(QString::fromLatin1(password)));
    EXPECT_FALSE(sqlca.dbParm.contains(QStringLiteral("PWD")));
}

// The second value begins with a brace that would close the quoting early. Doubled and wrapped it
// reads "{}}x;DSN=other;{}", which is still one value.
INSTANTIATE_TEST_SUITE_P(Db, HostilePassword,
                         ::testing::Values("x;DSN=other", "}x;DSN=other;{", " x;DSN=other ",
                                           "x;DRIVER=SQLite3;DSN=other"),
                         [](const auto& p) { return hostileName(p.index); });

TEST_F(Connect, PasswordNeverReachesTheMessage)
{
    // Unquoted, this password would lead the driver manager to "hotel".
    const QByteArray password("x;DSN=hotel");
    EnvGuard env("HOTEL_DB_PASSWORD", password);
    // A switch to "hotel" would also make the connect succeed, so this check fails in that case
    // even before the texts are searched.
    expectOneFailure(connectWith("quorel", "DataSource=nosuch\r\n"), kd::db::kConnectRefused);
    for (const QString& shown : {sink.boxes.at(0).first, sink.boxes.at(0).second, sqlca.sqlErrText, sqlca.dbParm})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(password))) << shown.toStdString();
}

TEST_F(Connect, RefusedPasswordFileStopsBeforeConnecting)
{
    const QString path = dir.filePath(QStringLiteral("pw"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The mode is set explicitly after the file is closed, because the umask might have made it
    // stricter. With 0644, group and others can read the file, and that is what must be refused.
    f.write("topsecret\n");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EnvGuard file("HOTEL_DB_PASSWORD_FILE", QFile::encodeName(path));

    expectOneFailure(kd::db::gf_lj(sqlca, sink), kd::db::kPasswordRefused);
    // The message names the file so the user can find it, but must not quote its content.
    EXPECT_TRUE(sink.boxes.at(0).second.contains(path));
    EXPECT_FALSE(sink.boxes.at(0).second.contains(QStringLiteral("topsecret")));
    EXPECT_FALSE(sqlca.connected());
}

TEST_F(Connect, FailureLeavesAnEarlierConnectionAlone)
{
    // This success leaves the sink empty, which the count of exactly one message below relies on.
    ASSERT_TRUE(kd::db::gf_lj(sqlca, sink).ok());
    const SQLHDBC first = kd::db::odbcConnection(sqlca);

    expectOneFailure(connectWith("read", "DataSource=nosuch\r\n"), kd::db::kConnectRefused);
    // sqlca now carries the error of the second attempt, yet it must still hold the first handle
    // and that handle must still answer queries.
    EXPECT_EQ(kd::db::odbcConnection(sqlca), first);
    EXPECT_TRUE(seesCardTable(sqlca));
}

TEST_F(Connect, WithoutSettingsFileTheValuesAreEmpty)
{
    kd::IniSettings absent(dir.filePath(QStringLiteral("absent.ini")));
    EnvGuard env("HOTEL_DB_LOG_PASSWORD", QByteArray("from-env"));
    // The driver decides what an empty data source means; some make a file
    // of that name in the working directory, so keep it in the test's own.
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process. It is put back right after the call,
    // since the temporary folder disappears with the fixture and later tests would be left in a
    // removed directory.
    QDir::setCurrent(dir.path());
    const kd::Status status = kd::db::f_connect(sqlca, "read", absent, sink);
    QDir::setCurrent(cwd);
    // Either outcome is accepted; what must hold is that a message appears exactly when the call
    // fails.
    EXPECT_EQ(status.ok(), sink.boxes.empty());
    EXPECT_TRUE(sqlca.database.isEmpty());
    EXPECT_EQ(sqlca.logPass, QStringLiteral("from-env"));
    EXPECT_TRUE(sqlca.dbParm.startsWith(QStringLiteral("ConnectString='DSN=;UID=',")));
    EXPECT_LE(sink.boxes.size(), 1u);
}

} // namespace
