#include "lock/issue_commands.h"

#include "core/encoder/call.h"
#include "core/encoder/jobs.h"
#include "core/pms/pms.h"
#include "core/records/dataform.h"
#include "core/settings/desk_settings.h"
#include "core/text/text.h"
#include "lock/card_check.h"

namespace kd::lock {

namespace {

QString infoTitle() { return QStringLiteral("信息"); }

kd::journal::Entry entry(const char* outcome, std::optional<std::int32_t> code = {}, std::string detail = {})
{
    kd::journal::Entry e;
    e.outcome = outcome;
    e.code = code;
    e.detail = std::move(detail);
    return e;
}

} // namespace

IssueCommands::IssueCommands(IssueDesk desk, kd::records::DataForm& form, kd::db::Transaction& sqlca,
                             IssueView& view, Clock clock)
    : settings_(desk.settings), pms_(desk.pms), encoder_(desk.encoder), journal_(desk.journal),
      cards_(desk.encoder, desk.journal, "lock", [this] { return orderRoom(); }), reports_(desk.reports),
      verify_(desk.verifyWrittenCards), form_(form), sqlca_(sqlca), view_(view), clock_(std::move(clock))
{
}

IssueCommands::~IssueCommands() { reports_.stopBackground(); }

// The room as the clerk knows it, once an order is in.
std::string IssueCommands::orderRoom() const
{
    return order_ ? kd::text::fromGbk(order_->room).trimmed().toStdString() : std::string();
}

// The read-back is a check of the card just written, not a read: its line
// names the card as written, beside what the check found.
void IssueCommands::recordCheck(kd::journal::Entry entry, const kd::enc::GuestCard& card)
{
    entry.program = "lock";
    entry.operation = "check";
    // The room as the clerk knows it, and the door code the card carries.
    entry.room = orderRoom();
    entry.door = kd::text::fromGbk(card.room).trimmed().toStdString();
    entry.checkIn = kd::text::fromGbk(card.checkIn).toStdString();
    entry.checkOut = kd::text::fromGbk(card.checkOut).toStdString();
    journal_.record(entry);
}

void IssueCommands::start()
{
    hotel_ = settings_.hotelId();
    if (const std::optional<kd::Error>& unreadable = settings_.hotelIdError()) {
        view_.showError(Error{unreadable->code, unreadable->message + "\n现在不能制卡。请管理员检查 hotel.ini，"
                                                                      "然后关闭并重新打开“制门锁卡”。"});
        afterOrder(false);
        return;
    }
    // Only a missing id stops here; an id of blanks is the PMS's to judge.
    if (hotel_.isEmpty()) {
        view_.message(infoTitle(), QStringLiteral("请正确的填入酒店编号！"));
        afterOrder(false);
        return;
    }

    form_.setTransaction(sqlca_);
    const int row = form_.insertRow();

    view_.setWaiting(QStringLiteral("正在读取 PMS 订单…"));
    const kd::Result<kd::pms::Answer> asked = pms_.ask({kd::pms::Call::GetDoorCard, hotel_, {}});
    view_.setWaiting(QString());
    const bool answered = asked.ok();
    const kd::Result<QByteArray> answer = kd::pms::takenBody(asked);
    if (!answer) {
        // A PMS that answered at all is worth offering the kept reports to;
        // one that did not would only make the clerk wait for another time-out.
        showWithoutOrder(answer.error());
        afterOrder(answered);
        return;
    }
    kd::Result<kd::pms::DoorCardOrder> order = kd::pms::readDoorCardOrder(*answer);
    if (!order) {
        showWithoutOrder(order.error());
        afterOrder(true);
        return;
    }
    order_ = std::move(*order);

    // An unreadable leave date or time leaves its item empty rather than
    // showing a made-up value; make-card still works from the texts.
    const QDateTime now = clock_();
    form_.setItem(row, "roomno", order_->room);
    if (order_->leaveOn)
        form_.setItem(row, "leave_date", *order_->leaveOn);
    if (order_->leaveAt)
        form_.setItem(row, "leave_time", *order_->leaveAt);
    form_.setItem(row, "days", order_->nights);
    // The guest's name is never part of the order.
    form_.setItem(row, "use_man", QByteArray());
    form_.setItem(1, "the_class", kd::text::toGbk(QStringLiteral("客人卡")));
    form_.setItem(1, "the_date", now.date());
    form_.setItem(1, "the_time", now.time());
    afterOrder(true);
}

// Once the order is in the form (or start-up ended without one): a card
// the last run left unfinished is taken up and the clerk told of it, and
// the kept reports go out beside the window's commands, so a slow PMS never
// holds up 制卡. A PMS that did not answer at all is left alone: the next
// report tries it again.
void IssueCommands::afterOrder(bool answered)
{
    const std::vector<InterruptedCard> left = reports_.recoverInterrupted();
    if (answered)
        resendKept();
    else
        showWaiting();
    if (!left.empty())
        view_.message(infoTitle(), interruptedText(left));
}

QString IssueCommands::interruptedText(const std::vector<InterruptedCard>& cards)
{
    QStringList doors;
    for (const InterruptedCard& c : cards)
        doors << (c.room.isEmpty() ? QStringLiteral("门号 %1").arg(c.door)
                                   : QStringLiteral("门号 %1（房号 %2）").arg(c.door, c.room));
    return QStringLiteral("上次制卡时程序意外结束，下面的卡可能已经写好：\n%1\n"
                          "PMS 会收到这些卡的报告。请打开“读卡（查验、注销）”，按“读卡”读这张卡："
                          "房号和预离时间都对才能交给客人；不对或读不出，请按“注销卡”注销。")
        .arg(doors.join(QLatin1Char('\n')));
}

void IssueCommands::writing(const kd::enc::GuestCard& card, const PendingReport& pending)
{
    const std::lock_guard lock(writeMutex_);
    inWrite_ = card;
    inWriteReport_ = pending;
    lastWrite_.reset();
}

void IssueCommands::wrote(Written outcome)
{
    const std::lock_guard lock(writeMutex_);
    inWrite_.reset();
    lastWrite_ = outcome;
    writeEnded_.notify_all();
}

bool IssueCommands::fixReport(const PendingReport& pending, bool written, PendingReport& settled)
{
    {
        const std::lock_guard lock(writeMutex_);
        if (!std::exchange(lastWrite_, std::nullopt))
            return false;
        fixingReport_ = true;
    }
    settled = pending;
    if (written) {
        reports_.settle(pending);
        if (settled.kept)
            settled.kept->pending = false;
    } else {
        reports_.drop(pending);
    }
    {
        const std::lock_guard lock(writeMutex_);
        fixingReport_ = false;
    }
    writeEnded_.notify_all();
    return true;
}

bool IssueCommands::giveUpWrite(std::chrono::milliseconds limit)
{
    std::unique_lock lock(writeMutex_);
    // A report being settled is waited for too: the program must not end
    // half-way through its rewrite.
    writeEnded_.wait_for(lock, limit, [this] { return !inWrite_ && !fixingReport_; });
    if (givenUp_ || fixingReport_)
        return false;
    if (!inWrite_) {
        // The write ended, but the command may never get to its report (its
        // next step waits for a window that is gone): the report gets the
        // fate the write's end gave it, for the next start.
        if (const std::optional<Written> last = std::exchange(lastWrite_, std::nullopt)) {
            if (*last == Written::Yes)
                reports_.settle(inWriteReport_);
            else if (*last == Written::No)
                reports_.drop(inWriteReport_);
            else
                reports_.markJournalled(inWriteReport_);
        }
        return false;
    }
    givenUp_ = true;
    kd::journal::Entry e = entry("unknown", {}, "程序结束时写卡尚未返回，这张卡可能已写好；报告已保留，下次启动时发送");
    e.program = "lock";
    e.operation = "write";
    e.room = orderRoom();
    e.door = kd::text::fromGbk(inWrite_->room).trimmed().toStdString();
    e.checkIn = kd::text::fromGbk(inWrite_->checkIn).toStdString();
    e.checkOut = kd::text::fromGbk(inWrite_->checkOut).toStdString();
    journal_.record(e);
    reports_.markJournalled(inWriteReport_);
    return true;
}

// An answer without a door code (30 blanks, say) carries no order.
bool IssueCommands::orderLoaded() const
{
    return order_ && !kd::text::trimBlanks(order_->doorCode).isEmpty();
}

QByteArray IssueCommands::inTime(const QDateTime& now)
{
    return kd::text::formatDate(now.date()) + ' ' + kd::text::formatTime(QTime(0, 0, 0));
}

QByteArray IssueCommands::outTime(const kd::pms::DoorCardOrder& order)
{
    const QDateTime out = order.checkOut();
    return kd::text::formatDate(out.date()) + ' ' + kd::text::formatTime(out.time());
}

// A round ends on the reports' own thread; the notice line takes its count.
// What went wrong with a kept report is for the notice and the journal: the
// report stays kept and goes out by itself later.
void IssueCommands::resendKept()
{
    showWaiting();
    reports_.resendInBackground([this](const Status& round) {
        showWaiting();
        showReportTrouble(round);
    });
}

// A file in the reports folder that could not be removed, marked or read
// as a report is the administrator's to look at; it holds up no report.
void IssueCommands::showReportTrouble(const Status& round)
{
    if (!round && round.error().code == kFolderTrouble)
        view_.setNotice(IssueView::Notice::ReportFiles, QStringLiteral("待发报告文件夹有文件无法处理"),
                        QString::fromStdString(round.error().message));
}

void IssueCommands::showWaiting() { view_.setNotice(IssueView::Notice::Reports, reports_.waitingText()); }

QString IssueCommands::noOrderText()
{
    return QStringLiteral("没有门卡订单，不能制卡。\n请确认 PMS 已为本酒店下了制卡订单、网络正常，"
                          "然后关闭并重新打开“制门锁卡”。");
}

// Why start-up brought no order, and what the clerk can do about it.
void IssueCommands::showWithoutOrder(const Error& why)
{
    view_.showError(Error{why.code, why.message + "\n没有读到门卡订单，现在不能制卡。请检查网络和 PMS，"
                                                  "然后关闭并重新打开“制门锁卡”。"});
}

void IssueCommands::refuseWithoutOrder()
{
    kd::journal::Entry refused = entry("refused", {}, "没有门卡订单，未调用门锁库");
    refused.program = "lock";
    refused.operation = "write";
    journal_.record(refused);
    view_.message(infoTitle(), noOrderText());
}

void IssueCommands::makeCard()
{
    // "写卡成功！" belongs to the press that wrote a card: a new press starts
    // from an empty line.
    view_.setStatus(QString());
    view_.setNotice(IssueView::Notice::Card, QString());
    if (!orderLoaded()) {
        refuseWithoutOrder();
        return;
    }
    const kd::pms::DoorCardOrder& order = *order_;
    const kd::enc::GuestCard card{order.doorCode, inTime(clock_()), outTime(order)};

    view_.setWaiting(QStringLiteral("正在写卡…"));
    // Read on every press, so a changed lock type needs no restart.
    const kd::Result<kd::enc::Outcome> configured = encoder_.configure(settings_.lockType());
    if (!configured) {
        view_.showError(configured.error());
        return;
    }
    if (!configured->succeeded) {
        view_.message(QString::fromLatin1(kd::text::number(configured->code)), QStringLiteral("卡类型出错！"));
        return;
    }

    // The report is kept before the card is written, so that a program
    // ending during the write leaves it behind for the next start.
    const PendingReport pending = reports_.prepare(hotel_, order.doorCode, QString::fromStdString(orderRoom()));
    if (beforeWrite_)
        beforeWrite_();
    writing(card, pending);
    const kd::Result<kd::enc::WriteOutcome> written = cards_.write(card);
    const bool maybe = !written && kd::enc::endedInsideLibrary(written.error());
    wrote(maybe ? Written::Maybe : written && written->succeeded ? Written::Yes : Written::No);
    if (maybe) {
        // The library went down inside the write: the card on the encoder
        // may carry the order or not. As for any card that may be written,
        // the PMS hears of it, and the clerk is told how to find out.
        PendingReport settled;
        const bool fixed = fixReport(pending, true, settled);
        view_.setNotice(IssueView::Notice::Card, QStringLiteral("写卡结果不明，请读卡核对"));
        view_.showError(Error{written.error().code,
                              written.error().message +
                                  "\n请打开“读卡（查验、注销）”，按“读卡”读这张卡：房号和预离时间都对，"
                                  "才能交给客人；不对或读不出，请按“注销卡”注销后重新制卡。"});
        if (fixed)
            reportCard(settled);
        return;
    }
    PendingReport settled;
    if (!written) {
        fixReport(pending, false, settled);
        view_.showError(written.error());
        return;
    }
    if (!written->succeeded) {
        fixReport(pending, false, settled);
        // The texts as the library left them, which may differ from the card.
        const kd::enc::GuestCard& left = written->left;
        view_.message(infoTitle() + QString::fromLatin1(kd::text::number(written->code)),
                      kd::text::fromGbk(left.checkIn + left.checkOut + left.room) + QStringLiteral("通信失败!!"));
        return;
    }

    if (verify_) {
        view_.setWaiting(QStringLiteral("正在校验卡片…"));
        if (!checkWrittenCard(card, order.checkOut())) {
            // Not handed over: the PMS hears of no card that fails its check.
            fixReport(pending, false, settled);
            return;
        }
    }
    // Settled before anything waits for the window, which may be gone.
    const bool fixed = fixReport(pending, true, settled);
    view_.setStatus(QStringLiteral("写卡成功！"));
    view_.setWaiting(QStringLiteral("正在向 PMS 报告…"));
    if (fixed)
        reportCard(settled);
    view_.setWaiting(QString());
    view_.setMakeCardEnabled(true);
}

// The card as the encoder reads it must open the door it was written for,
// until the time it was written for. A card that cannot be shown to do so is
// offered for cancelling before the clerk hands it over.
bool IssueCommands::checkWrittenCard(const kd::enc::GuestCard& card, const QDateTime& checkOut)
{
    const kd::Result<kd::enc::ReadOutcome> read = encoder_.read();
    if (!read) {
        recordCheck(entry("failed", {}, read.error().message), card);
        offerCancel(QString::fromStdString(read.error().message), false);
        return false;
    }
    if (!read->succeeded) {
        recordCheck(entry("failed", read->code), card);
        offerCancel(QStringLiteral("写卡后读卡失败（返回 %1）").arg(read->code), false);
        return false;
    }
    const CardCheck check = compareCards({card.room, checkOut}, read->card);
    kd::journal::Entry checked = entry("ok", read->code, check.detail.toStdString());
    checked.cardNo = kd::text::fromGbk(read->cardNo).trimmed().toStdString();
    switch (check.verdict) {
    case CardCheck::Verdict::Match:
        recordCheck(checked, card);
        return true;
    case CardCheck::Verdict::Unreadable:
        checked.outcome = "unchecked";
        recordCheck(checked, card);
        view_.setNotice(IssueView::Notice::Card, QStringLiteral("写卡成功，但无法校验"));
        return true;
    case CardCheck::Verdict::Differs:
        checked.outcome = "mismatch";
        recordCheck(checked, card);
        offerCancel(check.detail, true);
        return false;
    }
    return false;
}

void IssueCommands::offerCancel(const QString& why, bool differs)
{
    view_.setNotice(IssueView::Notice::Card, QStringLiteral("卡片校验失败"));
    const QString question = QStringLiteral("卡片校验失败：%1\n%2\n这张卡不能交给客人。是否立即注销这张卡？")
                                 .arg(why, differs ? QStringLiteral("（左为卡上读出，右为应写入）\n") : QString());
    if (!view_.confirm(infoTitle(), question)) {
        view_.setNotice(IssueView::Notice::Card, QStringLiteral("卡片校验失败，卡未注销"));
        return;
    }
    // The card just written is the one cancelled, and its line says so.
    const kd::Result<kd::enc::Outcome> cancelled = cards_.cancel();
    if (!cancelled)
        view_.showError(cancelled.error());
    else if (!cancelled->succeeded)
        view_.message(infoTitle() + QString::fromLatin1(kd::text::number(cancelled->code)),
                      QStringLiteral("注销失败！请勿把这张卡交给客人。"));
    const bool done = cancelled && cancelled->succeeded;
    view_.setNotice(IssueView::Notice::Card,
                    done ? QStringLiteral("卡片校验失败，卡已注销") : QStringLiteral("卡片校验失败，卡未注销"));
}

// The PMS is told which door the written card opens. Its answer is only
// traced. A report that is kept goes out by itself later: the notice line
// counts it, and only a report neither kept nor delivered asks the clerk to
// act. The card stays written either way.
void IssueCommands::reportCard(const PendingReport& pending)
{
    const Status sent = reports_.report(pending);
    showWaiting();
    showReportTrouble(sent);
    if (!sent && sent.error().code == kLost)
        view_.showError(Error{sent.error().code,
                              sent.error().message + "\n卡已写好，但 PMS 没有收到这张卡的报告，请在 PMS 中核对该房间的门卡。"});
}

} // namespace kd::lock
