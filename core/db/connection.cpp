/*
 * Opens an ODBC connection for a Transaction and reports failure through a MessageSink. gf_lj with
 * fixed values and f_connect with values from the settings both end in fillAndConnect, which gets
 * the password, fills the transaction and hands over to connect. Failures go through fail, so the
 * transaction, the message and the returned error carry the same text. After success the
 * transaction holds the handles, and odbcConnection lends out the connection handle.
 */
#include "core/db/connection.h"

#include "core/db/connect_string.h"
#include "core/db/secrets.h"
#include "core/text/text.h"

#include <sqlext.h>

#include <memory>

namespace kd::db {

namespace {

const QString kErrorTitle = QString::fromUtf8("数据库连接错误");

// Held by a shared_ptr, so an early return from connect() frees whatever was allocated so far.
struct OdbcHandles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;

    // Teardown has no one to tell of a failure; the handles go either way.
    ~OdbcHandles()
    {
        // ODBC requires this order: disconnect, free the connection, then free its environment.
        // Freeing an open connection, or an environment that still has one, is refused.
        if (connected)
            SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Joins the records left by the last call on this handle. Call it before any other ODBC call on
// the same handle, which would discard them.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList parts;
    // Records are numbered from 1; asking past the last one fails and ends the loop.
    for (SQLSMALLINT i = 1;; ++i) {
        // Five characters of SQLSTATE and the terminator.
        SQLCHAR state[6] = {};
        SQLCHAR text[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text,
                                           static_cast<SQLSMALLINT>(sizeof text), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        parts << QStringLiteral("SQLSTATE = %1\n%2")
                     .arg(QString::fromLatin1(reinterpret_cast<const char*>(state)),
                          QString::fromLocal8Bit(reinterpret_cast<const char*>(text)));
    }
    if (parts.isEmpty())
        return QString::fromUtf8("ODBC 驱动程序管理器未给出错误信息。");
    return parts.join(u'\n');
}

// Some drivers echo the connect string in their messages; the password must
// not reach a message box that way.
QString withoutSecret(QString text, const QByteArray& password)
{
    if (password.isEmpty())
        return text;
    // The quoted form goes first: for p;q, replacing the plain form first would leave {***}. The
    // plain form alone would also miss a}b, which is quoted as {a}}b}. Each form is decoded both
    // as local 8-bit and as GBK, as the two can give different text.
    for (const QByteArray& form : {quoteValue(password), password}) {
        text.replace(QString::fromLocal8Bit(form), QStringLiteral("***"));
        text.replace(kd::text::fromGbk(form), QStringLiteral("***"));
    }
    return text;
}

// Shows a message on each call, so a failure must pass through here once; callers just return its
// result.
kd::Error fail(Transaction& t, MessageSink& sink, int code, const QString& text)
{
    t.sqlCode = -1;
    t.sqlErrText = text;
    sink.message(kErrorTitle, text);
    return kd::Error{code, text.toStdString()};
}

// Connects `t` with the connect string; on failure tells the user once.
kd::Status connect(Transaction& t, MessageSink& sink, const QByteArray& connectString,
                   const QByteArray& password)
{
    auto handles = std::make_shared<OdbcHandles>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles->env))) {
        // Nulled so the destructor does not free it; with no handle there are no diagnostics to
        // read, hence the fixed text.
        handles->env = SQL_NULL_HENV;
        return fail(t, sink, kOdbcSetup, QString::fromUtf8("无法初始化 ODBC 环境。"));
    }
    // Unset, the connection handle below would be refused with a sequence
    // error that hides the cause; report this call's own diagnostics.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(handles->env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return fail(t, sink, kOdbcSetup, diagnostics(SQL_HANDLE_ENV, handles->env));
    // A failed allocation leaves its diagnostics on the parent handle, so the environment is asked
    // here.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, handles->env, &handles->dbc))) {
        handles->dbc = SQL_NULL_HDBC;
        return fail(t, sink, kOdbcSetup, withoutSecret(diagnostics(SQL_HANDLE_ENV, handles->env), password));
    }

    // No window and SQL_DRIVER_NOPROMPT: a connection lacking anything fails
    // rather than asking. The completed string is not requested, as it would
    // carry the password back.
    QByteArray in = connectString;
    const SQLRETURN rc = SQLDriverConnect(handles->dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
        return fail(t, sink, kConnectRefused,
                    withoutSecret(diagnostics(SQL_HANDLE_DBC, handles->dbc), password));

    // Set only now, so the destructor disconnects only what was really opened. Until the move
    // below, t.connection keeps what it held before.
    handles->connected = true;
    t.connection = std::move(handles);
    t.sqlCode = 0;
    t.sqlErrText.clear();
    return {};
}

// The text to display, for example ConnectString='DSN=hotel;UID=sa' followed by the option. Both
// arguments go into one arg() call, so a %2 inside a value is not expanded.
QString dbParm(const QByteArray& dataSource, const QByteArray& user)
{
    return QStringLiteral("ConnectString='%1',ConnectOption='%2'")
        .arg(kd::text::fromGbk(connectStringWithoutPassword(dataSource, user)),
             QString::fromLatin1(kConnectOption));
}

// Fills what both functions set alike and connects; a refused password
// stops before any driver call.
kd::Status fillAndConnect(Transaction& t, MessageSink& sink, const QByteArray& dataSource,
                          const QByteArray& user)
{
    const kd::Result<QByteArray> password = databasePassword();
    const QByteArray pw = password ? password.value() : QByteArray();
    t.dbms = QStringLiteral("odbc");
    t.userId = QStringLiteral("dba");
    t.dbPass = QString::fromLocal8Bit(pw);
    t.logId.clear();
    t.serverName.clear();
    t.dbParm = dbParm(dataSource, user);
    // Checked after the fields are filled, so the transaction shows its settings even when no
    // password could be had.
    if (!password)
        return fail(t, sink, password.error().code, QString::fromStdString(password.error().message));
    return connect(t, sink, connectString(dataSource, user, pw), pw);
}

} // namespace

kd::Status gf_lj(Transaction& t, MessageSink& sink)
{
    t.logPass.clear();
    return fillAndConnect(t, sink, QByteArrayLiteral("hotel"), QByteArrayLiteral("sa"));
}

kd::Status f_connect(Transaction& t, const QByteArray& module, kd::Settings& settings, MessageSink& sink)
{
    const QByteArray section = QByteArrayLiteral("Database");
    auto setting = [&](const QByteArray& key) { return settings.read(section, key, QByteArray()); };
    // A module's own key wins over the shared one: for module lock, DataSource.lock is tried
    // before DataSource. An empty value counts as absent.
    auto moduleSetting = [&](const QByteArray& key) {
        const QByteArray own = setting(key + '.' + module);
        return own.isEmpty() ? setting(key) : own;
    };

    t.database = kd::text::fromGbk(setting(QByteArrayLiteral("Database")));
    t.logPass = kd::text::fromGbk(logPassword(setting(QByteArrayLiteral("LogPassword"))));
    return fillAndConnect(t, sink, moduleSetting(QByteArrayLiteral("DataSource")),
                          moduleSetting(QByteArrayLiteral("User")));
}

// The caller must not free the handle; it is valid while the transaction's connection lives, and
// null before any connect.
SQLHDBC odbcConnection(const Transaction& transaction)
{
    const auto* handles = static_cast<const OdbcHandles*>(transaction.connection.get());
    return handles ? handles->dbc : SQL_NULL_HDBC;
}

} // namespace kd::db
