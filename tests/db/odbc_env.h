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
#include "tests/db/odbc_query.h"

#include <QString>

namespace kdtest {

// Writes the ini files, points the environment at them and creates the
// table.
kd::Status prepareOdbc();

QString odbcDir();

} // namespace kdtest
