#pragma once
// The two connection functions: fill the module's transaction and connect it
// through the ODBC driver manager's driver-connect call, never with a prompt.
// On failure the user gets one box titled "数据库连接错误" with the driver's
// error text, and the result is 0; on success 1. Neither disconnects first:
// a failed call leaves an earlier connection as it was, a successful one
// replaces it.
//
// gf_lj: fixed values - data source "hotel", user "sa".
// f_connect: the same function in every module. From section "Database" of
// the file named by gs_inifile:
//   Database            database name of the transaction
//   LogPassword         log-on password (HOTEL_DB_LOG_PASSWORD overrides it)
//   DataSource, User    data source and user of the connect string
//   DataSource.<module>, User.<module>
//                       the same for one module (lock, read, quorel); a
//                       non-empty value wins over the shared key
// Missing keys give the empty text; the driver then decides.
// The connect-string password comes from the environment (see secrets.h).

#include "core/app/application.h"

#include <sql.h>

namespace kd::db {

inline constexpr char kConnectOption[] = "SQL_DRIVER_CONNECT,SQL_DRIVER_NOPROMPT";

int gf_lj(kd::app::Application& app, kd::app::MessageSink& sink);
int f_connect(kd::app::Application& app, kd::app::MessageSink& sink);

// The ODBC connection handle of a connected transaction, or null.
SQLHDBC odbcConnection(const kd::app::Transaction& transaction);

} // namespace kd::db
