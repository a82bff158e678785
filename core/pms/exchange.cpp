#include "core/pms/pms.h"

#include "core/settings/settings.h"
#include "core/text/text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include "core/result/result.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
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

// Values go out as UTF-8, percent-encoded so they cannot add keys of their
// own; letters, digits and - . _ ~ stay as they are, a blank becomes %20.
QByteArray encodeValue(const QByteArray& gbk)
{
    return kd::text::fromGbk(gbk).toUtf8().toPercentEncoding();
}

QByteArray pathAndQuery(RequestKind kind, const std::vector<QByteArray>& values)
{
    // A value the caller left out goes out empty.
    auto value = [&values](std::size_t i) { return i < values.size() ? encodeValue(values[i]) : QByteArray(); };
    switch (kind) {
    case RequestKind::GetDoorCard:
        return "getDoorCard?hotelid=" + value(0);
    case RequestKind::SaveRoomNo:
        return "saveRoomNo?id=" + value(0) + "&doorno=" + value(1);
    case RequestKind::ReadCard:
        return "readCard?hotelid=" + value(0) + "&doorno=" + value(1);
    }
    return {};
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

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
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

class CurlExchange : public Pms {
public:
    CurlExchange(Settings& settings, Config config) : settings_(settings), config_(std::move(config)) {}

    Answer exchange(Method method, RequestKind kind, const std::vector<QByteArray>& values) override;

private:
    Answer failed(QString error) const
    {
        Answer a;
        a.error = std::move(error);
        return a;
    }
    QString describe(CURLcode code, const QString& host) const;

    Settings& settings_;
    Config config_;
};

QString CurlExchange::describe(CURLcode code, const QString& host) const
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到 PMS 主机 %1（名称无法解析）。").arg(host);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接 PMS 主机 %1（连接被拒绝或主机不可达）。").arg(host);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("PMS 主机 %1 在 %2 秒内没有应答（超时）。")
            .arg(host, QString::number(static_cast<double>(config_.timeoutMs) / 1000.0));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QStringLiteral("与 PMS 主机 %1 的安全连接（HTTPS）失败：证书或主机名未通过验证（%2）。")
            .arg(host, reason(code));
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("读取 PMS 主机 %1 的应答失败（%2）。").arg(host, reason(code));
    default:
        return QStringLiteral("与 PMS 主机 %1 通信失败（%2）。").arg(host, reason(code));
    }
}

Answer CurlExchange::exchange(Method method, RequestKind kind, const std::vector<QByteArray>& values)
{
    // 1. The address: only an absolute https address will do, checked before
    //    anything goes out. Messages name the host alone, never user or password.
    if (config_.baseUrl.trimmed().isEmpty())
        return failed(QStringLiteral("PMS 地址未配置：请设置环境变量 PMS_BASE_URL，"
                                     "或在站点配置文件 keydesk.conf 中填写 pms_base_url。"));
    const QUrl base(config_.baseUrl, QUrl::StrictMode);
    const QString host = hostLabel(base);
    if (!base.isValid() || base.isRelative() || base.scheme() != QLatin1String("https") || base.host().isEmpty()
        || base.hasQuery() || base.hasFragment()) {
        const QString where = host.isEmpty() ? QString() : QStringLiteral("（主机 %1）").arg(host);
        return failed(QStringLiteral("PMS 地址不可用%1：只接受以 https:// 开头、不带查询和片段的完整地址"
                                     "（例如 https://pms.example.com/newPms/makeCard/）。")
                          .arg(where));
    }
    if (!config_.caFile.isEmpty()) {
        const QFileInfo ca(config_.caFile);
        if (!ca.isFile() || !ca.isReadable())
            return failed(QStringLiteral("无法读取 PMS 证书文件 %1，未连接 PMS 主机 %2。").arg(config_.caFile, host));
    }
    const QByteArray url = base.toEncoded() + pathAndQuery(kind, values);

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

    QByteArray body;
    const QByteArray caFile = QFile::encodeName(config_.caFile);
    CURLcode setError = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setError == CURLE_OK)
            setError = curl_easy_setopt(h, option, value);
    };
    // 3. Open: method and URL, HTTPS only, certificate and host name verified.
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        set(CURLOPT_CAINFO, caFile.constData());
    // One plain HTTP/1.1 request line and the headers spelled as set.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_TIMEOUT_MS, config_.timeoutMs > 0 ? config_.timeoutMs : 15000L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPHEADER, headers.get());
    // 6. The body: always empty.
    if (method == Method::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE, 0L);
        set(CURLOPT_POSTFIELDS, "");
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_WRITEFUNCTION, &collect);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
    if (setError != CURLE_OK)
        return failed(QStringLiteral("无法准备 PMS 请求（%1），未连接 PMS 主机 %2。").arg(reason(setError), host));

    const CURLcode sent = curl_easy_perform(h);
    if (sent != CURLE_OK)
        return failed(describe(sent, host));

    // 7. The answer text, by its declared charset, held as GBK.
    long status = 0;
    char* contentType = nullptr;
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
        || curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK
        || curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
        return failed(QStringLiteral("读取 PMS 主机 %1 的应答失败。").arg(host));
    Answer answer;
    answer.text = kd::text::toGbk(decodeBody(body, contentType));
    answer.httpStatus = static_cast<int>(status);

    // 8. The trace, whatever the status. A failed write does not stop the
    //    exchange; the caller tells the clerk and carries on.
    if (const Status traced = settings_.write(QByteArrayLiteral("MAIN"), QByteArrayLiteral("DATEMAN"), answer.text);
        !traced)
        answer.traceError = QString::fromStdString(traced.error().message);

    // Only a 2xx status carries an answer. An error page, a redirect (never
    // followed) or an interim status must not be taken for an order or a
    // confirmation.
    answer.ok = status >= 200 && status < 300;
    if (answer.ok)
        return answer;
    const QString target = location ? hostLabel(QUrl(QString::fromUtf8(location))) : QString();
    if (!target.isEmpty())
        answer.error = QStringLiteral("PMS 主机 %1 返回 HTTP %2，要求转到主机 %3（不跟随转向），应答未被采用（已记录在 DATEMAN）。")
                           .arg(host)
                           .arg(status)
                           .arg(target);
    else
        answer.error = QStringLiteral("PMS 主机 %1 返回 HTTP %2，应答未被采用（已记录在 DATEMAN）。").arg(host).arg(status);
    return answer;
}

} // namespace

std::unique_ptr<Pms> makeExchange(Settings& settings, Config config)
{
    return std::make_unique<CurlExchange>(settings, std::move(config));
}

} // namespace kd::pms
