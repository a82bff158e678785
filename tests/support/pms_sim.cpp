#include "tests/support/pms_sim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>

#include <csignal>
#include <sys/prctl.h>

namespace kd::test {

namespace {

QString readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

} // namespace

std::vector<QByteArray> PmsSim::Request::header(const QByteArray& name) const
{
    std::vector<QByteArray> values;
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            values.push_back(v);
    }
    return values;
}

PmsSim::PmsSim(const QStringList& extraArgs)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString out = dir_.filePath(QStringLiteral("stdout.txt"));
    // Output goes to files: a pipe nobody reads would stall the simulator.
    process_.setStandardOutputFile(out);
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")));
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start(QStringLiteral(KD_PMS_SIM_PATH),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"),
                               dir_.filePath(QStringLiteral("state")), QStringLiteral("--log"),
                               dir_.filePath(QStringLiteral("requests.jsonl"))}
                       + extraArgs);
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("pms-sim did not start: ") + process_.errorString();
        return;
    }
    // The first two lines: the address, then the certificate to trust.
    const QString prefix = QStringLiteral("pms-sim listening on ");
    const QString caPrefix = QStringLiteral("PMS_CA_FILE=");
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QStringList lines = readAll(out).split(QLatin1Char('\n'));
        if (lines.size() >= 3 && lines[0].startsWith(prefix) && lines[1].startsWith(caPrefix)) {
            baseUrl_ = lines[0].mid(prefix.size()).trimmed();
            caFile_ = lines[1].mid(caPrefix.size()).trimmed();
            port_ = baseUrl_.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0).toInt();
            return;
        }
        if (process_.state() != QProcess::Running || process_.waitForFinished(20))
            break;
    }
    error_ = QStringLiteral("pms-sim did not come up: ") + readAll(dir_.filePath(QStringLiteral("stderr.txt")));
}

PmsSim::~PmsSim()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool PmsSim::isRunning() const
{
    return error_.isEmpty() && process_.state() == QProcess::Running;
}

bool PmsSim::control(const QByteArray& pathAndQuery, const QByteArray& body)
{
    if (!isRunning())
        return false;
    CURL* h = curl_easy_init();
    if (!h)
        return false;
    const QByteArray url = "https://127.0.0.1:" + QByteArray::number(port_) + "/__sim/" + pathAndQuery;
    const QByteArray ca = QFile::encodeName(caFile_);
    // A large body goes at once, without waiting for a "100 Continue", and
    // as plain bytes: the server caps form-encoded bodies at a few KiB.
    curl_slist* headers = curl_slist_append(curl_slist_append(nullptr, "Expect:"), "Content-Type: application/octet-stream");
    bool ok = headers && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_URL, url.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size())) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard) == CURLE_OK
        && curl_easy_perform(h) == CURLE_OK;
    long status = 0;
    ok = ok && curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return ok;
}

bool PmsSim::setMode(const QString& mode)
{
    return control("mode?m=" + mode.toUtf8());
}

bool PmsSim::setCharset(const QString& charset)
{
    return control("charset?c=" + charset.toUtf8());
}

bool PmsSim::setStatus(int code, const QByteArray& location)
{
    return control("status?code=" + QByteArray::number(code) + "&location=" + location.toPercentEncoding());
}

bool PmsSim::hold(const QByteArray& call) { return control("hold?call=" + call); }

bool PmsSim::setExtraLength(const QByteArray& bytes) { return control("length?extra=" + bytes); }

bool PmsSim::setAnswer(const QByteArray& utf8)
{
    return control("answer", utf8);
}

std::vector<PmsSim::Request> PmsSim::requests() const
{
    std::vector<Request> list;
    QFile f(dir_.filePath(QStringLiteral("requests.jsonl")));
    if (!f.open(QIODevice::ReadOnly))
        return list;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.isEmpty())
            continue;
        Request r;
        r.method = o.value(QStringLiteral("method")).toString().toUtf8();
        r.target = o.value(QStringLiteral("target")).toString().toUtf8();
        r.path = o.value(QStringLiteral("path")).toString().toUtf8();
        r.query = o.value(QStringLiteral("query")).toString().toUtf8();
        r.version = o.value(QStringLiteral("version")).toString().toUtf8();
        r.bodyLength = o.value(QStringLiteral("bodyLength")).toInteger();
        for (const QJsonValue h : o.value(QStringLiteral("headers")).toArray()) {
            r.headers.emplace_back(h[QStringLiteral("name")].toString().toUtf8(),
                                   h[QStringLiteral("value")].toString().toUtf8());
        }
        list.push_back(std::move(r));
    }
    return list;
}

void PmsSim::clearRequests()
{
    QFile f(dir_.filePath(QStringLiteral("requests.jsonl")));
    if (f.exists())
        f.resize(0);
}

} // namespace kd::test
