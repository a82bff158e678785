#pragma once
// The PMS exchange: one synchronous HTTPS request with an empty form body.
// The answer body, held as GBK, is stored under DATEMAN in section MAIN of the
// settings and handed to the caller. Only a 2xx status is an answer (ok); any
// other status is a failed exchange whose body is still stored.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kd {
class Settings;
}

namespace kd::pms {

enum class Method { Get, Post };
enum class RequestKind { GetDoorCard, SaveRoomNo, ReadCard };

struct Answer {
    bool ok = false;
    QByteArray text;     // the body as GBK (also on an HTTP error status)
    int httpStatus = 0;  // 0 when no answer arrived
    QString error;       // Chinese, names the host; never a credential
    QString traceError;  // why DATEMAN could not be written, or empty
};

class Pms {
public:
    virtual ~Pms() = default;
    // `values` are the kind's query values in its order (GBK texts):
    //   GetDoorCard: hotelid;  SaveRoomNo: id, doorno;  ReadCard: hotelid, doorno.
    virtual Answer exchange(Method method, RequestKind kind,
                            const std::vector<QByteArray>& values) = 0;
};

struct Config {
    QString baseUrl;   // absolute https address ending in "/newPms/makeCard/"
    QString caFile;    // optional PEM file of extra trusted certificates
    long timeoutMs = 15000;
};

// From PMS_BASE_URL / PMS_CA_FILE / PMS_TIMEOUT_MS, else the site file
// (see docs/pms.md). A missing or unusable address is reported by the exchange
// itself, before any request is made.
Config configFromEnvironment();

// The site files looked for, in order: keydesk.conf beside the program, then
// /etc/keydesk/keydesk.conf. configFromEnvironment() uses the first that exists.
QStringList siteFiles();
// The keys of `siteFile` (pms_base_url, pms_ca_file, pms_timeout_ms; a missing
// file gives the defaults), each overridden by its environment variable when
// that is set and not empty.
Config configFrom(const QString& siteFile);

// The real exchange over libcurl. DATEMAN is written through `settings`.
std::unique_ptr<Pms> makeExchange(Settings& settings, Config config);

} // namespace kd::pms
