// The PMS client: the only place a request becomes an address.

#include "core/pms/encode_value.h"
#include "core/pms/pms.h"
#include "core/pms/transport.h"

#include "core/text/text.h"

#include <utility>

namespace kd::pms {

QByteArray encodeValue(const QByteArray& gbk)
{
    return kd::text::fromGbk(gbk).toUtf8().toPercentEncoding();
}

namespace {

// How a call goes out: its method, its path under the base address and the
// query keys its values go under. A call without a door key names no door.
struct Form {
    Method method;
    QByteArray path;
    QByteArray hotelKey;
    QByteArray doorKey;
};

Form formOf(Call call)
{
    switch (call) {
    case Call::GetDoorCard:
        return {Method::Get, "getDoorCard", "hotelid", {}};
    case Call::SaveRoomNo:
        return {Method::Post, "saveRoomNo", "id", "doorno"};
    case Call::ReadCard:
        return {Method::Post, "readCard", "hotelid", "doorno"};
    }
    return {Method::Post, {}, {}, {}};
}

class Client final : public Pms {
public:
    explicit Client(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

    Result<Answer> ask(const Request& request) override
    {
        Result<Reply> reply = transport_->send(formOf(request.call).method, pathAndQueryOf(request));
        if (!reply)
            return reply.error();
        Answer answer;
        answer.status = HttpStatus{reply->status};
        answer.body = std::move(reply->text);
        answer.host = std::move(reply->host);
        answer.redirectHost = std::move(reply->redirectHost);
        return answer;
    }

private:
    std::unique_ptr<Transport> transport_;
};

} // namespace

bool isReport(Call call) { return !formOf(call).doorKey.isEmpty(); }

QByteArray nameOf(Call call) { return formOf(call).path; }

QByteArray pathAndQueryOf(const Request& request)
{
    const Form form = formOf(request.call);
    QByteArray target = form.path + '?' + form.hotelKey + '=' + encodeValue(request.hotel);
    if (!form.doorKey.isEmpty())
        target += '&' + form.doorKey + '=' + encodeValue(request.door);
    return target;
}

std::optional<Request> requestOf(Call call, Method method, const QByteArray& pathAndQuery)
{
    const auto value = [](const QByteArray& encoded) {
        return kd::text::toGbk(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)));
    };
    const Form form = formOf(call);
    const QByteArray head = form.path + '?' + form.hotelKey + '=';
    if (form.method != method || !pathAndQuery.startsWith(head))
        return std::nullopt;
    Request request{call, {}, {}};
    const QByteArray rest = pathAndQuery.mid(head.size());
    if (form.doorKey.isEmpty()) {
        request.hotel = value(rest);
    } else {
        const QByteArray between = '&' + form.doorKey + '=';
        if (rest.count(between) != 1)
            return std::nullopt;
        const qsizetype at = rest.indexOf(between);
        request.hotel = value(rest.left(at));
        request.door = value(rest.mid(at + between.size()));
    }
    // Whatever would not go out byte for byte as it came is not ours.
    if (pathAndQueryOf(request) != pathAndQuery)
        return std::nullopt;
    return request;
}

Result<QByteArray> takenBody(Result<Answer> answer)
{
    if (!answer)
        return answer.error();
    if (answer->status.taken())
        return std::move(answer->body);
    const QString kept = answer->traced ? QStringLiteral("（应答内容已保存在 hotel.ini）") : QString();
    const QString message = answer->redirectHost.isEmpty()
        // One arg() each: a host named by the site file (an IPv6 zone "%3")
        // must not be read as a place for the next value.
        ? QStringLiteral("PMS 主机 %1 返回 HTTP %2，应答未被采用%3。")
              .arg(answer->host, QString::number(answer->status.code), kept)
        : QStringLiteral("PMS 主机 %1 返回 HTTP %2，要求转到主机 %3（不跟随转向），应答未被采用%4。")
              .arg(answer->host, QString::number(answer->status.code), answer->redirectHost, kept);
    return Error{kRefusedStatus, message.toStdString()};
}

std::unique_ptr<Pms> makeClient(Config config)
{
    return std::make_unique<Client>(makeCurlTransport(std::move(config)));
}

} // namespace kd::pms
