/*
 * Builds ODBC connect strings: connectString appends the password to what
 * connectStringWithoutPassword returns, and both pass each value through quoteValue.
 */
#include "core/db/connect_string.h"

namespace kd::db {

QByteArray quoteValue(const QByteArray& value)
{
    // A blank inside a value needs no braces.
    const bool needsBraces = value.contains(';') || value.contains('=') || value.contains('{')
                             || value.contains('}') || value.startsWith(' ') || value.endsWith(' ');
    if (!needsBraces)
        return value;
    QByteArray quoted = value;
    // Doubled before the outer braces go on, so the closing one stays single: a;b} becomes
    // {a;b}}}.
    quoted.replace('}', QByteArrayLiteral("}}"));
    return '{' + quoted + '}';
}

QByteArray connectStringWithoutPassword(const QByteArray& dataSource, const QByteArray& user)
{
    return QByteArrayLiteral("DSN=") + quoteValue(dataSource) + QByteArrayLiteral(";UID=")
           + quoteValue(user);
}

QByteArray connectString(const QByteArray& dataSource, const QByteArray& user,
                         const QByteArray& password)
{
    return connectStringWithoutPassword(dataSource, user) + QByteArrayLiteral(";PWD=")
           + quoteValue(password);
}

} // namespace kd::db
