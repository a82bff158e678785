#pragma once
// A private ODBC set-up for the connection tests: the SQLite driver and a few
// data sources in ini files under a temporary folder, named by ODBCSYSINI and
// ODBCINI. unixODBC reads and caches those files on its first call in a
// process, so prepare() must run before any ODBC call.
//
// Data sources:
//   hotel      SQLite database holding iclock_make, created from the record layout
//   other      names a driver library that does not exist: reaching it fails
//   needsfile  an SQLite database that must already exist, and does not
//   nodriver   names no driver at all

#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sql.h>

namespace kdtest {

// Writes the ini files, points the environment at them and creates the
// table.
kd::Status prepareOdbc();

QString odbcDir();

// Runs `sql` on the connection; returns the first column of the first row
// (empty for statements without rows), or nothing when the statement fails.
std::optional<QByteArray> queryFirst(SQLHDBC dbc, const QByteArray& sql);

} // namespace kdtest
