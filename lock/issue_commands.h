#pragma once
// The logic of the card-issuing window, free of widgets: the start-up that
// loads the PMS's door-card order into the form, and the make-card command.
// The window hands in its collaborators and forwards its events here.

#include "core/encoder/jobs.h"
#include "core/journal/journal.h"
#include "core/journal/journalled.h"
#include "core/pms/doorcard.h"
#include "core/result/result.h"
#include "lock/card_reports.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kd {
class DeskSettings;
}
namespace kd::db {
struct Transaction;
}
namespace kd::pms {
class Pms;
}
namespace kd::enc {
class GuestCardEncoder;
}
namespace kd::records {
class DataForm;
}

namespace kd::lock {

// What the commands need of the window besides the form.
class IssueView {
public:
    virtual ~IssueView() = default;
    // A modal box; returns when it was closed.
    virtual void message(const QString& title, const QString& text) = 0;
    // An error box: titled "信息", the error's message as its text.
    virtual void showError(const kd::Error& error) = 0;
    // The status line st_1: "写卡成功！" for the press that wrote a card,
    // empty otherwise.
    virtual void setStatus(const QString& text) = 0;
    // What the running step waits for ("正在写卡…"); empty once it is done.
    virtual void setWaiting(const QString& text) = 0;
    // The window's notice line, one text a kind (in this order), with a
    // detail for whoever points at it; empty takes it away. Any thread; it
    // never waits.
    enum class Notice { Card, Reports, ReportFiles, Trace, Journal };
    virtual void setNotice(Notice kind, const QString& text, const QString& detail = {}) = 0;
    // The make-card button cb_1.
    virtual void setMakeCardEnabled(bool enabled) = 0;
    // A box titled `title` asking a yes/no question; true for yes.
    virtual bool confirm(const QString& title, const QString& text) = 0;
};

// What the issuing flow works with; each is the caller's and outlives the
// commands.
struct IssueDesk {
    kd::DeskSettings& settings;
    kd::pms::Pms& pms;
    kd::enc::GuestCardEncoder& encoder;
    CardReports& reports;            // DirectReports, or QueuedReports where reports are kept
    kd::journal::Recorder& journal;  // the desk's journal (a NoRecorder keeps nothing)
    bool verifyWrittenCards = false; // read every written card back
};

class IssueCommands {
public:
    using Clock = std::function<QDateTime()>;

    // `sqlca` is the module's transaction, which start-up binds the form to.
    IssueCommands(IssueDesk desk, kd::records::DataForm& form, kd::db::Transaction& sqlca, IssueView& view,
                  Clock clock = &QDateTime::currentDateTime);
    // A round of kept reports still under way tells the view no more.
    ~IssueCommands();
    IssueCommands(const IssueCommands&) = delete;
    IssueCommands& operator=(const IssueCommands&) = delete;

    // The window's open event: hotel id, one row, getDoorCard, the order into
    // the row.
    void start();
    // "制卡(&Z)": configure the encoder and write a guest card for the order.
    // Without an order nothing is called: a card for no door is no card.
    void makeCard();
    // Whether start-up loaded an order a card can be written for.
    bool orderLoaded() const;

    // The program must end now (the clerk logs out, the display went): waits
    // up to `limit` for a card write under way to return; when it has not,
    // journals the card as unknown - its report is kept, pending, for the
    // next start. True when a write was given up. Any thread.
    bool giveUpWrite(std::chrono::milliseconds limit);
    // Runs on the command thread before every card write, its report kept.
    void setBeforeWrite(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

    // The card's validity texts, "yyyy-mm-dd hh:mm:ss".
    static QByteArray inTime(const QDateTime& now);
    static QByteArray outTime(const kd::pms::DoorCardOrder& order);

    // The box a press without an order shows.
    static QString noOrderText();
    // The box at start for cards a module left unfinished.
    static QString interruptedText(const std::vector<InterruptedCard>& cards);

private:
    std::string orderRoom() const;
    void refuseWithoutOrder();
    void showWithoutOrder(const kd::Error& why);
    void afterOrder(bool answered);
    void reportCard(const PendingReport& pending);
    // What a write's end means for its report.
    enum class Written { No, Yes, Maybe };
    // Marks the write under way, and then its end, for giveUpWrite().
    void writing(const kd::enc::GuestCard& card, const PendingReport& pending);
    void wrote(Written outcome);
    // Settles (written) or drops the card's report as the write's end says,
    // before anything waits for the window; false when the program's end
    // already did. `settled` is the report as it now stands.
    bool fixReport(const PendingReport& pending, bool written, PendingReport& settled);
    // Reads the card back; false when it must not be handed over.
    bool checkWrittenCard(const kd::enc::GuestCard& card, const QDateTime& checkOut);
    void recordCheck(kd::journal::Entry entry, const kd::enc::GuestCard& card);
    void offerCancel(const QString& why, bool differs);
    void resendKept();
    void showWaiting();
    void showReportTrouble(const Status& round);

    kd::DeskSettings& settings_;
    kd::pms::Pms& pms_;
    kd::enc::GuestCardEncoder& encoder_;  // configure, and the read-back (journalled as a check)
    kd::journal::Recorder& journal_;
    kd::journal::JournalledGuestCards cards_;  // writes and cancels, journalled with the order's room
    CardReports& reports_;
    bool verify_;
    kd::records::DataForm& form_;
    kd::db::Transaction& sqlca_;
    IssueView& view_;
    Clock clock_;
    QByteArray hotel_;                              // as read at start-up
    std::optional<kd::pms::DoorCardOrder> order_;   // the answer to getDoorCard, when one came

    // The write under way, if any: what giveUpWrite() journals.
    std::mutex writeMutex_;
    std::condition_variable writeEnded_;
    std::optional<kd::enc::GuestCard> inWrite_;
    PendingReport inWriteReport_;
    std::optional<Written> lastWrite_;  // the last write's end, until its report is fixed
    bool fixingReport_ = false;         // the command is settling or dropping it
    bool givenUp_ = false;
    std::function<void()> beforeWrite_;
};

} // namespace kd::lock
