/*
 * Runs a private PostgreSQL server for tests that need real password checks. start finds the
 * programs, cleans the environment, creates the cluster with initdb and returns once the server
 * accepts connections; execute and registerDataSource rely on it having succeeded. Server programs
 * are launched through setpriv, which changes the user when needed and ties their life to this
 * process. The user ids, set once in start, decide both that change and who owns the files.
 * Failures come back as a status whose text includes the output of the program that failed.
 */
#include "tests/db/pg_cluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace kdtest {

namespace {

// The socket is in the cluster's own folder, so the usual port is free there.
constexpr char kPort[] = "5432";

kd::Error failed(const QString& what)
{
    return kd::Error{1, what.toStdString()};
}

// Debian keeps each major version's server programs in
// /usr/lib/postgresql/<major>/bin; the newest is used.
kd::Result<QString> serverBinDir()
{
    const QString root = QStringLiteral("/usr/lib/postgresql");
    QStringList versions = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compares as numbers, so 16 comes before 9, where text order would put 9 first. A name that
    // is not a number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& version : versions) {
        const QString bin = root + u'/' + version + QStringLiteral("/bin");
        const auto has = [&](const char* program) {
            return QFileInfo(bin + u'/' + QLatin1String(program)).isExecutable();
        };
        // A version folder that lacks one of the three, for example one with client programs only,
        // is passed over for the next older one.
        if (has("initdb") && has("postgres") && has("psql"))
            return bin;
    }
    return failed(QStringLiteral("PostgreSQL server programs (initdb, postgres, psql) not found in "
                                 "%1/<version>/bin: install postgresql (scripts/install-deps.sh)")
                      .arg(root));
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

// The socket lies below this folder, and Unix socket paths are limited to roughly a hundred bytes,
// so a very long temporary path would keep the server from starting.
PgCluster::PgCluster() : dir_(QDir::tempPath() + QStringLiteral("/keydesk-pg-XXXXXX")) {}

PgCluster::~PgCluster()
{
    // Stops the server before the members go, so the folder is not deleted under a running server.
    // SIGINT makes PostgreSQL drop open sessions; SIGTERM would wait for clients to leave. The
    // signal reaches the server itself, because setpriv replaces itself with the program and keeps
    // the process id.
    if (server_ && server_->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(server_->processId()), SIGINT);  // fast shutdown
        server_->waitForFinished(-1);
    }
}

// Returns arguments for setpriv that end with the program, so callers append the program's own
// arguments. With user and group 65534 this gives --reuid=65534 --regid=65534 --clear-groups
// --pdeathsig=INT and the program; without a user change, only the last two.
QStringList PgCluster::asServerUser(const QString& program) const
{
    QStringList arguments;
    if (serverUid_ >= 0)
        arguments << QStringLiteral("--reuid=%1").arg(serverUid_) << QStringLiteral("--regid=%1").arg(serverGid_)
                  << QStringLiteral("--clear-groups");
    // Set after the user change, which would clear it: no server outlives the test.
    return arguments << QStringLiteral("--pdeathsig=INT") << program;
}

kd::Status PgCluster::giveToServerUser(const QString& path) const
{
    // Without a user change the files already belong to the right user. The change covers this one
    // path, not what lies inside it, so each item the server user needs is handed over separately.
    if (serverUid_ < 0)
        return {};
    if (::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(serverUid_),
                static_cast<gid_t>(serverGid_))
        != 0)
        return failed(QStringLiteral("cannot give %1 to nobody: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return {};
}

kd::Status PgCluster::runToEnd(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment)
{
    QProcess p;
    // Both output streams are merged, so the failure text below holds whatever the program
    // printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir_.path());
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    if (!p.waitForStarted(-1))
        return failed(QStringLiteral("%1 %2 did not start: %3")
                          .arg(program, arguments.join(u' '), p.errorString()));
    p.waitForFinished(-1);
    // An exit code means something only after a normal exit, so a crash is checked for separately.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return failed(QStringLiteral("%1 %2 failed:\n%3")
                          .arg(program, arguments.join(u' '), QString::fromLocal8Bit(p.readAll())));
    return {};
}

kd::Status PgCluster::start(const QByteArray& superuser, const QByteArray& password)
{
    // Kept because execute logs in with them later.
    superuser_ = superuser;
    password_ = password;
    const kd::Result<QString> bin = serverBinDir();
    if (!bin)
        return bin.error();
    binDir_ = *bin;
    // Checked before the cluster is made, so a missing driver is reported without waiting for
    // initdb.
    if (!QFileInfo(QStringLiteral(KD_PSQLODBC_DRIVER)).isFile())
        return failed(QStringLiteral("psqlODBC driver not found at %1: install odbc-postgresql "
                                     "(scripts/install-deps.sh)")
                          .arg(QStringLiteral(KD_PSQLODBC_DRIVER)));
    setpriv_ = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv_.isEmpty())
        return failed(QStringLiteral("setpriv (util-linux) not found"));
    if (!dir_.isValid())
        return failed(QStringLiteral("no temporary folder: %1").arg(dir_.errorString()));

    // Clients here reach this cluster only, with the password they are given:
    // no server, user or password file from the developer's environment.
    for (const char* name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE",
                             "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS", "PGDATA", "PGSYSCONFDIR"})
        qunsetenv(name);
    // No such file is created, so libpq finds no stored password and does not turn to the one in
    // the home directory.
    qputenv("PGPASSFILE", QFile::encodeName(dir_.filePath(QStringLiteral("no-pgpass"))));

    // The ids must be known before the first giveToServerUser call, which does nothing while they
    // are negative. They are copied at once, since getpwnam returns storage that a later call may
    // overwrite.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            return failed(QStringLiteral("running as root, and there is no user nobody to run PostgreSQL"));
        serverUid_ = static_cast<int>(nobody->pw_uid);
        serverGid_ = static_cast<int>(nobody->pw_gid);
    }
    // QTemporaryDir makes the folder accessible to its owner only, so another user could not even
    // enter it. Root can still write there afterwards.
    if (kd::Status given = giveToServerUser(dir_.path()); !given)
        return given;

    // initdb takes the superuser's password from a file only it reads.
    const QString passwordFile = dir_.filePath(QStringLiteral("superuser-password"));
    // Permissions are narrowed while this process still owns the file; only then is it handed
    // over.
    if (!writeText(passwordFile, password + '\n')
        || !QFile::setPermissions(passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed(QStringLiteral("cannot write %1").arg(passwordFile));
    if (kd::Status given = giveToServerUser(passwordFile); !given)
        return given;
    const QString data = dir_.filePath(QStringLiteral("data"));
    const kd::Status made = runToEnd(
        setpriv_,
        asServerUser(binDir_ + QStringLiteral("/initdb"))
            << QStringLiteral("--pgdata=") + data << QStringLiteral("--username=") + QString::fromLocal8Bit(superuser)
            << QStringLiteral("--pwfile=") + passwordFile << QStringLiteral("--auth=scram-sha-256")
            << QStringLiteral("--no-locale") << QStringLiteral("--encoding=UTF8") << QStringLiteral("--no-sync"),
        QProcessEnvironment::systemEnvironment());
    // Deleted before the result is looked at, so the password does not stay on disk when initdb
    // fails.
    QFile::remove(passwordFile);
    if (!made)
        return made;

    // The server creates its socket file here, so the folder must exist and belong to the server
    // user before the start.
    const QString socket = dir_.filePath(QStringLiteral("socket"));
    if (!QDir().mkdir(socket))
        return failed(QStringLiteral("cannot make %1").arg(socket));
    if (kd::Status given = giveToServerUser(socket); !given)
        return given;
    // Stored in the member before the start, so the destructor also stops a server whose start-up
    // fails further down.
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    server_->setWorkingDirectory(dir_.path());
    // No TCP at all; messages in English, as the tests read them.
    server_->start(setpriv_, asServerUser(binDir_ + QStringLiteral("/postgres"))
                                 << QStringLiteral("-D") << data << QStringLiteral("-k") << socket
                                 << QStringLiteral("-p") << QLatin1String(kPort) << QStringLiteral("-c")
                                 << QStringLiteral("listen_addresses=") << QStringLiteral("-c")
                                 << QStringLiteral("lc_messages=C") << QStringLiteral("-c")
                                 << QStringLiteral("fsync=off"));
    if (!server_->waitForStarted(-1))
        return failed(QStringLiteral("the PostgreSQL server did not start: %1").arg(server_->errorString()));
    // The server says when it takes connections; until then a login would fail.
    QByteArray log;
    // Output is gathered in one buffer because the sentence may arrive in two pieces. With no time
    // limit on the wait, false means the process has ended, and its last output goes into the
    // error.
    while (!log.contains("database system is ready to accept connections")) {
        if (!server_->waitForReadyRead(-1)) {
            log += server_->readAll();
            return failed(QStringLiteral("the PostgreSQL server ended while starting:\n%1")
                              .arg(QString::fromLocal8Bit(log)));
        }
        log += server_->readAll();
    }
    return {};
}

kd::Status PgCluster::execute(const QByteArray& sql)
{
    // The password is placed in the environment of psql alone; this process's own variables stay
    // as start left them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QString::fromLocal8Bit(password_));
    // psql runs without setpriv, as the login depends on the password and not on the system user.
    // An absolute path as host makes it use the socket in that folder.
    return runToEnd(binDir_ + QStringLiteral("/psql"),
                    {QStringLiteral("--no-psqlrc"), QStringLiteral("--quiet"), QStringLiteral("--set=ON_ERROR_STOP=1"),
                     QStringLiteral("--host=") + dir_.filePath(QStringLiteral("socket")),
                     QStringLiteral("--port=") + QLatin1String(kPort),
                     QStringLiteral("--username=") + QString::fromLocal8Bit(superuser_),
                     QStringLiteral("--dbname=postgres"), QStringLiteral("--command=") + QString::fromLocal8Bit(sql)},
                    environment);
}

kd::Status PgCluster::registerDataSource(const QByteArray& name, const QByteArray& database)
{
    const QString odbc = dir_.filePath(QStringLiteral("odbc"));
    // mkpath also succeeds when the folder exists, so a second call works, but it rewrites both
    // files and leaves only the newest data source.
    if (!QDir().mkpath(odbc))
        return failed(QStringLiteral("cannot make %1").arg(odbc));
    const QByteArray odbcinst = QByteArrayLiteral("[PostgreSQL]\nDriver=") + KD_PSQLODBC_DRIVER + '\n';
    // For "hotel" and "postgres" this writes a section [hotel] with Database=postgres. Servername
    // is the socket folder, and the port selects the file in it, .s.PGSQL.5432.
    const QByteArray odbcini = '[' + name + QByteArrayLiteral("]\nDriver=PostgreSQL\nServername=")
                               + QFile::encodeName(dir_.filePath(QStringLiteral("socket")))
                               + QByteArrayLiteral("\nPort=") + kPort + QByteArrayLiteral("\nDatabase=") + database
                               + '\n';
    if (!writeText(odbc + QStringLiteral("/odbcinst.ini"), odbcinst)
        || !writeText(odbc + QStringLiteral("/odbc.ini"), odbcini))
        return failed(QStringLiteral("cannot write the ini files in %1").arg(odbc));
    qputenv("ODBCSYSINI", QFile::encodeName(odbc));
    qputenv("ODBCINI", QFile::encodeName(odbc + QStringLiteral("/odbc.ini")));
    return {};
}

} // namespace kdtest
