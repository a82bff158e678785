/*
 * Builds the ODBC surroundings of the test process: two ini files in a temporary folder, the
 * environment variables that lead unixODBC to them, and a SQLite file with the card table. The
 * environment is set before the first handle is allocated, because the driver manager would
 * otherwise look elsewhere. Each step that fails ends the set-up with a status naming it. The
 * folder is kept in a static, so it stays for the tests that run later.
 */
#include "tests/db/odbc_env.h"

#include "core/records/layout.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlext.h>

#include <memory>

namespace kdtest {

namespace {

// Null until prepareOdbc fills it, and until then odbcDir returns an empty string. Assigning a new
// folder deletes the one held before.
std::unique_ptr<QTemporaryDir>& dir()
{
    static std::unique_ptr<QTemporaryDir> d;
    return d;
}

bool writeText(const QString& path, const QByteArray& text)
{
    // A short write counts as a failure too.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Ini files and environment variables hold bytes, so paths are turned into the file system's
// encoding.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

QString odbcDir()
{
    return dir() ? dir()->path() : QString();
}

kd::Status prepareOdbc()
{
    const auto failed = [](const char* what) { return kd::Error{1, what}; };
    dir() = std::make_unique<QTemporaryDir>();
    if (!dir()->isValid())
        return failed("no temporary folder");
    const QString d = dir()->path();

    // The section name defined here is what the Driver=SQLite3 lines in odbc.ini refer to.
    const QByteArray odbcinst = QByteArrayLiteral("[SQLite3]\nDriver=") + KD_SQLITE_ODBC_DRIVER + '\n';
    const QByteArray odbcini =
        QByteArrayLiteral("[hotel]\nDriver=SQLite3\nDatabase=") + local(d + QStringLiteral("/hotel.db"))
        + QByteArrayLiteral("\n\n[other]\nDriver=") + local(d + QStringLiteral("/no-such-driver.so"))
        + QByteArrayLiteral("\n\n[needsfile]\nDriver=SQLite3\nNoCreat=1\nDatabase=")
        + local(d + QStringLiteral("/absent.db"))
        + QByteArrayLiteral("\n\n[nodriver]\nDescription=names no driver\n");
    if (!writeText(d + QStringLiteral("/odbcinst.ini"), odbcinst)
        || !writeText(d + QStringLiteral("/odbc.ini"), odbcini))
        return failed("cannot write the ini files");
    // ODBCSYSINI names a folder, ODBCINI a file.
    qputenv("ODBCSYSINI", local(d));
    qputenv("ODBCINI", local(d + QStringLiteral("/odbc.ini")));

    // The card table, created through the driver from the record layout.
    struct Handles {
        SQLHENV env = SQL_NULL_HENV;
        SQLHDBC dbc = SQL_NULL_HDBC;
        // Runs on every return below. The connection handle goes first, as ODBC requires before
        // its environment can be freed.
        ~Handles()
        {
            if (dbc != SQL_NULL_HDBC)
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            if (env != SQL_NULL_HENV)
                SQLFreeHandle(SQL_HANDLE_ENV, env);
        }
    } h;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env))) {
        h.env = SQL_NULL_HENV;
        return failed("no ODBC environment");
    }
    // The version must be declared before a connection handle can be allocated.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return failed("the driver manager refuses ODBC 3");
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        h.dbc = SQL_NULL_HDBC;
        return failed("no ODBC connection handle");
    }
    QByteArray cs = QByteArrayLiteral("DSN=hotel");
    if (!SQL_SUCCEEDED(SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT)))
        return failed("cannot open the hotel data source");
    // Success is an empty value here, as CREATE TABLE returns no rows. The outcome is only stored
    // for now, because a connected handle must be disconnected before it can be freed.
    const bool created = queryFirst(h.dbc, kd::records::createTableSql()).has_value();
    if (!SQL_SUCCEEDED(SQLDisconnect(h.dbc)))
        return failed("cannot close the hotel data source");
    if (!created)
        return failed("CREATE TABLE iclock_make failed");
    return {};
}

} // namespace kdtest
