#include "core/journal/journalled.h"

#include "core/text/text.h"

#include <QUrlQuery>

namespace kd::journal {

namespace {

std::string utf8(const QByteArray& gbk) { return kd::text::fromGbk(gbk).trimmed().toStdString(); }

Entry entry(const std::string& program, const char* operation, const Error& error)
{
    Entry e;
    e.program = program;
    e.operation = operation;
    e.outcome = "failed";
    e.detail = error.message;
    return e;
}

Entry entry(const std::string& program, const char* operation, const kd::enc::Outcome& o)
{
    Entry e;
    e.program = program;
    e.operation = operation;
    e.outcome = o.succeeded ? "ok" : "failed";
    e.code = o.code;
    return e;
}

// Records the outcome of a card call, whether it ran or not.
template <class T, class Fill>
Result<T> recorded(Result<T> r, Recorder& journal, const std::string& program, const char* operation, Fill fill)
{
    if (!r) {
        journal.record(entry(program, operation, r.error()));
        return r;
    }
    Entry e = entry(program, operation, *r);
    if (r->succeeded)
        fill(e, *r);
    journal.record(e);
    return r;
}

} // namespace

JournalledGuestCards::JournalledGuestCards(kd::enc::GuestCardEncoder& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::enc::Outcome> JournalledGuestCards::configure(std::int16_t lockType) { return inner_.configure(lockType); }

Result<kd::enc::WriteOutcome> JournalledGuestCards::write(const kd::enc::GuestCard& card)
{
    return recorded(inner_.write(card), journal_, program_, "write", [&](Entry& e, const kd::enc::WriteOutcome&) {
        e.door = utf8(card.room);  // the lock's door code, not the room the clerk knows
        e.checkIn = utf8(card.checkIn);
        e.checkOut = utf8(card.checkOut);
    });
}

Result<kd::enc::ReadOutcome> JournalledGuestCards::read()
{
    return recorded(inner_.read(), journal_, program_, "read", [](Entry& e, const kd::enc::ReadOutcome& r) {
        e.cardNo = utf8(r.cardNo);
        e.door = utf8(r.card.room);
        e.checkIn = utf8(r.card.checkIn);
        e.checkOut = utf8(r.card.checkOut);
    });
}

Result<kd::enc::Outcome> JournalledGuestCards::cancel()
{
    return recorded(inner_.cancel(), journal_, program_, "cancel", [](Entry&, const kd::enc::Outcome&) {});
}

JournalledIcReader::JournalledIcReader(kd::enc::IcCardReader& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::enc::Outcome> JournalledIcReader::openPort() { return inner_.openPort(); }
Result<kd::enc::Outcome> JournalledIcReader::closePort() { return inner_.closePort(); }

Result<kd::enc::CardData> JournalledIcReader::readData()
{
    return recorded(inner_.readData(), journal_, program_, "read",
                    [](Entry& e, const kd::enc::CardData& d) { e.cardNo = utf8(d.cardNo); });
}

JournalledIcTest::JournalledIcTest(kd::enc::IcTestLibrary& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::enc::CardData> JournalledIcTest::readData()
{
    return recorded(inner_.readData(), journal_, program_, "read",
                    [](Entry& e, const kd::enc::CardData& d) { e.cardNo = utf8(d.cardNo); });
}

Result<kd::enc::CardNumber> JournalledIcTest::issueData(const QByteArray& data)
{
    return recorded(inner_.issueData(data), journal_, program_, "write",
                    [](Entry& e, const kd::enc::CardNumber& n) { e.cardNo = utf8(n.cardNo); });
}

Result<kd::enc::CardNumber> JournalledIcTest::cancelCard()
{
    return recorded(inner_.cancelCard(), journal_, program_, "cancel",
                    [](Entry& e, const kd::enc::CardNumber& n) { e.cardNo = utf8(n.cardNo); });
}

JournalledReports::JournalledReports(kd::pms::Transport& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::pms::Reply> JournalledReports::send(kd::pms::Method method, const QByteArray& pathAndQuery)
{
    Result<kd::pms::Reply> reply = inner_.send(method, pathAndQuery);
    const qsizetype q = pathAndQuery.indexOf('?');
    const QByteArray request = pathAndQuery.left(q);
    if (request != "saveRoomNo" && request != "readCard")
        return reply;

    Entry e;
    e.program = program_;
    e.operation = "report";
    e.door = QUrlQuery(QString::fromLatin1(pathAndQuery.mid(q + 1)))
                 .queryItemValue(QStringLiteral("doorno"), QUrl::FullyDecoded)
                 .trimmed()
                 .toStdString();
    if (!reply) {
        e.outcome = "failed";
        e.detail = reply.error().message;
    } else {
        e.pmsStatus = reply->status;
        e.outcome = reply->status >= 200 && reply->status < 300 ? "ok" : "failed";
    }
    journal_.record(e);
    return reply;
}

} // namespace kd::journal
