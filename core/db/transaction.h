#pragma once
// The module's one database connection description, `sqlca`. Kept apart from
// the connection functions so that forms can hold one without ODBC.

#include <QString>

#include <memory>

namespace kd::db {

// Stays unconnected unless a connection function fills and connects it.
struct Transaction {
    QString dbms;          // interface kind
    QString database;      // database name
    QString userId;
    QString dbPass;        // never shown or logged
    QString logId;
    QString logPass;       // never shown or logged
    QString serverName;
    QString dbParm;        // connect string without the password, and the connect option
    long sqlCode = 0;      // 0 = last operation succeeded
    QString sqlErrText;
    // The live connection, owned here; empty while unconnected. Opaque so
    // this header needs no driver manager: the last reference closes it.
    std::shared_ptr<void> connection;
    bool connected() const { return static_cast<bool>(connection); }
};

} // namespace kd::db
