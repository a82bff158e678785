#include "core/pms/pms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kd::pms {

namespace {

// A time-out must be finite: zero, negative or unreadable values keep the
// default, and anything longer than the longest sensible wait is cut to it -
// a desk must never hang on a server that keeps the line open.
long readTimeout(const QString& text, long fallback)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v <= 0)
        return fallback;
    return static_cast<long>(std::min<qlonglong>(v, kMaxTimeoutMs));
}

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Library users without an application object (tools, tests).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

void readSiteFile(const QString& file, Config& config)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("pms_base_url")) {
            config.baseUrl = value;
        } else if (key == QLatin1String("pms_ca_file")) {
            // A relative path is read from the site file's own folder.
            config.caFile = value.isEmpty() ? value : QDir(folder).absoluteFilePath(value);
        } else if (key == QLatin1String("pms_timeout_ms")) {
            config.timeoutMs = readTimeout(value, config.timeoutMs);
        }
    }
}

} // namespace

QStringList siteFiles()
{
    return {QDir(programFolder()).absoluteFilePath(QStringLiteral("keydesk.conf")),
            QStringLiteral("/etc/keydesk/keydesk.conf")};
}

Config configFrom(const QString& siteFile)
{
    Config config;
    if (!siteFile.isEmpty())
        readSiteFile(siteFile, config);
    if (!qEnvironmentVariableIsEmpty("PMS_BASE_URL"))
        config.baseUrl = qEnvironmentVariable("PMS_BASE_URL").trimmed();
    if (!qEnvironmentVariableIsEmpty("PMS_CA_FILE"))
        config.caFile = qEnvironmentVariable("PMS_CA_FILE");
    if (!qEnvironmentVariableIsEmpty("PMS_TIMEOUT_MS"))
        config.timeoutMs = readTimeout(qEnvironmentVariable("PMS_TIMEOUT_MS"), config.timeoutMs);
    return config;
}

Config configFromEnvironment()
{
    for (const QString& file : siteFiles()) {
        if (QFileInfo(file).isFile())
            return configFrom(file);
    }
    return configFrom(QString());
}

} // namespace kd::pms
