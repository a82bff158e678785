#include "core/pms/pms.h"

#include "core/site/site.h"

#include <QDir>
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

void readSiteFile(const QString& file, Config& config)
{
    const QHash<QString, QString> values = kd::site::valuesIn(file);
    if (const auto url = values.constFind(QStringLiteral("pms_base_url")); url != values.constEnd())
        config.baseUrl = *url;
    // A relative path is read from the site file's own folder.
    if (const auto ca = values.constFind(QStringLiteral("pms_ca_file")); ca != values.constEnd())
        config.caFile = ca->isEmpty() ? *ca : QDir(QFileInfo(file).absolutePath()).absoluteFilePath(*ca);
    if (const auto timeout = values.constFind(QStringLiteral("pms_timeout_ms")); timeout != values.constEnd())
        config.timeoutMs = readTimeout(*timeout, config.timeoutMs);
}

} // namespace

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
    return configFrom(kd::site::siteFile());
}

} // namespace kd::pms
