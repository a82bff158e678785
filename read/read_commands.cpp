#include "read/read_commands.h"

#include "core/text/text.h"

namespace kd::read {

QByteArray doorNumber(const QByteArray& cardData) { return kd::text::mid(cardData, 5, 6); }

ReadCommands::ReadCommands(kd::DeskSettings& settings, kd::enc::IcCardReader& reader, kd::pms::Pms& pms,
                           ReadView& view)
    : settings_(settings), reader_(reader), pms_(pms), view_(view)
{
}

void ReadCommands::open()
{
    // Used as read: an empty hotel id goes to the PMS as it is.
    hotel_ = settings_.hotelId();
    // A hotel.ini that cannot be read at all ends the module before the
    // card is read: nothing goes to the PMS under a hotel nobody named.
    if (const std::optional<kd::Error>& unreadable = settings_.hotelIdError()) {
        view_.endWithError(*unreadable);
        return;
    }
    readCard();
}

std::optional<QByteArray> ReadCommands::readCardData()
{
    view_.setWaiting(QStringLiteral("正在读卡…"));
    const auto opened = reader_.openPort();
    if (!opened) {
        view_.showError(opened.error());
        return std::nullopt;
    }
    if (!opened->succeeded) {
        view_.showPortNotOpened(opened->code);
        return std::nullopt;
    }

    const auto card = reader_.readData();
    if (!card || !card->succeeded) {
        // A card that cannot be read stays silent; the clerk lays it again
        // and retries. The port stays open as the library left it: the
        // retry opens it again.
        if (!card)
            view_.showError(card.error());
        return std::nullopt;
    }

    const auto closed = reader_.closePort();
    if (!closed) {
        view_.showError(closed.error());
        return std::nullopt;
    }
    return card->data;
}

void ReadCommands::readCard()
{
    const std::optional<QByteArray> data = readCardData();
    if (!data)
        return;
    // The card number is deliberately not sent.
    view_.setWaiting(QStringLiteral("已读卡，正在向 PMS 报告门号…"));
    const auto answer = kd::pms::takenBody(pms_.ask({kd::pms::Call::ReadCard, hotel_, doorNumber(*data)}));
    view_.setWaiting(QString());
    if (!answer) {
        // Not reported (no answer, or the PMS refused it): the window stays so
        // the clerk can read again.
        view_.showError(Error{answer.error().code, answer.error().message +
                                                       "\n门号没有报告给 PMS。请按“读卡”再试，或按“关闭”结束。"});
        return;
    }
    reported_ = true;
    view_.closeWindow();
}

void ReadCommands::close() { view_.closeWindow(); }

} // namespace kd::read
