#pragma once
// The two connection functions: fill the module's transaction and connect it
// through the ODBC driver manager's driver-connect call, never with a prompt.
// On failure the user gets one box titled "数据库连接错误" with the driver's
// error text, the transaction records it (sqlCode -1, sqlErrText) and the
// same text comes back as the error. Neither disconnects first: a failed call
// leaves an earlier connection as it was, a successful one replaces it.
//
// gf_lj: fixed values - data source "hotel", user "sa".
// f_connect: the same function in every module. From section "Database" of
// the settings it is given (hotel.ini):
//   Database            database name of the transaction
//   LogPassword         log-on password (HOTEL_DB_LOG_PASSWORD overrides it)
//   DataSource, User    data source and user of the connect string
//   DataSource.<module>, User.<module>
//                       the same for one module (lock, read, quorel); a
//                       non-empty value wins over the shared key
// Missing keys give the empty text; the driver then decides.
// The connect-string password comes from the environment (see secrets.h).

#include "core/db/transaction.h"
#include "core/result/result.h"
#include "core/settings/settings.h"

#include <QByteArray>
#include <QString>

#include <sql.h>

namespace kd::db {

inline constexpr char kConnectOption[] = "SQL_DRIVER_CONNECT,SQL_DRIVER_NOPROMPT";

// Error codes of the connection functions, besides kPasswordRefused
// (secrets.h) when the password file is refused.
enum ConnectError {
    kOdbcSetup = 310,  // the driver manager gave no usable environment or connection handle
    kConnectRefused,   // the driver-connect call failed
};

// What a connection function asks of a window: a modal box with a title, a
// text and OK.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void message(const QString& title, const QString& text) = 0;
};

kd::Status gf_lj(Transaction& sqlca, MessageSink& sink);

// `module` names the module for the per-module keys: "lock", "read" or
// "quorel".
kd::Status f_connect(Transaction& sqlca, const QByteArray& module, kd::Settings& settings,
                     MessageSink& sink);

// The ODBC connection handle of a connected transaction, or null.
SQLHDBC odbcConnection(const Transaction& transaction);

} // namespace kd::db
