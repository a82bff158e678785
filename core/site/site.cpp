/*
 * Answers questions about the desk's settings from environment variables first and the site file
 * second. value() keeps that order, flag() turns its text into yes or no, and the named switches
 * at the end add their own defaults. The site file is found and parsed at the first question that
 * needs it and kept for the run, while the environment is looked at again on each call.
 */
#include "core/site/site.h"

#include "core/site/site_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kd::site {

namespace {

using Values = QHash<QString, QString>;

// Without an application object the program's own link is resolved and its last part cut off:
// /opt/desk/lock gives /opt/desk.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Library users without an application object (tools, tests).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

std::filesystem::path toPath(const QString& file) { return std::filesystem::path(file.toStdU16String()); }

QString fromPath(const std::filesystem::path& file) { return QString::fromStdU16String(file.generic_u16string()); }

// The site file a program reads, found and read once per run: every module
// asks it several things at start-up.
struct Site {
    QString file;
    Values values;
};

const Site& site()
{
    // A local static, so concurrent first calls wait for one reading. An empty result is kept too:
    // a site file created later is not seen in this run.
    static const Site once = [] {
        const QString file = fromPath(firstExisting(siteFilesFor(toPath(programFolder()))));
        return file.isEmpty() ? Site{} : Site{file, valuesIn(file)};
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
    QStringList files;
    for (const std::filesystem::path& file : siteFilesFor(toPath(programFolder())))
        files.append(fromPath(file));
    return files;
}

QString siteFile() { return site().file; }

Values valuesIn(const QString& file)
{
    Values values;
    if (file.isEmpty())
        return values;
    for (const auto& [key, value] : readSiteFile(toPath(file)))
        values.insert(QString::fromStdString(key), QString::fromStdString(value));
    return values;
}

std::optional<QString> valueIn(const QString& file, const QString& key) { return lookUp(valuesIn(file), key); }

std::optional<QString> value(const QString& key, const char* variable)
{
    // A variable holding only blanks counts as set: trimmed to an empty text, it hides the site
    // file's key, and flag() reads it as no.
    if (!qEnvironmentVariableIsEmpty(variable))
        return qEnvironmentVariable(variable).trimmed();
    return lookUp(site().values, key);
}

std::optional<bool> flagText(const QString& text)
{
    const QString t = text.toLower();
    if (t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("true") ||
        t == QLatin1String("on"))
        return true;
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("false") ||
        t == QLatin1String("off"))
        return false;
    return std::nullopt;
}

bool flag(const QString& key, const char* variable, bool fallback)
{
    const std::optional<QString> v = value(key, variable);
    // "journal = maybe" gives the fallback, but a bare "journal =" gives false even though its
    // fallback is true.
    return v ? flagText(*v).value_or(fallback) : fallback;
}

QString stateFolder()
{
    if (!qEnvironmentVariableIsEmpty("KEYDESK_STATE_DIR"))
        return QDir(qEnvironmentVariable("KEYDESK_STATE_DIR")).absolutePath();
    // With "state_dir = state" in /etc/keydesk/keydesk.conf this gives /etc/keydesk/state; an
    // absolute path is taken as it is.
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
