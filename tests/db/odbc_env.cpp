#include "tests/db/odbc_env.h"

#include "core/records/layout.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlext.h>

#include <memory>

namespace kdtest {

namespace {

std::unique_ptr<QTemporaryDir>& dir()
{
    static std::unique_ptr<QTemporaryDir> d;
    return d;
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

QString odbcDir()
{
    return dir() ? dir()->path() : QString();
}

std::optional<QByteArray> queryFirst(SQLHDBC dbc, const QByteArray& sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return std::nullopt;
    QByteArray text = sql;
    std::optional<QByteArray> result;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
        result = QByteArray();
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        if (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
            char buffer[256] = {};
            SQLLEN length = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length))
                && length > 0)
                result = QByteArray(buffer);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return result;
}

QString prepareOdbc()
{
    dir() = std::make_unique<QTemporaryDir>();
    if (!dir()->isValid())
        return QStringLiteral("no temporary folder");
    const QString d = dir()->path();

    const QByteArray odbcinst = QByteArrayLiteral("[SQLite3]\nDriver=") + KD_SQLITE_ODBC_DRIVER + '\n';
    const QByteArray odbcini =
        QByteArrayLiteral("[hotel]\nDriver=SQLite3\nDatabase=") + local(d + QStringLiteral("/hotel.db"))
        + QByteArrayLiteral("\n\n[other]\nDriver=") + local(d + QStringLiteral("/no-such-driver.so"))
        + QByteArrayLiteral("\n\n[needsfile]\nDriver=SQLite3\nNoCreat=1\nDatabase=")
        + local(d + QStringLiteral("/absent.db"))
        + QByteArrayLiteral("\n\n[nodriver]\nDescription=names no driver\n");
    if (!writeText(d + QStringLiteral("/odbcinst.ini"), odbcinst)
        || !writeText(d + QStringLiteral("/odbc.ini"), odbcini))
        return QStringLiteral("cannot write the ini files");
    qputenv("ODBCSYSINI", local(d));
    qputenv("ODBCINI", local(d + QStringLiteral("/odbc.ini")));

    // The card table, created through the driver from the record layout.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    QByteArray cs = QByteArrayLiteral("DSN=hotel");
    QString error;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        error = QStringLiteral("cannot open the hotel data source");
    } else {
        if (!queryFirst(dbc, kd::records::createTableSql()))
            error = QStringLiteral("CREATE TABLE iclock_make failed");
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return error;
}

} // namespace kdtest
