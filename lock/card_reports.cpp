#include "lock/card_reports.h"

#include "core/text/text.h"

#include <cstdio>
#include <optional>

namespace kd::lock {

namespace {

kd::journal::Entry reportEntry(const char* operation, const char* outcome, const QString& door, const QString& room)
{
    kd::journal::Entry e;
    e.program = "lock";
    e.operation = operation;
    e.outcome = outcome;
    e.door = door.trimmed().toStdString();
    e.room = room.toStdString();
    return e;
}

// A kept report: the door code it names and the order's room it was for.
kd::journal::Entry reportEntry(const char* operation, const char* outcome, const kd::pms::QueuedReport& r)
{
    kd::journal::Entry e = reportEntry(operation, outcome, kd::text::fromGbk(r.door), r.orderRoom);
    e.report = r.id.toStdString();
    return e;
}

// The journal's word for an exchange: its status, and ok only for a 2xx.
void fillOutcome(kd::journal::Entry& e, const Result<kd::pms::Answer>& answer)
{
    if (!answer) {
        e.outcome = "failed";
        e.detail = answer.error().message;
        return;
    }
    e.pmsStatus = answer->status.code;
    e.outcome = answer->status.taken() ? "ok" : "failed";
}

kd::pms::Request saveRoomNo(const QByteArray& hotel, const QByteArray& door)
{
    return {kd::pms::Call::SaveRoomNo, hotel, door};
}

} // namespace

Status DirectReports::report(const QByteArray& hotel, const QByteArray& door, const QString& room)
{
    const Result<QByteArray> answer = kd::pms::takenBody(pms_.ask(saveRoomNo(hotel, door)));
    kd::journal::Entry e = reportEntry("report", answer ? "ok" : "failed", kd::text::fromGbk(door), room);
    if (!answer) {
        e.detail = answer.error().message;
        journal_.record(e);
        return Error{kLost, answer.error().message};
    }
    journal_.record(e);
    return {};
}

QueuedReports::QueuedReports(kd::pms::Pms& traced, kd::pms::Pms& plain, kd::pms::ReportQueue& queue,
                             kd::journal::Recorder& journal, int sendingWaitMs)
    : traced_(traced), plain_(plain), queue_(queue), journal_(journal), sendingWaitMs_(sendingWaitMs)
{
}

QueuedReports::~QueuedReports() { stopBackground(); }

Status QueuedReports::report(const QByteArray& hotel, const QByteArray& door, const QString& room)
{
    std::unique_lock keeping(state_);
    Result<kd::pms::QueuedReport> fresh = queue_.add(hotel, door, room);
    keeping.unlock();
    if (!fresh)
        return sendUnkept(hotel, door, room, fresh.error());
    return sendFresh(*fresh);
}

PendingReport QueuedReports::prepare(const QByteArray& hotel, const QByteArray& door, const QString& room)
{
    PendingReport pending{hotel, door, room, std::nullopt};
    const std::lock_guard lock(state_);
    Result<kd::pms::QueuedReport> kept = queue_.add(hotel, door, room, true);
    if (kept)
        pending.kept = std::move(*kept);
    else
        // The card is still written and reported; only a crash during the
        // write could now lose its report.
        std::fprintf(stderr, "keydesk reports: %s (the card's report is kept only after the write)\n",
                     kept.error().message.c_str());
    return pending;
}

Status QueuedReports::report(const PendingReport& pending)
{
    if (!pending.kept)
        return report(pending.hotel, pending.door, pending.room);
    kd::pms::QueuedReport settled = *pending.kept;
    settled.pending = false;
    std::unique_lock keeping(state_);
    const Status kept = pending.kept->pending ? queue_.rewrite(settled) : Status();
    keeping.unlock();
    if (!kept) {
        // Still pending on disk: the next start sends it. This run sends it too.
        std::fprintf(stderr, "keydesk reports: %s\n", kept.error().message.c_str());
    }
    return sendFresh(settled);
}

void QueuedReports::drop(const PendingReport& pending)
{
    if (!pending.kept)
        return;
    const std::lock_guard lock(state_);
    if (const Status removed = queue_.remove(pending.kept->id); !removed)
        std::fprintf(stderr, "keydesk reports: %s\n", removed.error().message.c_str());
}

// At a program's end nobody is left to tell: a rewrite that fails leaves
// the pending report, which the next start takes up all the same.
void QueuedReports::rewriteKept(const PendingReport& pending, bool stillPending, bool journalled)
{
    if (!pending.kept)
        return;
    kd::pms::QueuedReport report = *pending.kept;
    report.pending = stillPending;
    report.outcomeJournalled = journalled;
    const std::lock_guard lock(state_);
    (void)queue_.rewrite(report);
}

void QueuedReports::settle(const PendingReport& pending) { rewriteKept(pending, false, false); }

void QueuedReports::markJournalled(const PendingReport& pending) { rewriteKept(pending, true, true); }

std::vector<InterruptedCard> QueuedReports::recoverInterrupted()
{
    std::vector<kd::pms::QueuedReport> left;
    QStringList problems;
    {
        const std::lock_guard lock(state_);
        left = queue_.recover();
        problems = queue_.takeProblems();
    }
    for (const QString& p : problems)
        std::fprintf(stderr, "keydesk reports: %s\n", p.toUtf8().constData());
    std::vector<InterruptedCard> cards;
    for (const kd::pms::QueuedReport& r : left) {
        const InterruptedCard card{kd::text::fromGbk(r.door).trimmed(), r.orderRoom, r.outcomeJournalled};
        if (!card.journalled) {
            kd::journal::Entry e = reportEntry("write", "unknown", r);
            e.detail = "制卡时程序中断，这张卡可能已写好；报告已保留，随待发报告发送";
            journal_.record(e);
        }
        cards.push_back(card);
    }
    return cards;
}

// A card's own report: after what is kept, unless this module's round of
// earlier reports is under way - then it goes with that round.
Status QueuedReports::sendFresh(const kd::pms::QueuedReport& fresh)
{
    // Asked before trying, so a round ending just now still looks again.
    again_ = true;
    std::unique_lock round(round_, std::try_to_lock);
    if (!round.owns_lock()) {
        // This module's round of earlier reports is under way: the card's
        // report is kept and goes with it, behind them - never waiting here.
        kd::journal::Entry waits = reportEntry("report", "queued", fresh);
        waits.detail = "排在更早的待发报告之后";
        journal_.record(waits);
        return Error{kNotDelivered, "报告已保存，随待发报告一起发送。"};
    }
    return deliver(&fresh);
}

void QueuedReports::resendInBackground(std::function<void(const Status&)> ended)
{
    again_ = true;
    if (stopping_ || sending_.exchange(true))
        return;
    if (sender_.joinable())
        sender_.join();
    sender_ = std::thread([this, ended = std::move(ended)] {
        while (!stopping_ && again_.exchange(false)) {
            Status sent;
            {
                const std::lock_guard round(round_);
                sent = deliver(nullptr);
            }
            if (ended)
                ended(sent);
        }
        sending_ = false;
    });
}

void QueuedReports::stopBackground()
{
    stopping_ = true;
    if (sender_.joinable())
        sender_.join();
}

// Without a place to keep it the report still goes out once, as it always
// did. The clerk hears of it only when it is lost: neither kept nor taken.
Status QueuedReports::sendUnkept(const QByteArray& hotel, const QByteArray& door, const QString& room,
                                 const Error& why)
{
    Result<kd::pms::Answer> reply = traced_.ask(saveRoomNo(hotel, door));
    kd::journal::Entry e = reportEntry("report", "ok", kd::text::fromGbk(door), room);
    fillOutcome(e, reply);
    const Result<QByteArray> answer = kd::pms::takenBody(std::move(reply));
    e.detail = answer ? why.message : answer.error().message + "；" + why.message;
    journal_.record(e);
    if (!answer)
        return Error{kLost, answer.error().message + "\n" + why.message + "，这份报告没有保留。"};
    const std::lock_guard lock(state_);
    if (!toldUnkept_) {
        toldUnkept_ = true;
        std::fprintf(stderr, "keydesk reports: %s (the report was sent without being kept)\n", why.message.c_str());
    }
    return {};
}

Status QueuedReports::resend()
{
    const std::lock_guard round(round_);
    return deliver(nullptr);
}

std::vector<kd::pms::QueuedReport> QueuedReports::kept()
{
    const std::lock_guard lock(state_);
    std::vector<kd::pms::QueuedReport> reports = queue_.all();
    std::erase_if(reports, [this](const kd::pms::QueuedReport& r) { return delivered_.count(r.id) != 0; });
    for (kd::pms::QueuedReport& r : reports)
        if (const auto refused = refused_.find(r.id); refused != refused_.end())
            r.refusedStatus = refused->second;
    return reports;
}

// Oldest first; the fresh report is the newest and goes last. A round stops
// at the first report the PMS did not answer with a 2xx or a 4xx: the rest
// would fail alike, and their order must hold. A report that cannot be
// removed or marked afterwards does not stop it.
Status QueuedReports::deliver(const kd::pms::QueuedReport* fresh)
{
    // Nothing kept, nothing to take turns for; a fresh report is always kept.
    if (!fresh) {
        const std::lock_guard lock(state_);
        if (queue_.isEmpty())
            return {};
    }
    // One module at a time sends what is kept, so two windows on one desk
    // never send the same report twice. A round that takes longer (the PMS
    // slow to answer) is not waited out: what is kept goes with a later one.
    const Result<kd::pms::SendingTurn> turn = queue_.takeTurn(sendingWaitMs_);
    // A folder that cannot be locked is not a reason to keep reports back:
    // they go out unguarded.
    if (!turn && turn.error().code == kd::pms::kOtherSending) {
        if (fresh) {
            kd::journal::Entry waits = reportEntry("report", "queued", *fresh);
            waits.detail = "另一个窗口正在发送待发报告";
            journal_.record(waits);
        }
        return Error{kOtherWindowSending, "另一个窗口正在向 PMS 发送待发报告，报告已保存，稍后自动重发。"};
    }
    std::optional<Error> stopped;
    QStringList problems;
    for (const kd::pms::QueuedReport& r : kept()) {
        if (r.refusedStatus.code != 0)
            continue;
        // A window closing ends the round after the request under way;
        // what is left stays kept for the next start.
        if (stopping_ && !fresh)
            break;
        const bool isFresh = fresh && r.id == fresh->id;
        Result<kd::pms::Answer> answer = (isFresh ? traced_ : plain_).ask(r.request());
        const kd::pms::HttpStatus status = answer ? answer->status : kd::pms::HttpStatus{};
        kd::journal::Entry entry = reportEntry(isFresh ? "report" : "report-resent", "ok", r);
        if (answer)
            entry.pmsStatus = status.code;

        if (status.taken()) {
            journal_.record(entry);
            const std::lock_guard lock(state_);
            if (Status removed = queue_.remove(r.id); !removed) {
                delivered_.insert(r.id);
                problems << QString::fromStdString(removed.error().message);
            }
            continue;
        }
        Error error = kd::pms::takenBody(std::move(answer)).error();
        entry.detail = error.message;
        if (status.refusedForGood()) {
            // The PMS will never take this one: kept for people to see.
            entry.outcome = "refused";
            journal_.record(entry);
            {
                const std::lock_guard lock(state_);
                if (Status marked = queue_.markRefused(r, status.code); !marked) {
                    refused_[r.id] = status;
                    problems << QString::fromStdString(marked.error().message);
                }
            }
            if (isFresh)
                stopped = Error{kRefusedForGood, error.message};
            continue;
        }
        entry.outcome = "queued";
        journal_.record(entry);
        if (fresh && !isFresh) {
            kd::journal::Entry waits = reportEntry("report", "queued", *fresh);
            waits.detail = "排在更早的待发报告之后";
            journal_.record(waits);
        }
        stopped = Error{kNotDelivered, error.message + "\n报告已保存，PMS 恢复后自动重发。"};
        break;
    }
    // Each file set aside or left is named once a run, here and below.
    {
        const std::lock_guard lock(state_);
        problems << queue_.takeProblems();
    }
    for (const QString& p : problems)
        std::fprintf(stderr, "keydesk reports: %s\n", p.toUtf8().constData());
    if (problems.isEmpty())
        return stopped ? Status(*stopped) : Status();
    const std::string named = problems.join(QLatin1Char('\n')).toStdString();
    if (stopped)
        return Error{stopped->code, stopped->message + "\n" + named};
    return Error{kFolderTrouble, named};
}

QString QueuedReports::waitingText()
{
    int waiting = 0;
    int refused = 0;
    for (const kd::pms::QueuedReport& r : kept())
        ++(r.refusedStatus.code != 0 ? refused : waiting);
    QStringList parts;
    if (waiting > 0)
        parts << QStringLiteral("待发报告 %1 份").arg(waiting);
    if (refused > 0)
        parts << QStringLiteral("PMS 拒收报告 %1 份").arg(refused);
    return parts.join(QStringLiteral("，"));
}

} // namespace kd::lock
