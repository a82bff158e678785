#include "core/pms/transport.h"
#include "core/pms/answer_size.h"

#include "core/text/text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include "core/result/result.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kd::pms {

namespace {

struct CurlFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, CurlFree>;
using HeaderList = std::unique_ptr<curl_slist, CurlFree>;

bool curlReady()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

// The charset parameter of a Content-Type value, or nothing.
QByteArray charsetOf(const char* contentType)
{
    if (!contentType)
        return {};
    const QList<QByteArray> parts = QByteArray(contentType).split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray name = part.mid(eq + 1).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        return name;
    }
    return {};
}

// The body as text by the charset the answer declares; UTF-8 when it declares
// none or one we do not know.
QString decodeBody(const QByteArray& body, const char* contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder declared(charset.constData());
        if (declared.isValid())
            return declared.decode(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(body);
}

// The body as it arrives, up to kMaxAnswerBytes: a larger answer ends the
// transfer (libcurl reports a write error) and is never taken.
struct Body {
    QByteArray bytes;
    qint64 received = 0;
    qint64 announced = -1;  // the answer's Content-Length, -1 when it sent none
    bool tooLarge = false;
    qint64 otherLength = -1;  // a second Content-Length that differs from `announced`, -1: none
};

// An answer that announces its size over the limit is refused on that header,
// before any of it is read. The check is ours rather than libcurl's maximum
// file size: libcurl refuses before it records the size, and the message must
// name it. So is an answer that announces two different sizes (two headers,
// or one listing two values): libcurl would take one of them, and which bytes
// are the answer could not be told - a smuggled second answer among them.
std::size_t header(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* body = static_cast<Body*>(target);
    const std::size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    static constexpr QByteArrayView lengthKey("content-length:");
    if (line.startsWith("HTTP/")) {
        body->announced = -1;  // a new status line: an interim answer's headers are not this one's
    } else if (line.size() > lengthKey.size() && line.left(lengthKey.size()).toLower() == lengthKey) {
        for (const QByteArray& value : line.mid(lengthKey.size()).split(',')) {
            bool ok = false;
            const qint64 length = value.trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                continue;
            if (body->announced >= 0 && length != body->announced) {
                body->otherLength = length;
                return 0;
            }
            body->announced = length;
            if (length > kMaxAnswerBytes) {
                body->tooLarge = true;
                return 0;
            }
        }
    }
    return n;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* body = static_cast<Body*>(target);
    const auto n = static_cast<qsizetype>(size * count);
    body->received += n;
    if (body->bytes.size() + n > kMaxAnswerBytes) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes.append(data, n);
    return size * count;
}

// Host and port as shown to the user: never the user name or password.
QString hostLabel(const QUrl& url)
{
    QString host = url.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() >= 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

QString reason(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

// What went wrong, as the clerk's message and the desk check both tell it.
enum class Failure { Resolve, Connect, Timeout, Verify, Read, Other };

Failure failureOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Resolve;
    case CURLE_COULDNT_CONNECT: return Failure::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Failure::Verify;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return Failure::Read;
    default: return Failure::Other;
    }
}

// How every connection to the PMS is made safe, a request's and the desk
// check's alike: HTTPS only, the certificate and the host name verified,
// the site's certificate file trusted. `set(name, option, value)`.
template <class Set>
void secure(Set& set, const QByteArray& caFile)
{
    set("CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "https");
    set("CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set("CURLOPT_FOLLOWLOCATION", CURLOPT_FOLLOWLOCATION, 0L);
    set("CURLOPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, 1L);
    set("CURLOPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        set("CURLOPT_CAINFO", CURLOPT_CAINFO, caFile.constData());
    set("CURLOPT_NOSIGNAL", CURLOPT_NOSIGNAL, 1L);
}

class CurlTransport final : public Transport {
public:
    explicit CurlTransport(Config config);
    Result<Reply> send(Method method, const QByteArray& pathAndQuery) override;

private:
    Error failed(const QString& message) const { return Error{kNoAnswer, message.toStdString()}; }
    QString describe(CURLcode code) const;

    Config config_;
    QByteArray base_;  // the checked base address, encoded
    QString host_;
    std::optional<Error> unusable_;  // why the configuration cannot be used
};

CurlTransport::CurlTransport(Config config) : config_(std::move(config))
{
    // Only an absolute https address will do, checked once before anything
    // goes out. Messages name the host alone, never user or password.
    const auto refuse = [this](const QString& message) {
        unusable_ = Error{kNotConfigured, message.toStdString()};
    };
    const QUrl base(config_.baseUrl, QUrl::StrictMode);
    host_ = hostLabel(base);
    switch (configProblem(config_)) {
    case ConfigProblem::None:
        break;
    case ConfigProblem::NoAddress:
        refuse(QStringLiteral("PMS 地址未配置：请设置环境变量 PMS_BASE_URL，"
                              "或在站点配置文件 keydesk.conf 中填写 pms_base_url。"));
        return;
    case ConfigProblem::NotHttps: {
        const QString where = host_.isEmpty() ? QString() : QStringLiteral("（主机 %1）").arg(host_);
        refuse(QStringLiteral("PMS 地址不可用%1：只接受以 https:// 开头、不带查询和片段的完整地址"
                              "（例如 https://pms.example.com/newPms/makeCard/）。")
                   .arg(where));
        return;
    }
    case ConfigProblem::CaUnreadable:
        refuse(QStringLiteral("无法读取 PMS 证书文件 %1，未连接 PMS 主机 %2。").arg(config_.caFile, host_));
        return;
    }
    base_ = base.toEncoded();
}

QString CurlTransport::describe(CURLcode code) const
{
    const QString& host = host_;
    switch (failureOf(code)) {
    case Failure::Resolve: return QStringLiteral("找不到 PMS 主机 %1（名称无法解析）。").arg(host);
    case Failure::Connect:
        return QStringLiteral("无法连接 PMS 主机 %1（连接被拒绝或主机不可达）。").arg(host);
    case Failure::Timeout:
        return QStringLiteral("PMS 主机 %1 在 %2 秒内没有应答（超时）。")
            .arg(host, QString::number(static_cast<double>(config_.timeoutMs) / 1000.0));
    case Failure::Verify:
        return QStringLiteral("与 PMS 主机 %1 的安全连接（HTTPS）失败：证书或主机名未通过验证（%2）。")
            .arg(host, reason(code));
    case Failure::Read: return QStringLiteral("读取 PMS 主机 %1 的应答失败（%2）。").arg(host, reason(code));
    case Failure::Other: break;
    }
    return QStringLiteral("与 PMS 主机 %1 通信失败（%2）。").arg(host, reason(code));
}

Result<Reply> CurlTransport::send(Method method, const QByteArray& pathAndQuery)
{
    // 1. The address, checked when the transport was made.
    if (unusable_)
        return *unusable_;
    const QString& host = host_;
    const QByteArray url = base_ + pathAndQuery;

    // 2. A request object for this exchange alone.
    if (!curlReady())
        return failed(QStringLiteral("无法初始化 HTTPS 客户端，未连接 PMS 主机 %1。").arg(host));
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return failed(QStringLiteral("无法创建 PMS 请求对象，未连接 PMS 主机 %1。").arg(host));
    CURL* h = handle.get();

    // 4./5. The two headers, on GET and POST alike. "Expect:" keeps curl from
    // adding one of its own; with these two set it adds no others of the same name.
    curl_slist* list = nullptr;
    for (const char* line : {"Content-type: application/x-www-form-urlencoded", "Content-Length: 0", "Expect:"}) {
        curl_slist* grown = curl_slist_append(list, line);
        if (!grown) {
            curl_slist_free_all(list);
            return failed(QStringLiteral("无法准备 PMS 请求，未连接 PMS 主机 %1。").arg(host));
        }
        list = grown;
    }
    const HeaderList headers(list);

    Body body;
    const QByteArray caFile = QFile::encodeName(config_.caFile);
    // The first option libcurl refuses is named in the message.
    CURLcode setError = CURLE_OK;
    const char* refusedOption = nullptr;
    auto setOption = [&](const char* name, CURLoption option, auto value) {
        if (setError != CURLE_OK)
            return;
        setError = curl_easy_setopt(h, option, value);
        if (setError != CURLE_OK)
            refusedOption = name;
    };
#define KD_SET(option, value) setOption(#option, option, value)
    // 3. Open: method and URL, HTTPS only, certificate and host name verified.
    KD_SET(CURLOPT_URL, url.constData());
    secure(setOption, caFile);
    // One plain HTTP/1.1 request line and the headers spelled as set.
    KD_SET(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    KD_SET(CURLOPT_TIMEOUT_MS, config_.timeoutMs > 0 ? config_.timeoutMs : 15000L);
    KD_SET(CURLOPT_HTTPHEADER, headers.get());
    // 6. The body: always empty.
    if (method == Method::Post) {
        KD_SET(CURLOPT_POST, 1L);
        KD_SET(CURLOPT_POSTFIELDSIZE, 0L);
        KD_SET(CURLOPT_POSTFIELDS, "");
    } else {
        KD_SET(CURLOPT_HTTPGET, 1L);
    }
    KD_SET(CURLOPT_WRITEFUNCTION, &collect);
    KD_SET(CURLOPT_WRITEDATA, static_cast<void*>(&body));
    KD_SET(CURLOPT_HEADERFUNCTION, &header);
    KD_SET(CURLOPT_HEADERDATA, static_cast<void*>(&body));
#undef KD_SET
    if (setError != CURLE_OK)
        return failed(QStringLiteral("无法准备 PMS 请求（%1：%2），未连接 PMS 主机 %3。")
                          .arg(QString::fromLatin1(refusedOption), reason(setError), host));

    const CURLcode sent = curl_easy_perform(h);
    if (body.otherLength >= 0)
        return failed(conflictingLength(host, body.announced, body.otherLength));
    if (body.tooLarge)
        return failed(oversizedAnswer(host, body.announced, body.received, kMaxAnswerBytes));
    if (sent != CURLE_OK)
        return failed(describe(sent));

    // 7. The answer text, by its declared charset, held as GBK.
    long status = 0;
    char* contentType = nullptr;
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
        || curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK
        || curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
        return failed(QStringLiteral("读取 PMS 主机 %1 的应答失败。").arg(host));
    Reply reply;
    reply.status = static_cast<int>(status);
    reply.text = kd::text::toGbk(decodeBody(body.bytes, contentType));
    reply.host = host;
    if (location)
        reply.redirectHost = hostLabel(QUrl(QString::fromUtf8(location)));
    return reply;
}

std::chrono::milliseconds sinceStart(CURL* h, CURLINFO info)
{
    curl_off_t us = 0;
    curl_easy_getinfo(h, info, &us);
    return std::chrono::milliseconds((us + 500) / 1000);
}

} // namespace

ConfigProblem configProblem(const Config& config)
{
    if (config.baseUrl.trimmed().isEmpty())
        return ConfigProblem::NoAddress;
    const QUrl base(config.baseUrl, QUrl::StrictMode);
    if (!base.isValid() || base.isRelative() || base.scheme() != QLatin1String("https") || base.host().isEmpty()
        || base.hasQuery() || base.hasFragment())
        return ConfigProblem::NotHttps;
    if (!config.caFile.isEmpty()) {
        const QFileInfo ca(config.caFile);
        if (!ca.isFile() || !ca.isReadable())
            return ConfigProblem::CaUnreadable;
    }
    return ConfigProblem::None;
}

Result<ConnectTimes> connectOnly(const Config& config)
{
    if (configProblem(config) != ConfigProblem::None)
        return Error{kNotConfigured, "the PMS settings cannot be used"};
    if (!curlReady())
        return Error{kConnectFailed, "libcurl could not be initialised"};
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return Error{kConnectFailed, "libcurl could not make a handle"};
    CURL* h = handle.get();
    const QByteArray url = QUrl(config.baseUrl, QUrl::StrictMode).toEncoded();
    const QByteArray caFile = QFile::encodeName(config.caFile);
    CURLcode setError = CURLE_OK;
    auto setOption = [&](const char*, CURLoption option, auto value) {
        if (setError == CURLE_OK)
            setError = curl_easy_setopt(h, option, value);
    };
    char detail[CURL_ERROR_SIZE] = {};
    setOption("", CURLOPT_URL, url.constData());
    secure(setOption, caFile);
    // Connect, shake hands, verify - and stop there: nothing is sent.
    setOption("", CURLOPT_CONNECT_ONLY, 1L);
    setOption("", CURLOPT_TIMEOUT_MS, config.timeoutMs > 0 ? config.timeoutMs : 15000L);
    setOption("", CURLOPT_ERRORBUFFER, detail);
    if (setError != CURLE_OK)
        return Error{kConnectFailed, reason(setError).toStdString()};
    const CURLcode done = curl_easy_perform(h);
    if (done != CURLE_OK) {
        const std::string why = detail[0] ? std::string(detail) : reason(done).toStdString();
        switch (failureOf(done)) {
        case Failure::Resolve: return Error{kCannotResolve, why};
        case Failure::Connect:
        case Failure::Timeout: return Error{kCannotConnect, why};
        case Failure::Verify: return Error{kNotVerified, why};
        case Failure::Read:
        case Failure::Other: break;
        }
        return Error{kConnectFailed, why};
    }
    return ConnectTimes{sinceStart(h, CURLINFO_NAMELOOKUP_TIME_T), sinceStart(h, CURLINFO_CONNECT_TIME_T),
                        sinceStart(h, CURLINFO_APPCONNECT_TIME_T)};
}

std::unique_ptr<Transport> makeCurlTransport(Config config)
{
    return std::make_unique<CurlTransport>(std::move(config));
}

} // namespace kd::pms
