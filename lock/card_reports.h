#pragma once
// How lock tells the PMS which door a written card opens (saveRoomNo).
//
// QueuedReports keeps every report on disk before it goes out and removes it
// only once the PMS took it (a 2xx), so a report survives an outage, a crash
// and a restart: delivery is at least once - a crash between the PMS taking a
// report and its removal sends it once more. Kept reports go out oldest
// first, each built from its kept values as saveRoomNo, through `resent`
// (the module passes its DATEMAN trace for both: every answer is the latest
// answer when it arrives). A report the PMS refuses with a 4xx stays kept and marked,
// and is not sent again. A report that cannot be kept still goes out once:
// keeping it is a safeguard, never a reason to hold a card's report back.
// A report the PMS took, or refused, that cannot be removed or marked is not
// sent again in this run, and the round goes on with the next one.
//
// What is kept from earlier goes out on a thread of its own
// (resendInBackground), so a slow PMS never holds up the window's commands:
// a card's report made while that round runs is kept and goes with it.

#include "core/journal/journal.h"
#include "core/pms/pms.h"
#include "core/pms/report_queue.h"
#include "core/result/result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kd::lock {

// Error codes of the reports, in a range of their own among the suite's codes.
enum ReportError {
    kNotDelivered = 640,  // the PMS did not take the report now (what is kept goes later)
    kRefusedForGood,      // the PMS refused the report (a 4xx): kept, marked, not sent again
    kOtherWindowSending,  // another window is sending what is kept: the report waits for a later round
    kFolderTrouble,       // a report could not be removed or marked, or a file kept is no report
    kLost,                // the report could be neither kept nor delivered: the one the clerk must hear of
};

// A card's report made before the card is written. Where reports are kept it
// is on disk already, pending: a module that ends during the write leaves it
// for the next start, which sends it as a card that may have been written.
struct PendingReport {
    QByteArray hotel;
    QByteArray door;
    QString room;
    std::optional<kd::pms::QueuedReport> kept;  // the pending file, where one could be kept
};

// A card a module left unfinished: its report was pending when it ended.
struct InterruptedCard {
    QString door;
    QString room;
    bool journalled = false;  // its module journalled the write as unknown before it ended
};

class CardReports {
public:
    virtual ~CardReports() = default;
    // Before the write: the report as it will go out, kept pending where
    // reports are kept.
    virtual PendingReport prepare(const QByteArray& hotel, const QByteArray& door, const QString& room)
    {
        return {hotel, door, room, std::nullopt};
    }
    // The write ended and the card is (or may be) written: the report goes out.
    virtual Status report(const PendingReport& pending) { return report(pending.hotel, pending.door, pending.room); }
    // The write ended and no card was written: the pending report goes.
    virtual void drop(const PendingReport&) {}
    // The card is written but the program ends before its report could go:
    // kept as an ordinary report, for the next start to send.
    virtual void settle(const PendingReport&) {}
    // Marks a pending report whose write is given up as journalled (unknown).
    virtual void markJournalled(const PendingReport&) {}
    // Cards left by a module that ended during their write; their reports
    // are now kept and go out with the next round.
    virtual std::vector<InterruptedCard> recoverInterrupted() { return {}; }
    // Reports a written card: the door code it opens, and the order's room
    // for the journal. An error is for the clerk: the report (and any kept
    // before it) could not be delivered now.
    virtual Status report(const QByteArray& hotel, const QByteArray& door, const QString& room) = 0;
    // Sends what is kept, oldest first, until the PMS fails to answer.
    virtual Status resend() = 0;
    // The same on a thread of its own; returns at once. `ended` runs on that
    // thread after each round, with how it ended.
    virtual void resendInBackground(std::function<void(const Status&)> ended) { static_cast<void>(ended); }
    // Ends a background round after the request under way, and waits.
    virtual void stopBackground() {}
    // What the status line says about kept reports; empty when none are.
    virtual QString waitingText() = 0;
};

// Sends each report once through `pms`, keeping nothing: a report the PMS
// does not take is lost (kLost).
class DirectReports final : public CardReports {
public:
    using CardReports::report;
    DirectReports(kd::pms::Pms& pms, kd::journal::Recorder& journal) : pms_(pms), journal_(journal) {}
    Status report(const QByteArray& hotel, const QByteArray& door, const QString& room) override;
    Status resend() override { return {}; }
    QString waitingText() override { return QString(); }

private:
    kd::pms::Pms& pms_;
    kd::journal::Recorder& journal_;
};

class QueuedReports final : public CardReports {
public:
    // `traced` writes DATEMAN (the module's own reports), `plain` does not
    // (resent ones); both reach the same PMS. `sendingWaitMs`: how long to
    // wait for another module's round of kept reports before leaving them to
    // a later one.
    QueuedReports(kd::pms::Pms& traced, kd::pms::Pms& plain, kd::pms::ReportQueue& queue,
                  kd::journal::Recorder& journal, int sendingWaitMs = 5000);
    // Lets a background round finish the request under way, then waits.
    ~QueuedReports() override;
    Status report(const QByteArray& hotel, const QByteArray& door, const QString& room) override;
    PendingReport prepare(const QByteArray& hotel, const QByteArray& door, const QString& room) override;
    Status report(const PendingReport& pending) override;
    void drop(const PendingReport& pending) override;
    void settle(const PendingReport& pending) override;
    void markJournalled(const PendingReport& pending) override;
    std::vector<InterruptedCard> recoverInterrupted() override;
    Status resend() override;
    void resendInBackground(std::function<void(const Status&)> ended) override;
    QString waitingText() override;
    // Later calls send nothing in the background.
    void stopBackground() override;

private:
    Status sendFresh(const kd::pms::QueuedReport& fresh);
    void rewriteKept(const PendingReport& pending, bool stillPending, bool journalled);
    Status deliver(const kd::pms::QueuedReport* fresh);
    Status sendUnkept(const QByteArray& hotel, const QByteArray& door, const QString& room, const Error& why);
    // Kept reports, with what this run learnt of them but could not write.
    std::vector<kd::pms::QueuedReport> kept();

    kd::pms::Pms& traced_;
    kd::pms::Pms& plain_;
    kd::pms::ReportQueue& queue_;
    kd::journal::Recorder& journal_;
    int sendingWaitMs_;
    bool toldUnkept_ = false;
    std::set<QString> delivered_;     // taken by the PMS, still in the folder
    std::map<QString, kd::pms::HttpStatus> refused_;  // refused by the PMS, the mark not written

    std::mutex round_;     // one round of sending at a time in this module
    std::mutex state_;     // the queue, and what this run learnt (above)
    std::thread sender_;
    std::atomic<bool> again_{false};     // a report came during the round: one more
    std::atomic<bool> stopping_{false};
    std::atomic<bool> sending_{false};   // the background thread runs
};

} // namespace kd::lock
