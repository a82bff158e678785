#pragma once
// A throwaway PostgreSQL cluster for the password tests, from Debian's
// postgresql package: initdb makes it in a temporary folder, every login is
// checked with scram-sha-256, and the server listens only on a Unix socket
// in that folder, so no port or other server on the machine is touched.
// PostgreSQL refuses to run as root; run as root (as CI does), the cluster is
// made and served as `nobody`.
//
// The server is this program's child and gets a fast-shutdown signal when
// the program ends, however it ends; the destructor stops it and waits.

#include "core/result/result.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace kdtest {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes the cluster with `superuser` logging in with `password` and
    // starts the server. Fails, saying what is missing, when the PostgreSQL
    // programs or the psqlODBC driver are not installed.
    kd::Status start(const QByteArray& superuser, const QByteArray& password);

    // Runs one SQL statement as the superuser (psql).
    kd::Status execute(const QByteArray& sql);

    // Registers the psqlODBC driver and the data source `name` for database
    // `database` of this server in ini files named by ODBCSYSINI and
    // ODBCINI. unixODBC reads them once per process: call before any ODBC
    // call.
    kd::Status registerDataSource(const QByteArray& name, const QByteArray& database);

private:
    kd::Status runToEnd(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment);
    // Runs a server program, as `nobody` when this program is root.
    QStringList asServerUser(const QString& program) const;
    kd::Status giveToServerUser(const QString& path) const;

    QTemporaryDir dir_;
    QString binDir_;
    QString setpriv_;
    QByteArray superuser_;
    QByteArray password_;
    int serverUid_ = -1;  // -1: the server runs as this program's user
    int serverGid_ = -1;
    std::unique_ptr<QProcess> server_;
};

} // namespace kdtest
