#pragma once
// The PMS: a request is a value, and so is what comes back.
//
//     client (makeClient: the address of each call, libcurl, verified HTTPS)
//        └─ DatemanTrace (writes each answer under DATEMAN; wired in main)
//             └─ what a module adds: the journal, lock's early door-card request
//
// Every layer is a Pms, so each sees the call, the hotel and the door as
// values, and the status as a number of its own. Texts are GBK.
//
// A call goes out only as the client builds it. Adding one: its value in
// Call, its case in the client (client.cpp), its row in the exchange test.

#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kd {
class DeskSettings;
}

namespace kd::pms {

enum class Call { GetDoorCard, SaveRoomNo, ReadCard };

struct Request {
    Call call = Call::GetDoorCard;
    QByteArray hotel;  // the hotel id, as hotel.ini holds it
    QByteArray door;   // the door a card opens or was read for; GetDoorCard names none
    bool operator==(const Request&) const = default;
};

// Whether a call tells the PMS about a card (it names a door): such calls are
// the modules' reports, which the journal records.
bool isReport(Call call);
// The call's name as the PMS knows it ("getDoorCard"), for people.
QByteArray nameOf(Call call);

// An HTTP status as the PMS sent it; never an error code.
struct HttpStatus {
    int code = 0;
    // Only a 2xx carries an answer: an error page, a redirect (never
    // followed) or an interim status must not be taken for an order or a
    // confirmation.
    bool taken() const { return code >= 200 && code < 300; }
    // The PMS will not take this request, however often it is sent.
    bool refusedForGood() const { return code >= 400 && code < 500; }
    bool operator==(const HttpStatus&) const = default;
};

// What came back, whatever its status. An error instead of an Answer means
// nothing usable came back at all.
struct Answer {
    HttpStatus status;
    QByteArray body;       // GBK
    QString host;          // host[:port] asked, for messages; never credentials
    QString redirectHost;  // where a redirect points, or empty
    bool traced = false;   // written under DATEMAN in hotel.ini (a failed write is told on its own)
};

// Error codes of the PMS, in a range of their own among the suite's codes.
enum PmsError {
    kNotConfigured = 600,  // no usable address or certificate file
    kNoAnswer,             // nothing usable came back: connection, TLS, time-out, a too large answer
    kRefusedStatus,        // an answer with a status other than 2xx (from takenBody())
    kUnreadableOrder,      // a door-card answer no order can be cut from
    // connectOnly()'s, each a step of the connection:
    kCannotResolve,        // the host name does not resolve
    kCannotConnect,        // no TCP connection (refused, unreachable, time-out)
    kNotVerified,          // TLS failed: the certificate or the host name did not verify
    kConnectFailed,        // anything else
};

class Pms {
public:
    virtual ~Pms() = default;
    virtual Result<Answer> ask(const Request& request) = 0;
};

// The body of an answer with a 2xx status. Any other status is an error
// (kRefusedStatus) whose message (Chinese) names the status and the host,
// where a redirect points, and that the body is kept under DATEMAN when it is.
Result<QByteArray> takenBody(Result<Answer> answer);

// Writes the body of every answer - whatever its status - under DATEMAN,
// then hands the answer on. A write that fails does not stop the exchange:
// `onFailure` is told (the module shows it) and the answer goes on.
class DatemanTrace final : public Pms {
public:
    using Failure = std::function<void(const Error&)>;
    DatemanTrace(Pms& inner, DeskSettings& settings, Failure onFailure);
    Result<Answer> ask(const Request& request) override;

private:
    Pms& inner_;
    DeskSettings& settings_;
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

// What keeps a configuration from being used, as the client checks it
// before anything goes out.
enum class ConfigProblem {
    None,
    NoAddress,     // no base address at all
    NotHttps,      // not an absolute https address without query and fragment
    CaUnreadable,  // the certificate file is not a readable file
};
ConfigProblem configProblem(const Config& config);

// How long each step of connectOnly() took, from its start.
struct ConnectTimes {
    std::chrono::milliseconds resolved{0};
    std::chrono::milliseconds connected{0};
    std::chrono::milliseconds secured{0};  // TLS done, the certificate verified
};

// Connects to the PMS host as a request would - the same protocol, the same
// certificate and host-name verification, the same certificate file - and
// sends nothing: the PMS has no call that is safe to make. An error (codes
// above, or kNotConfigured for configProblem()) says which step failed, with
// libcurl's own reason (English).
Result<ConnectTimes> connectOnly(const Config& config);

// The client over libcurl. The configuration is checked once, here: when it
// is unusable, every request fails with that reason before anything goes out.
std::unique_ptr<Pms> makeClient(Config config);

} // namespace kd::pms
