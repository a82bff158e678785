#include "core/site/site.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kd::site {

namespace {

using Values = QHash<QString, QString>;

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Library users without an application object (tools, tests).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

// The site file a program reads, found and read once per run: every module
// asks it several things at start-up.
struct Site {
    QString file;
    Values values;
};

const Site& site()
{
    static const Site once = [] {
        for (const QString& file : siteFiles()) {
            if (QFileInfo(file).isFile())
                return Site{file, valuesIn(file)};
        }
        return Site{};
    }();
    return once;
}

std::optional<QString> lookUp(const Values& values, const QString& key)
{
    const auto it = values.constFind(key);
    return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace

QStringList siteFiles()
{
    return {QDir(programFolder()).absoluteFilePath(QStringLiteral("keydesk.conf")),
            QStringLiteral("/etc/keydesk/keydesk.conf")};
}

QString siteFile() { return site().file; }

Values valuesIn(const QString& file)
{
    Values values;
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return values;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The last line for a key wins, as an administrator appending a line expects.
        values.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return values;
}

std::optional<QString> valueIn(const QString& file, const QString& key) { return lookUp(valuesIn(file), key); }

std::optional<QString> value(const QString& key, const char* variable)
{
    if (!qEnvironmentVariableIsEmpty(variable))
        return qEnvironmentVariable(variable).trimmed();
    return lookUp(site().values, key);
}

bool flag(const QString& key, const char* variable, bool fallback)
{
    const std::optional<QString> v = value(key, variable);
    if (!v)
        return fallback;
    const QString t = v->toLower();
    if (t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("true") ||
        t == QLatin1String("on"))
        return true;
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("false") ||
        t == QLatin1String("off"))
        return false;
    return fallback;
}

QString stateFolder()
{
    if (!qEnvironmentVariableIsEmpty("KEYDESK_STATE_DIR"))
        return QDir(qEnvironmentVariable("KEYDESK_STATE_DIR")).absolutePath();
    if (const std::optional<QString> dir = lookUp(site().values, QStringLiteral("state_dir")); dir && !dir->isEmpty())
        return QDir(QFileInfo(site().file).absolutePath()).absoluteFilePath(*dir);
    return QDir::currentPath();
}

bool verifyWrittenCards()
{
    return flag(QStringLiteral("verify_written_cards"), "KEYDESK_VERIFY_WRITTEN_CARDS", false);
}

bool journalOn() { return flag(QStringLiteral("journal"), "KEYDESK_JOURNAL", true); }

bool keepReports() { return flag(QStringLiteral("keep_reports"), "KEYDESK_KEEP_REPORTS", true); }

} // namespace kd::site
