#pragma once
// Reports to the PMS that are still to be delivered, kept on disk: one file
// per report in a folder (the desk's state folder's "reports"), so a report
// survives a PMS outage, a crash and a restart. Each file is written to a
// temporary file and renamed into place; nothing is ever merged, so two
// cards for the same order stay two reports.
//
// File names begin with the time the report was made (milliseconds since the
// epoch, zero-padded), so the folder's sorted listing is the order in which
// they must go out.

#include "core/pms/pms.h"
#include "core/result/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

namespace kd::pms {

struct QueuedReport {
    QString id;          // the file's name without its extension
    QDateTime made;      // when the report was first built (UTC)
    Request request;     // exactly as first built
    QString room;        // for people: the door code it reports
    QString orderRoom;   // the room as the clerk knows it, for the journal; may be empty
    int refusedStatus = 0;  // a 4xx the PMS answered with; such a report is not sent again
};

// One module's turn at sending what is kept: an exclusive lock on the
// reports folder itself, so taking turns adds no file to the folder. Ends
// with the object.
class SendingTurn {
public:
    SendingTurn(SendingTurn&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SendingTurn& operator=(SendingTurn&&) = delete;
    SendingTurn(const SendingTurn&) = delete;
    ~SendingTurn();

private:
    friend class ReportQueue;
    explicit SendingTurn(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Error codes.
enum QueueError {
    kCannotKeep = 400,  // a report could not be kept, read back or removed
    kOtherSending,      // another module is sending what is kept
};

class ReportQueue {
public:
    explicit ReportQueue(QString folder);

    // Keeps a new report; its id is made here and is unique on this desk.
    Result<QueuedReport> add(const Request& request, const QString& room, const QString& orderRoom = {});
    // Every kept report, oldest first. Files that cannot be read are skipped
    // (and named in `problems` when given) - one bad file must not hold up
    // the others.
    std::vector<QueuedReport> all(QStringList* problems = nullptr) const;
    // Whether no report is kept, without reading any.
    bool isEmpty() const;
    // The report was delivered.
    Status remove(const QString& id);
    // The PMS refused the report for good (a 4xx): kept, marked, not sent again.
    Status markRefused(const QString& id, int status);
    // Waits up to `waitMs` for another module's turn to end (kOtherSending).
    // A folder that cannot be locked gives an error of its own.
    Result<SendingTurn> takeTurn(int waitMs) const;

    const QString& folder() const { return folder_; }

private:
    Status save(const QueuedReport& report) const;
    QString fileOf(const QString& id) const;

    QString folder_;
};

} // namespace kd::pms
