#include "lock/issue_commands.h"

#include "core/encoder/encoders.h"
#include "core/pms/doorcard.h"
#include "core/pms/pms.h"
#include "core/records/dataform.h"
#include "core/settings/settings.h"
#include "core/text/text.h"

namespace kd::lock {

namespace {

const QByteArray kMain = QByteArrayLiteral("MAIN");

QString infoTitle() { return QStringLiteral("信息"); }

} // namespace

// hotel.ini could not keep the answer: the clerk is told, and the command
// goes on as it would have.
void IssueCommands::reportTrace(const kd::pms::Answer& answer)
{
    if (!answer.traceError.isEmpty())
        view_.message(infoTitle(), answer.traceError);
}

IssueCommands::IssueCommands(kd::app::Application& app, kd::Settings& settings, kd::pms::Pms& pms,
                             kd::enc::LockEncoder& encoder, kd::records::DataForm& form,
                             IssueView& view, Clock clock)
    : app_(app), settings_(settings), pms_(pms), encoder_(encoder), form_(form), view_(view),
      clock_(std::move(clock))
{
}

void IssueCommands::start()
{
    auto& g = app_.globals;
    g.ls_hotel = settings_.read(kMain, QByteArrayLiteral("hotel"), QByteArray());
    // Only a missing id stops here; an id of blanks is the PMS's to judge.
    if (g.ls_hotel.isEmpty()) {
        view_.message(infoTitle(), QStringLiteral("请正确的填入酒店编号！"));
        return;
    }

    form_.setTransaction(app_.sqlca);
    g.ll_row99 = form_.insertRow();

    const kd::pms::Answer answer =
        pms_.exchange(kd::pms::Method::Get, kd::pms::RequestKind::GetDoorCard, {g.ls_hotel});
    reportTrace(answer);
    if (!answer.ok) {
        view_.message(infoTitle(), answer.error);
        return;
    }

    const kd::pms::DoorCardOrder order = kd::pms::decodeDoorCard(answer.text);
    // An answer without a door code carries no order to report a card for.
    orderLoaded_ = !kd::text::trimBlanks(order.doorCode).isEmpty();
    g.ls_roomno99 = order.doorCode;
    g.ls_time = order.timeField;
    g.lsroom = order.room;
    g.ld_days99 = order.nights;
    g.ls_time1 = order.leaveDate;
    g.ls_time2 = order.leaveTime;

    // An unreadable leave date or time leaves its item empty rather than
    // showing a made-up value; make-card still works from the texts.
    const QDateTime now = clock_();
    form_.setItem(g.ll_row99, "roomno", g.lsroom);
    if (const auto date = kd::text::readDate(g.ls_time1))
        form_.setItem(g.ll_row99, "leave_date", *date);
    if (const auto time = kd::text::readTime(g.ls_time2))
        form_.setItem(g.ll_row99, "leave_time", QTime(time->hour(), time->minute(), 0));
    form_.setItem(g.ll_row99, "days", g.ld_days99);
    form_.setItem(g.ll_row99, "use_man", g.ls_name);
    form_.setItem(1, "the_class", kd::text::toGbk(QStringLiteral("客人卡")));
    form_.setItem(1, "the_date", now.date());
    form_.setItem(1, "the_time", now.time());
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
    const auto& g = app_.globals;
    const QByteArray intime = inTime(clock_());
    const QByteArray outtime = outTime(g.ls_time1, g.ls_time2);

    // Read on every press, so a changed lock type needs no restart.
    const std::int32_t doortype =
        kd::text::toLong(settings_.read(kMain, QByteArrayLiteral("doortype"), QByteArray()));
    const kd::enc::CallResult configured = encoder_.configuration(kd::text::lowWord(doortype));
    if (!configured.called) {
        view_.message(infoTitle(), configured.error);
        return;
    }
    if (configured.value != 1) {
        view_.message(QString::fromLatin1(kd::text::number(configured.value)),
                      QStringLiteral("卡类型出错！"));
        return;
    }

    QByteArray sroom = kd::text::blanks(100);
    QByteArray sintime = kd::text::blanks(100);
    QByteArray souttime = kd::text::blanks(100);
    QByteArray scardno = kd::text::blanks(100);
    sintime = intime;
    souttime = outtime;
    sroom = g.ls_roomno99;

    const kd::enc::CallResult written = encoder_.makeGuestCardEx(scardno, sroom, sintime, souttime, 0);
    if (!written.called) {
        view_.message(infoTitle(), written.error);
        return;
    }
    if (written.value != 1) {
        view_.message(infoTitle() + QString::fromLatin1(kd::text::number(written.value)),
                      kd::text::fromGbk(sintime + souttime + sroom) + QStringLiteral("通信失败!!"));
        return;
    }

    view_.setStatus(QStringLiteral("写卡成功！"));
    // Without an order the report would name no door; the card stays written.
    if (orderLoaded_)
        reportCard();
    view_.setMakeCardEnabled(true);
}

// The PMS is told which door the written card opens. Its answer is only
// stored (by the exchange); a failed report is shown, yet the card stays
// written and the status line says so.
void IssueCommands::reportCard()
{
    const auto& g = app_.globals;
    const kd::pms::Answer answer = pms_.exchange(kd::pms::Method::Post, kd::pms::RequestKind::SaveRoomNo,
                                                 {g.ls_hotel, g.ls_roomno99});
    reportTrace(answer);
    if (!answer.ok)
        view_.message(infoTitle(), answer.error);
}

} // namespace kd::lock
