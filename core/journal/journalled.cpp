/*
 * Wraps the card encoders, the card readers and the PMS so that a card operation or a report also
 * leaves an entry in the journal. A recorded method calls the inner object, notes outcome, code
 * and card details on an Entry, hands that to the Recorder and returns the inner result as it
 * came. Most card calls share recorded() for this, while guest card writes and PMS requests judge
 * their outcome themselves. The guest card wrapper also remembers the last card written, so that a
 * later cancel can name it.
 */
#include "core/journal/journalled.h"

#include "core/encoder/call.h"
#include "core/text/text.h"

namespace kd::journal {

namespace {

// Bytes are taken as GBK, and white space at either end is dropped before the text goes into an
// entry.
std::string utf8(const QByteArray& gbk) { return kd::text::fromGbk(gbk).trimmed().toStdString(); }

// For the wrappers that know no room. Inside JournalledGuestCards the member of the same name
// hides this one.
Entry entry(const std::string& program, const char* operation)
{
    Entry e;
    e.program = program;
    e.operation = operation;
    return e;
}

// Records the outcome of a card call, whether it ran or not, on `e`; what
// the call gave is filled in only when it succeeded.
template <class T, class Fill>
Result<T> recorded(Result<T> r, Recorder& journal, Entry e, Fill fill)
{
    // Two kinds of failure share the word "failed": an error in place of an outcome leaves its
    // message in detail, while a call that ran without success leaves its code.
    if (!r) {
        e.outcome = "failed";
        e.detail = r.error().message;
    } else {
        e.outcome = r->succeeded ? "ok" : "failed";
        e.code = r->code;
        if (r->succeeded)
            fill(e, *r);
    }
    journal.record(e);
    return r;
}

void nameCard(Entry& e, const kd::enc::GuestCard& card)
{
    e.door = utf8(card.room);  // the lock's door code, not the room the clerk knows
    e.checkIn = utf8(card.checkIn);
    e.checkOut = utf8(card.checkOut);
}

} // namespace

JournalledGuestCards::JournalledGuestCards(kd::enc::GuestCardEncoder& inner, Recorder& journal, std::string program,
                                           Room room)
    : inner_(inner), journal_(journal), program_(std::move(program)), room_(std::move(room))
{
}

Entry JournalledGuestCards::entry(const char* operation) const
{
    Entry e;
    e.program = program_;
    e.operation = operation;
    // Calling an empty std::function throws, so a wrapper made without a room leaves the field as
    // it is.
    if (room_)
        e.room = room_();
    return e;
}

Result<kd::enc::Outcome> JournalledGuestCards::configure(std::int16_t lockType) { return inner_.configure(lockType); }

Result<kd::enc::WriteOutcome> JournalledGuestCards::write(const kd::enc::GuestCard& card)
{
    // Kept before the call and whatever its result, so that a cancel after a failed or uncertain
    // write still names this card.
    written_ = card;
    Result<kd::enc::WriteOutcome> written = inner_.write(card);
    // Not done through recorded(), which would name the card only on success and knows no
    // "unknown". An error from inside the library gives "unknown", another error "failed", both
    // with a message; a write that ran without success gives "failed" with its code.
    Entry e = entry("write");
    nameCard(e, card);
    if (!written) {
        e.outcome = kd::enc::endedInsideLibrary(written.error()) ? "unknown" : "failed";
        e.detail = written.error().message;
    } else {
        e.outcome = written->succeeded ? "ok" : "failed";
        e.code = written->code;
    }
    journal_.record(e);
    return written;
}

Result<kd::enc::ReadOutcome> JournalledGuestCards::read()
{
    // What lies on the encoder now may be another card than the one written.
    written_.reset();
    // The reset stands before this call, so a failed read forgets the written card as well, and a
    // cancel after it is journalled without door or dates.
    return recorded(inner_.read(), journal_, entry("read"), [](Entry& e, const kd::enc::ReadOutcome& r) {
        e.cardNo = utf8(r.cardNo);
        nameCard(e, r.card);
    });
}

Result<kd::enc::Outcome> JournalledGuestCards::cancel()
{
    Entry e = entry("cancel");
    // Named here rather than in the fill, which is skipped on failure: a failed cancel must still
    // show its card.
    if (written_)
        nameCard(e, *written_);
    return recorded(inner_.cancel(), journal_, e, [](Entry&, const kd::enc::Outcome&) {});
}

JournalledIcReader::JournalledIcReader(kd::enc::IcCardReader& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::enc::Outcome> JournalledIcReader::openPort() { return inner_.openPort(); }
Result<kd::enc::Outcome> JournalledIcReader::closePort() { return inner_.closePort(); }

Result<kd::enc::CardData> JournalledIcReader::readData()
{
    return recorded(inner_.readData(), journal_, entry(program_, "read"),
                    [](Entry& e, const kd::enc::CardData& d) { e.cardNo = utf8(d.cardNo); });
}

JournalledIcTest::JournalledIcTest(kd::enc::IcTestLibrary& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::enc::CardData> JournalledIcTest::readData()
{
    return recorded(inner_.readData(), journal_, entry(program_, "read"),
                    [](Entry& e, const kd::enc::CardData& d) { e.cardNo = utf8(d.cardNo); });
}

Result<kd::enc::CardNumber> JournalledIcTest::issueData(const QByteArray& data)
{
    // An issue is journalled as a write. The data stays out of the entry; only the card number
    // that came back goes in.
    return recorded(inner_.issueData(data), journal_, entry(program_, "write"),
                    [](Entry& e, const kd::enc::CardNumber& n) { e.cardNo = utf8(n.cardNo); });
}

Result<kd::enc::CardNumber> JournalledIcTest::cancelCard()
{
    return recorded(inner_.cancelCard(), journal_, entry(program_, "cancel"),
                    [](Entry& e, const kd::enc::CardNumber& n) { e.cardNo = utf8(n.cardNo); });
}

JournalledPms::JournalledPms(kd::pms::Pms& inner, Recorder& journal, std::string program)
    : inner_(inner), journal_(journal), program_(std::move(program))
{
}

Result<kd::pms::Answer> JournalledPms::ask(const kd::pms::Request& request)
{
    Result<kd::pms::Answer> answer = inner_.ask(request);
    // The request has been sent by now in either case; this only decides whether an entry is made.
    if (!kd::pms::isReport(request.call))
        return answer;

    Entry e = entry(program_, "report");
    e.door = utf8(request.door);
    if (!answer) {
        e.outcome = "failed";
        e.detail = answer.error().message;
    } else {
        // A status code in the entry tells a report the PMS answered but did not take from one
        // that got no answer, which has a detail instead.
        e.pmsStatus = answer->status.code;
        e.outcome = answer->status.taken() ? "ok" : "failed";
    }
    journal_.record(e);
    return answer;
}

} // namespace kd::journal
