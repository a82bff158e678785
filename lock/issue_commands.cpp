#include "lock/issue_commands.h"

#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/records/dataform.h"
#include "core/settings/settings.h"
#include "core/text/text.h"

namespace kd::lock {

namespace {

const QByteArray kMain = QByteArrayLiteral("MAIN");

QString infoTitle() { return QStringLiteral("信息"); }

} // namespace

IssueCommands::IssueCommands(kd::Settings& settings, kd::pms::Pms& pms, kd::enc::GuestCardEncoder& encoder,
                             kd::records::DataForm& form, kd::db::Transaction& sqlca, IssueView& view,
                             Clock clock)
    : settings_(settings), pms_(pms), encoder_(encoder), form_(form), sqlca_(sqlca), view_(view),
      clock_(std::move(clock))
{
}

void IssueCommands::start()
{
    hotel_ = settings_.read(kMain, QByteArrayLiteral("hotel"), QByteArray());
    // Only a missing id stops here; an id of blanks is the PMS's to judge.
    if (hotel_.isEmpty()) {
        view_.message(infoTitle(), QStringLiteral("请正确的填入酒店编号！"));
        return;
    }

    form_.setTransaction(sqlca_);
    const int row = form_.insertRow();

    const kd::Result<QByteArray> answer = pms_.getDoorCard(hotel_);
    if (!answer) {
        view_.showError(answer.error());
        return;
    }
    kd::Result<kd::pms::DoorCardOrder> order = kd::pms::readDoorCardOrder(*answer);
    if (!order) {
        view_.showError(order.error());
        return;
    }
    order_ = std::move(*order);

    // An unreadable leave date or time leaves its item empty rather than
    // showing a made-up value; make-card still works from the texts.
    const QDateTime now = clock_();
    form_.setItem(row, "roomno", order_->room);
    if (const auto date = kd::text::readDate(order_->leaveDate))
        form_.setItem(row, "leave_date", *date);
    if (const auto time = kd::text::readTime(order_->leaveTime))
        form_.setItem(row, "leave_time", QTime(time->hour(), time->minute(), 0));
    form_.setItem(row, "days", order_->nights);
    // The guest's name is never part of the order.
    form_.setItem(row, "use_man", QByteArray());
    form_.setItem(1, "the_class", kd::text::toGbk(QStringLiteral("客人卡")));
    form_.setItem(1, "the_date", now.date());
    form_.setItem(1, "the_time", now.time());
}

// An answer without a door code carries no order to report a card for.
bool IssueCommands::orderLoaded() const
{
    return order_ && !kd::text::trimBlanks(order_->doorCode).isEmpty();
}

QByteArray IssueCommands::inTime(const QDateTime& now)
{
    return kd::text::formatDate(now.date()) + ' ' + kd::text::formatTime(QTime(0, 0, 0));
}

QByteArray IssueCommands::outTime(const QByteArray& leaveDate, const QByteArray& leaveTime)
{
    // Texts that do not read as a date or a time give the base date and
    // midnight, so the encoder always gets two well-formed halves.
    const QDate date = kd::text::readDate(leaveDate).value_or(QDate(1900, 1, 1));
    const QTime read = kd::text::readTime(leaveTime).value_or(QTime(0, 0, 0));
    return kd::text::formatDate(date) + ' ' +
           kd::text::formatTime(QTime(read.hour(), read.minute(), 0));
}

void IssueCommands::makeCard()
{
    // Without an answer at start-up the card is written from empty texts.
    const kd::pms::DoorCardOrder order = order_.value_or(kd::pms::DoorCardOrder{});
    const kd::enc::GuestCard card{order.doorCode, inTime(clock_()), outTime(order.leaveDate, order.leaveTime)};

    // Read on every press, so a changed lock type needs no restart.
    const std::int32_t doortype =
        kd::text::toLong(settings_.read(kMain, QByteArrayLiteral("doortype"), QByteArray()));
    const kd::Result<kd::enc::Outcome> configured = encoder_.configure(kd::text::lowWord(doortype));
    if (!configured) {
        view_.showError(configured.error());
        return;
    }
    if (!configured->succeeded) {
        view_.message(QString::fromLatin1(kd::text::number(configured->code)), QStringLiteral("卡类型出错！"));
        return;
    }

    const kd::Result<kd::enc::WriteOutcome> written = encoder_.write(card);
    if (!written) {
        view_.showError(written.error());
        return;
    }
    if (!written->succeeded) {
        // The texts as the library left them, which may differ from the card.
        const kd::enc::GuestCard& left = written->left;
        view_.message(infoTitle() + QString::fromLatin1(kd::text::number(written->code)),
                      kd::text::fromGbk(left.checkIn + left.checkOut + left.room) + QStringLiteral("通信失败!!"));
        return;
    }

    view_.setStatus(QStringLiteral("写卡成功！"));
    // Without an order the report would name no door; the card stays written.
    if (orderLoaded())
        reportCard(order.doorCode);
    view_.setMakeCardEnabled(true);
}

// The PMS is told which door the written card opens. Its answer is only
// traced; a failed report is shown, yet the card stays written and the
// status line says so.
void IssueCommands::reportCard(const QByteArray& door)
{
    const kd::Result<QByteArray> answer = pms_.saveRoomNo(hotel_, door);
    if (!answer)
        view_.showError(answer.error());
}

} // namespace kd::lock
