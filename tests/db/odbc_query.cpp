#include "tests/db/odbc_query.h"

#include <sqlext.h>

#if defined(__SANITIZE_ADDRESS__)
// The ODBC driver manager and the drivers keep allocations of their own until
// exit, in a driver that is unloaded by then; leak checking cannot tell those
// from ours, so it is off for the ODBC test programs (address checks stay on).
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

namespace kdtest {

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
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)))
            result.reset();
        else if (columns > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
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

} // namespace kdtest
