#include "read/read_commands.h"

#include "core/text/text.h"

#include <cstdint>

namespace kd::read {

namespace {
// Every encoder buffer starts as this many blanks before a call.
constexpr qsizetype kBufferLength = 100;
}

QByteArray doorNumber(const QByteArray& cardData) { return kd::text::mid(cardData, 5, 6); }

ReadCommands::ReadCommands(kd::app::Globals& globals, kd::Settings& settings, kd::enc::IcEncoder& encoder,
                           kd::pms::Pms& pms, ReadView& view)
    : globals_(globals), settings_(settings), encoder_(encoder), pms_(pms), view_(view)
{
}

void ReadCommands::open()
{
    // Used as read: an empty hotel id goes to the PMS as it is.
    globals_.ls_hotel = settings_.read(QByteArrayLiteral("MAIN"), QByteArrayLiteral("hotel"), QByteArray());
    readCard();
}

bool ReadCommands::called(const kd::enc::CallResult& r)
{
    if (!r.called)
        view_.message(QStringLiteral("信息"), r.error);
    return r.called;
}

void ReadCommands::readCard()
{
    kd::enc::CallResult iret = encoder_.openPort();
    if (!called(iret))
        return;
    if (iret.value != 0) {
        view_.message(QString::number(iret.value), QStringLiteral("打开串口出错！"));
        return;
    }

    sroom_ = kd::text::blanks(kBufferLength);
    sintime_ = kd::text::blanks(kBufferLength);
    souttime_ = kd::text::blanks(kBufferLength);
    scardno_ = kd::text::blanks(kBufferLength);
    const std::int16_t nbeepflag = 1;
    iret = encoder_.readData(sroom_, scardno_, nbeepflag);
    if (!iret.called || iret.value != 0) {
        // The port is open: close it, or the retry this window offers would
        // meet a port that is still held. A card that cannot be read stays
        // silent; the clerk lays it again and retries.
        encoder_.closePort();
        called(iret);
        return;
    }

    if (!called(encoder_.closePort()))
        return;

    const QByteArray lockno = doorNumber(sroom_);
    // The card number (scardno) is deliberately not sent.
    const kd::pms::Answer answer =
        pms_.exchange(kd::pms::Method::Post, kd::pms::RequestKind::ReadCard, {globals_.ls_hotel, lockno});
    // hotel.ini could not keep the answer: the clerk is told, and the
    // command goes on as it would have.
    if (!answer.traceError.isEmpty())
        view_.message(QStringLiteral("信息"), answer.traceError);
    if (!answer.ok) {
        // Not reported (no answer, or the PMS refused it): the window stays so
        // the clerk can read again.
        view_.message(QStringLiteral("信息"), answer.error);
        return;
    }
    reported_ = true;
    view_.closeWindow();
}

void ReadCommands::close() { view_.closeWindow(); }

} // namespace kd::read
