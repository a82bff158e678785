#pragma once
// Where the database passwords come from. Never from the program and never
// from a file others can read; the values are not logged or shown anywhere.
//
// Connect-string password (PWD, also the transaction's database password):
//   1. HOTEL_DB_PASSWORD, when set (even to the empty text);
//   2. else the file named by HOTEL_DB_PASSWORD_FILE, when set: its first
//      line (without the line end). The file must be a regular file that
//      neither its group nor others may read; otherwise it is refused;
//   3. else the empty text.
// Log-on password: HOTEL_DB_LOG_PASSWORD when set, else the `LogPassword`
// value that existing hotel.ini files carry.

#include "core/result/result.h"

#include <QByteArray>
#include <QString>

namespace kd::db {

// Error code of a password source that was refused or unreadable; the message
// names the file, never its content.
enum PasswordError {
    kPasswordRefused = 300,
};

kd::Result<QByteArray> databasePassword();

// The first line of a file only its owner can read.
kd::Result<QByteArray> readOwnerOnlyFile(const QString& path);

QByteArray logPassword(const QByteArray& fromSettings);

} // namespace kd::db
