#include "core/db/connection.h"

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

using kd::app::Application;
using kd::app::Module;
using kdtest::EnvGuard;

namespace {

const QString kTitle = QString::fromUtf8("数据库连接错误");

struct RecordingSink : kd::app::MessageSink {
    std::vector<std::pair<QString, QString>> boxes;
    void message(const QString& title, const QString& text) override { boxes.emplace_back(title, text); }
};

// Every column of the record layout, selected by name: fails unless the
// table the connection reaches is iclock_make as the layout defines it.
QByteArray selectAllColumns()
{
    QByteArray sql = QByteArrayLiteral("SELECT COUNT(*)");
    for (const auto& c : kd::records::iclockMakeColumns())
        sql += QByteArrayLiteral(", MAX(") + QByteArray(c.name.data(), qsizetype(c.name.size())) + ')';
    return sql + QByteArrayLiteral(" FROM iclock_make");
}

bool seesCardTable(const kd::app::Transaction& t)
{
    SQLHDBC dbc = kd::db::odbcConnection(t);
    return dbc != SQL_NULL_HDBC && kdtest::queryFirst(dbc, selectAllColumns()) == QByteArray("0");
}

class Connect : public ::testing::Test {
protected:
    // hotel.ini in a folder of its own, named by gs_inifile as a module would.
    void useIni(Application& app, const QByteArray& databaseSection)
    {
        const QString path = dir.filePath(QStringLiteral("hotel.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArrayLiteral("[MAIN]\r\nhotel=H001\r\n[Database]\r\n") + databaseSection);
        f.close();
        app.globals.gs_inifile = QFile::encodeName(path);
    }

    QTemporaryDir dir;
    RecordingSink sink;
    EnvGuard noPassword{"HOTEL_DB_PASSWORD", std::nullopt};
    EnvGuard noPasswordFile{"HOTEL_DB_PASSWORD_FILE", std::nullopt};
    EnvGuard noLogPassword{"HOTEL_DB_LOG_PASSWORD", std::nullopt};
};

TEST_F(Connect, FixedValuesReachTheHotelCardTable)
{
    Application app(Module::Read);
    EnvGuard password("HOTEL_DB_PASSWORD", QByteArray("pw"));
    ASSERT_EQ(kd::db::gf_lj(app, sink), 1);
    EXPECT_TRUE(sink.boxes.empty());
    const auto& t = app.sqlca;
    EXPECT_TRUE(t.connected());
    EXPECT_EQ(t.sqlCode, 0);
    EXPECT_TRUE(t.sqlErrText.isEmpty());
    EXPECT_EQ(t.dbms, QStringLiteral("odbc"));
    EXPECT_EQ(t.userId, QStringLiteral("dba"));
    EXPECT_EQ(t.dbPass, QStringLiteral("pw"));
    EXPECT_TRUE(t.logId.isEmpty() && t.logPass.isEmpty() && t.serverName.isEmpty());
    EXPECT_EQ(t.dbParm,
              QStringLiteral("ConnectString='DSN=hotel;UID=sa',"
                             "ConnectOption='SQL_DRIVER_CONNECT,SQL_DRIVER_NOPROMPT'"));
    EXPECT_TRUE(seesCardTable(t));
}

struct ModuleCase {
    const char* name;
    Module module;
    int result;
    const char* connectString;  // as shown in dbParm
};

class ConnectModule : public Connect, public ::testing::WithParamInterface<ModuleCase> {};

// One f_connect for all three modules; each may have a data source and user
// of its own, falling back to the shared keys.
TEST_P(ConnectModule, ReadsItsOwnSettings)
{
    const ModuleCase& c = GetParam();
    Application app(c.module);
    useIni(app, "Database=carddb\r\nLogPassword=lp\r\n"
                "DataSource=nosuch\r\nUser=sa\r\n"
                "DataSource.lock=hotel\r\n"
                "DataSource.quorel=hotel\r\nUser.quorel=clerk\r\n");

    EXPECT_EQ(kd::db::f_connect(app, sink), c.result);
    const auto& t = app.sqlca;
    EXPECT_EQ(t.connected(), c.result == 1);
    EXPECT_EQ(sink.boxes.size(), c.result == 1 ? 0u : 1u);
    EXPECT_EQ(t.dbms, QStringLiteral("odbc"));
    EXPECT_EQ(t.database, QStringLiteral("carddb"));
    EXPECT_EQ(t.userId, QStringLiteral("dba"));
    EXPECT_EQ(t.logPass, QStringLiteral("lp"));
    EXPECT_TRUE(t.logId.isEmpty() && t.serverName.isEmpty());
    EXPECT_TRUE(t.dbParm.startsWith(QStringLiteral("ConnectString='%1',")
                                        .arg(QString::fromLatin1(c.connectString))))
        << t.dbParm.toStdString();
    if (c.result == 1) {
        EXPECT_TRUE(seesCardTable(t));
    }
}

INSTANTIATE_TEST_SUITE_P(Db, ConnectModule,
                         ::testing::Values(ModuleCase{"lock", Module::Lock, 1, "DSN=hotel;UID=sa"},
                                           ModuleCase{"read", Module::Read, 0, "DSN=nosuch;UID=sa"},
                                           ModuleCase{"quorel", Module::Quorel, 1, "DSN=hotel;UID=clerk"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Connect, MissingDataSourceGivesOneMessageAndZero)
{
    Application app(Module::Quorel);
    useIni(app, "DataSource=nosuch\r\nUser=sa\r\n");
    EXPECT_EQ(kd::db::f_connect(app, sink), 0);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].first, kTitle);
    EXPECT_TRUE(sink.boxes[0].second.contains(QStringLiteral("Data source name not found")))
        << sink.boxes[0].second.toStdString();
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_NE(app.sqlca.sqlCode, 0);
    EXPECT_EQ(app.sqlca.sqlErrText, sink.boxes[0].second);
}

class NeedsMore : public Connect, public ::testing::WithParamInterface<const char*> {};

// Given too little, the driver fails instead of asking: the call returns (a
// prompt would hold it until the test's timeout) with one message.
TEST_P(NeedsMore, FailsWithoutPrompt)
{
    Application app(Module::Read);
    useIni(app, QByteArrayLiteral("DataSource=") + GetParam() + QByteArrayLiteral("\r\n"));
    EXPECT_EQ(kd::db::f_connect(app, sink), 0);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].first, kTitle);
    EXPECT_FALSE(sink.boxes[0].second.isEmpty());
    EXPECT_FALSE(app.sqlca.connected());
}

INSTANTIATE_TEST_SUITE_P(Db, NeedsMore, ::testing::Values("needsfile", "nodriver"),
                         [](const auto& p) { return std::string(p.param); });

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
    Application app(Module::Read);
    ASSERT_EQ(kd::db::gf_lj(app, sink), 1) << (sink.boxes.empty() ? "" : sink.boxes[0].second.toStdString());
    EXPECT_TRUE(seesCardTable(app.sqlca));
    EXPECT_FALSE(app.sqlca.dbParm.contains(QString::fromLatin1(password)));
    EXPECT_FALSE(app.sqlca.dbParm.contains(QStringLiteral("PWD")));
}

INSTANTIATE_TEST_SUITE_P(Db, HostilePassword,
                         ::testing::Values("x;DSN=other", "}x;DSN=other;{", " x;DSN=other ",
                                           "x;DRIVER=SQLite3;DSN=other"),
                         [](const auto& p) { return hostileName(p.index); });

TEST_F(Connect, PasswordNeverReachesTheMessage)
{
    // Unquoted, this password would lead the driver manager to "hotel".
    const QByteArray password("x;DSN=hotel");
    EnvGuard env("HOTEL_DB_PASSWORD", password);
    Application app(Module::Quorel);
    useIni(app, "DataSource=nosuch\r\n");
    EXPECT_EQ(kd::db::f_connect(app, sink), 0);
    ASSERT_EQ(sink.boxes.size(), 1u);
    for (const QString& shown : {sink.boxes[0].first, sink.boxes[0].second, app.sqlca.sqlErrText,
                                 app.sqlca.dbParm})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(password))) << shown.toStdString();
}

TEST_F(Connect, RefusedPasswordFileStopsBeforeConnecting)
{
    const QString path = dir.filePath(QStringLiteral("pw"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("topsecret\n");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EnvGuard file("HOTEL_DB_PASSWORD_FILE", QFile::encodeName(path));

    Application app(Module::Read);
    EXPECT_EQ(kd::db::gf_lj(app, sink), 0);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].first, kTitle);
    EXPECT_TRUE(sink.boxes[0].second.contains(path));
    EXPECT_FALSE(sink.boxes[0].second.contains(QStringLiteral("topsecret")));
    EXPECT_FALSE(app.sqlca.connected());
    EXPECT_NE(app.sqlca.sqlCode, 0);
}

TEST_F(Connect, FailureLeavesAnEarlierConnectionAlone)
{
    Application app(Module::Read);
    ASSERT_EQ(kd::db::gf_lj(app, sink), 1);
    const SQLHDBC first = kd::db::odbcConnection(app.sqlca);

    useIni(app, "DataSource=nosuch\r\n");
    EXPECT_EQ(kd::db::f_connect(app, sink), 0);
    EXPECT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(kd::db::odbcConnection(app.sqlca), first);
    EXPECT_TRUE(seesCardTable(app.sqlca));
}

TEST_F(Connect, WithoutSettingsFileTheValuesAreEmpty)
{
    Application app(Module::Read);
    app.globals.gs_inifile = QFile::encodeName(dir.filePath(QStringLiteral("absent.ini")));
    EnvGuard env("HOTEL_DB_LOG_PASSWORD", QByteArray("from-env"));
    // The driver decides what an empty data source means; some make a file
    // of that name in the working directory, so keep it in the test's own.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    kd::db::f_connect(app, sink);
    QDir::setCurrent(cwd);
    EXPECT_TRUE(app.sqlca.database.isEmpty());
    EXPECT_EQ(app.sqlca.logPass, QStringLiteral("from-env"));
    EXPECT_TRUE(app.sqlca.dbParm.startsWith(QStringLiteral("ConnectString='DSN=;UID=',")));
    EXPECT_LE(sink.boxes.size(), 1u);
}

} // namespace
