// The three PMS requests, typed, over a Transport.

#include "core/pms/encode_value.h"
#include "core/pms/pms.h"

#include "core/text/text.h"

namespace kd::pms {

QByteArray encodeValue(const QByteArray& gbk)
{
    return kd::text::fromGbk(gbk).toUtf8().toPercentEncoding();
}

Request saveRoomNoRequest(const QByteArray& hotel, const QByteArray& door)
{
    return {Method::Post, "saveRoomNo?id=" + encodeValue(hotel) + "&doorno=" + encodeValue(door)};
}

// Only a 2xx status carries an answer. An error page, a redirect (never
// followed) or an interim status must not be taken for an order or a
// confirmation.
Result<QByteArray> answerOf(Result<Reply> reply, bool traced)
{
    if (!reply)
        return reply.error();
    if (reply->status >= 200 && reply->status < 300)
        return std::move(reply->text);
    const QString kept = traced ? QStringLiteral("（应答内容已保存在 hotel.ini）") : QString();
    const QString message = reply->redirectHost.isEmpty()
        ? QStringLiteral("PMS 主机 %1 返回 HTTP %2，应答未被采用%3。")
              .arg(reply->host)
              .arg(reply->status)
              .arg(kept)
        : QStringLiteral("PMS 主机 %1 返回 HTTP %2，要求转到主机 %3（不跟随转向），应答未被采用%4。")
              .arg(reply->host)
              .arg(reply->status)
              .arg(reply->redirectHost, kept);
    return Error{kRefusedStatus, message.toStdString()};
}

namespace {

class PmsClient final : public Pms {
public:
    explicit PmsClient(Transport& transport) : transport_(transport) {}

    Result<QByteArray> getDoorCard(const QByteArray& hotel) override
    {
        return ask(Method::Get, "getDoorCard?hotelid=" + encodeValue(hotel));
    }
    Result<QByteArray> saveRoomNo(const QByteArray& hotel, const QByteArray& door) override
    {
        const Request r = saveRoomNoRequest(hotel, door);
        return ask(r.method, r.pathAndQuery);
    }
    Result<QByteArray> readCard(const QByteArray& hotel, const QByteArray& door) override
    {
        return ask(Method::Post, "readCard?hotelid=" + encodeValue(hotel) + "&doorno=" + encodeValue(door));
    }

private:
    Result<QByteArray> ask(Method method, const QByteArray& pathAndQuery)
    {
        return answerOf(transport_.send(method, pathAndQuery));
    }

    Transport& transport_;
};

} // namespace

std::unique_ptr<Pms> makePms(Transport& transport)
{
    return std::make_unique<PmsClient>(transport);
}

} // namespace kd::pms
