#pragma once
// ODBC connect strings built so that no value can add an attribute.

#include <QByteArray>

namespace kd::db {

// A value as it may stand after "KEY=": unchanged when plain; in braces, with
// every "}" doubled, when it holds ";", "=", "{", "}" or starts or ends with a
// blank - the form the driver manager reads as one value.
QByteArray quoteValue(const QByteArray& value);

// "DSN=<dataSource>;UID=<user>;PWD=<password>", each value quoted as above.
QByteArray connectString(const QByteArray& dataSource, const QByteArray& user,
                         const QByteArray& password);

// The same without the password, for showing what a transaction is set to.
QByteArray connectStringWithoutPassword(const QByteArray& dataSource, const QByteArray& user);

} // namespace kd::db
