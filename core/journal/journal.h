#pragma once
// The desk's journal of card operations: one JSON object a line (JSON Lines,
// UTF-8) in journal.jsonl in the desk's state folder. Auditors read it with
// keydesk-journal.
//
// Every line is written with one write() on a file opened for appending, so
// modules writing at once never interleave their lines. When the file has
// grown past its limit it is renamed to journal.1.jsonl (the older ones
// shifting to .2, .3, ...; the oldest kept is dropped) under an exclusive
// lock on journal.lock, and a fresh file is begun. A line always starts on
// a fresh line: after a torn tail (a power cut, a full disk) the line is
// preceded by "\n", in the same write, so the torn piece costs only itself.
//
// The folder is shared by every clerk of the desk, so anything can be planted
// in it: the journal's files are opened without following a link and without
// waiting on a FIFO, and taken only when they are regular files the desk may
// trust (openFile below).
//
// A line holds what a card and its report were - never a guest's name, a
// password or anything else secret. Plain C++ without Qt, so the journal can
// be written from every program.

#include "core/journal/fields.h"
#include "core/result/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/file.h"

namespace kd::journal {

// One card operation. Texts are UTF-8; empty texts and unset numbers are left
// out of the line.
struct Entry {
    std::string program;     // "lock", "read", "quorel", "Torvane"
    std::string operation;   // see the list below
    std::string outcome;     // "ok", "failed", "mismatch", "unchecked", "queued", "refused", ...
    std::string room;        // the room as the clerk knows it (the order's room), where known
    std::string door;        // the door code written on a card, or the door number read from one
    std::string checkIn;     // "yyyy-mm-dd hh:mm:ss" where known
    std::string checkOut;
    std::string cardNo;      // the card's number where the library gave one
    std::optional<std::int32_t> code;       // the library's result code
    std::optional<int> pmsStatus;           // the HTTP status of the PMS's answer
    std::string report;      // id of a queued report
    std::string detail;      // a short explanation (what differs, why it failed)
};
// Operations: "write" (a guest card or IC data written), "read", "check" (a
// written card read back and compared), "cancel", "report" (a program's own
// report to the PMS; outcome "queued" when it was kept to be sent again),
// "report-resent" (a kept report delivered or refused later).

// The line for `entry` at `time`, ending in "\n": keys in a fixed order,
// "time" first ("2026-12-15T10:45:16.123+08:00", the desk's local time with
// its offset).
std::string formatLine(const Entry& entry, std::chrono::system_clock::time_point time);

// A limit of 0 never rotates.
struct Rotation {
    std::uint64_t maxBytes = 4u << 20;   // rotate once the file is at least this big
    int keep = 5;                        // journal.1.jsonl .. journal.<keep>.jsonl; 0 drops the full file
};

// Error codes of Journal::append(), in a range of their own among the
// suite's codes.
enum JournalError {
    kCannotWrite = 500,  // the folder could not be made, the file was refused, or the line not written whole
    kCannotRotate,     // the line was written, but the full file could not be rotated
};

// Error codes of openFile().
enum FileRefusal {
    kSystemRefused = 520,  // open() or fstat() failed (the reason is the system's)
    kNoAccess,           // the file's or the folder's mode does not let the running user in
    kLink,               // a symbolic link: never followed
    kNotRegular,         // a FIFO, a directory, a device, a socket
    kForeignOwner,       // neither the running user's nor of the folder's group
    kOthersMayWrite,     // anyone could have changed it
};

// Opens one of the journal's files (journal.jsonl, journal.lock, a rotated
// journal.N.jsonl) with `flags` (O_RDONLY, O_RDWR or O_WRONLY, O_APPEND,
// O_CREAT making it 0664 less the umask), never through a link, never
// waiting on a FIFO, and only when it is a regular file whose owner is the
// running user or whose group is its folder's, and which others cannot
// write. The error's message is the reason, without the file. Gives the
// descriptor, for the reader on Linux.
Result<int> openFile(const std::filesystem::path& file, int flags);

class Journal {
public:
    explicit Journal(std::filesystem::path folder, Rotation rotation = {});
    // Appends one line stamped with the current time; the folder is made when
    // missing. An error names the file and the reason. A journal that cannot
    // rotate still takes the line and returns kCannotRotate.
    Status append(const Entry& entry);
    const std::filesystem::path& file() const { return file_; }

    // The call each line goes out through: one write, unless a test plays
    // a full disk or a short write. Bytes written, or -1 and the system's
    // error number (platform::lastError()).
    using WriteCall = std::function<long long(const platform::File& file, const void* data, std::size_t size)>;
    void setWriteCall(WriteCall call) { write_ = std::move(call); }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    Rotation rotation_;
    WriteCall write_;
};

// What the card commands write to. A recorder never stops a card operation:
// the journal reports its own failures to whoever made it.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void record(const Entry& entry) = 0;
};

// A recorder over a journal. Its first failed append is written to standard
// error and handed to `onFailure` (which must not wait for anyone: it is
// called inside a card flow); later failures are not repeated.
class JournalRecorder final : public Recorder {
public:
    JournalRecorder(Journal& journal, std::function<void(const Error&)> onFailure);
    void record(const Entry& entry) override;

private:
    Journal& journal_;
    std::function<void(const Error&)> onFailure_;
    std::atomic<bool> told_{false};  // lines come from the command thread and the reports' own
};

// A recorder that keeps nothing (tests, tools).
class NoRecorder final : public Recorder {
public:
    void record(const Entry&) override {}
};

} // namespace kd::journal
