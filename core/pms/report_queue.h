#pragma once
// Reports to the PMS that are still to be delivered, kept on disk: one file
// per report in a folder (the desk's state folder's "reports"), so a report
// survives a PMS outage, a crash and a restart. Each file is written to a
// temporary file and renamed into place; nothing is ever merged, so two
// cards for the same order stay two reports.
//
// A file holds what the report is - saveRoomNo, the hotel id, the door code,
// when it was made - never a request: the request is built anew from these
// values when it goes out, so whatever lands in the folder (every clerk of
// the desk can write there) can only ever become a saveRoomNo. A file that
// is not such a report is renamed to "<name>.bad" and named once; it never
// holds up the others.
//
// File names begin with the time the report was made (milliseconds since the
// epoch, zero-padded), so the folder's sorted listing is the order in which
// they must go out.

#include "core/platform/file_lock.h"
#include "core/pms/file_calls.h"
#include "core/pms/pms.h"
#include "core/result/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

namespace kd::pms {

// A kept saveRoomNo.
struct QueuedReport {
    QString id;          // the file's name without its extension
    QDateTime made;      // when the report was first built (UTC)
    QString madeText;    // `made` as the file holds it: a rewrite (at a program's end too) formats nothing
    QByteArray hotel;    // GBK, as hotel.ini holds it: not empty, no CR, LF or NUL
    QByteArray door;     // GBK door code as the card carries it: 1-13 bytes, no control bytes
    QString orderRoom;   // the room as the clerk knows it, for the journal; may be empty
    HttpStatus refusedStatus;  // a 4xx the PMS answered with (0: none); such a report is not sent again
    // Kept before its card is written: not sent until the write has ended
    // (settled), or - left by a module that ended during the write - until
    // the next start takes it as a card that may have been written.
    bool pending = false;
    bool outcomeJournalled = false;  // the module journalled the unknown write before it ended

    // The request it goes out as.
    Request request() const { return Request{Call::SaveRoomNo, hotel, door}; }
};

// The largest report file read or written.
constexpr qsizetype kMaxReportBytes = 4096;

// One module's turn at sending what is kept: an exclusive lock on the
// reports folder itself, so taking turns adds no file to the folder. Ends
// with the object.
class SendingTurn {
public:
    SendingTurn(SendingTurn&&) noexcept = default;
    SendingTurn& operator=(SendingTurn&&) = delete;
    SendingTurn(const SendingTurn&) = delete;

private:
    friend class ReportQueue;
    explicit SendingTurn(platform::FileLock lock) : lock_(std::move(lock)) {}
    platform::FileLock lock_;
};

// Error codes of the queue, in a range of their own among the suite's codes
// (a status the PMS refused a report with is kept as a status, never as one).
enum QueueError {
    kCannotKeep = 620,  // a report could not be kept, read back or removed
    kOtherSending,      // another module is sending what is kept
};

// What a reports folder holds, as the desk check counts it.
struct KeptCount {
    int waiting = 0;     // reports still to go out
    int refused = 0;     // reports the PMS refused for good (kept, marked)
    int notReports = 0;  // files set aside as *.bad, or that all() would set aside
};

class ReportQueue {
public:
    explicit ReportQueue(QString folder, FileCalls calls = {});

    // Keeps a new report; its id is made here and is unique on this desk. A
    // hotel id or door code no kept report may hold is refused, as is a
    // write the disk does not take whole.
    Result<QueuedReport> add(const QByteArray& hotel, const QByteArray& door, const QString& orderRoom = {},
                             bool pending = false);
    // Rewrites a report as it now stands (a pending one settled, say).
    Status rewrite(const QueuedReport& report);
    // What a module that ended abruptly left: a whole report still under its
    // temporary name is put in place (or, when it is no report, set aside
    // and named in takeProblems()); a pending report whose module no longer
    // runs is settled as kept and returned - its card may have been written.
    std::vector<QueuedReport> recover();
    // Every kept report but the pending ones, oldest first. A file that is not a report is renamed
    // to "<name>.bad", or left and skipped for the rest of this run when it
    // cannot be; either way it is named once in takeProblems(). A report in
    // the earlier form (a stored saveRoomNo request) is rewritten as a value.
    std::vector<QueuedReport> all();
    // What all() set aside or skipped since the last call, one line a file.
    QStringList takeProblems();
    // Whether no report is kept, without reading any.
    bool isEmpty() const;
    // Counts what is kept, reading each file as all() does but changing
    // nothing: no file is renamed, rewritten or made.
    KeptCount count() const;
    // The report was delivered.
    Status remove(const QString& id);
    // The PMS refused the report for good (a 4xx): kept, marked, not sent again.
    Status markRefused(const QueuedReport& report, int status);
    // Waits up to `waitMs` for another module's turn to end (kOtherSending).
    // A folder that cannot be locked gives an error of its own.
    Result<SendingTurn> takeTurn(int waitMs) const;

    const QString& folder() const { return folder_; }

private:
    Status save(const QueuedReport& report) const;
    std::vector<QByteArray> names() const;
    void setAside(int folderFd, const QByteArray& name, const QString& why);

    QString folder_;
    FileCalls calls_;
    std::set<QByteArray> skipped_;  // not reports, and could not be renamed
    QStringList problems_;
};

} // namespace kd::pms
