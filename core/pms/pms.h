#pragma once
// The PMS: three typed requests over one HTTPS transport.
//
//     CurlTransport (libcurl, verified HTTPS)
//        └─ DatemanTrace (writes each answer under DATEMAN; wired in main)
//             └─ PmsClient: getDoorCard / saveRoomNo / readCard
//
// Only a 2xx status is an answer: any other status is an error naming the
// status and the host (a redirect also names where it points; it is never
// followed), though its body still reaches DATEMAN. Texts are GBK.

#include "core/result/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kd {
class Settings;
}

namespace kd::pms {

enum class Method { Get, Post };

// Error codes.
enum PmsError {
    kNotConfigured = 200,  // no usable address or certificate file
    kNoAnswer,             // nothing usable came back: connection, TLS, time-out, a too large answer
    kRefusedStatus,        // an answer with a status other than 2xx
    kUnreadableOrder,      // a door-card answer no order can be cut from
};

// What came back from the server, whatever its status.
struct Reply {
    int status = 0;
    QByteArray text;       // the body as GBK
    QString host;          // host[:port] asked, for messages; never credentials
    QString redirectHost;  // where a redirect points, or empty
};

// One HTTPS exchange with an empty form body. An error means no reply came.
class Transport {
public:
    virtual ~Transport() = default;
    // `pathAndQuery` is appended to the base address as it stands.
    virtual Result<Reply> send(Method method, const QByteArray& pathAndQuery) = 0;
};

// The requests the card modules make. Each answers with the body of a 2xx
// reply, or an error whose message (Chinese) names the host.
class Pms {
public:
    virtual ~Pms() = default;
    virtual Result<QByteArray> getDoorCard(const QByteArray& hotel) = 0;
    virtual Result<QByteArray> saveRoomNo(const QByteArray& hotel, const QByteArray& door) = 0;
    virtual Result<QByteArray> readCard(const QByteArray& hotel, const QByteArray& door) = 0;
};

std::unique_ptr<Pms> makePms(Transport& transport);

// One request as it goes out, kept so that it can be sent again exactly.
struct Request {
    Method method = Method::Post;
    QByteArray pathAndQuery;
};
// saveRoomNo as Pms::saveRoomNo builds it.
Request saveRoomNoRequest(const QByteArray& hotel, const QByteArray& door);
// What the typed requests make of an exchange: the body of a 2xx reply, or
// the error that names the host and the status (and, when `traced`, that the
// body is kept under DATEMAN).
Result<QByteArray> answerOf(Result<Reply> reply, bool traced = true);

// Writes the body of every reply - whatever its status - under DATEMAN in
// section MAIN, then hands the reply on. A write that fails does not stop the
// exchange: `onFailure` is told (the module shows it) and the reply goes on.
class DatemanTrace final : public Transport {
public:
    using Failure = std::function<void(const Error&)>;
    DatemanTrace(Transport& inner, Settings& settings, Failure onFailure);
    Result<Reply> send(Method method, const QByteArray& pathAndQuery) override;

private:
    Transport& inner_;
    Settings& settings_;
    Failure onFailure_;
};

// The longest time-out a configuration can ask for, and the largest answer
// taken: a door-card order or a report's answer never comes near either.
constexpr long kMaxTimeoutMs = 120000;
constexpr qsizetype kMaxAnswerBytes = 1 << 20;

struct Config {
    QString baseUrl;   // absolute https address ending in "/newPms/makeCard/"
    QString caFile;    // optional PEM file of extra trusted certificates
    long timeoutMs = 15000;
};

// From PMS_BASE_URL / PMS_CA_FILE / PMS_TIMEOUT_MS, else the site file
// (kd::site::siteFile(); see docs/pms.md).
Config configFromEnvironment();
// The keys of `siteFile` (pms_base_url, pms_ca_file, pms_timeout_ms; a missing
// file gives the defaults), each overridden by its environment variable when
// that is set and not empty.
Config configFrom(const QString& siteFile);

// The libcurl transport. The configuration is checked once, here: when it is
// unusable, every send() fails with that reason before anything goes out.
std::unique_ptr<Transport> makeCurlTransport(Config config);

} // namespace kd::pms
