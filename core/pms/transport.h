#pragma once
// The client's own side of the PMS: how a request goes out over HTTPS. Only
// the client (client.cpp) and its libcurl transport use this; every module
// speaks to the PMS through kd::pms::Pms.

#include "core/pms/pms.h"
#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kd::pms {

enum class Method { Get, Post };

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

std::unique_ptr<Transport> makeCurlTransport(Config config);

// The path and query a request goes out with, values encoded as
// encodeValue() does.
QByteArray pathAndQueryOf(const Request& request);
// The `call` that goes out exactly as `method` and `pathAndQuery`, or none:
// kept reports of an earlier form stored what went out, and only what the
// client itself would build is taken back.
std::optional<Request> requestOf(Call call, Method method, const QByteArray& pathAndQuery);

} // namespace kd::pms
