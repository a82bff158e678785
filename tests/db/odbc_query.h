#pragma once
// What the ODBC test programs share: one query on a connection the code
// under test made.

#include <QByteArray>

#include <optional>

#include <sql.h>

namespace kdtest {

// Runs `sql` on the connection; returns the first column of the first row
// (empty for statements without rows), or nothing when the statement fails.
std::optional<QByteArray> queryFirst(SQLHDBC dbc, const QByteArray& sql);

} // namespace kdtest
