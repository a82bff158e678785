#pragma once
// keydesk-doctor's checks: each looks at one part of the desk, in the order a
// card flow needs it, and returns rows - never changes anything (no file is
// made, written or renamed; nothing is sent to the PMS; no library function
// is called). What a check looks at comes in as values, so the tests hand
// each one a desk of their own; main.cpp gathers them from the site file
// and the environment as the programs do, and prints the rows (print.h).

#include "core/encoder/host_caller.h"
#include "core/pms/pms.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kd::doctor {

enum class State { Ready, Warning, Fault, Skipped };

// One line of the table. `fix` says what to do, naming the file or the
// setting; empty for a ready or skipped row.
struct Row {
    std::string item;
    State state = State::Ready;
    std::string detail;
    std::string fix;
};
using Rows = std::vector<Row>;

// Where the desk is, found as the launchers and keydesk-journal find it.
struct Desk {
    QStringList siteFiles;  // where the site file is looked for, in order
    QString siteFile;       // the first of them that exists, or empty
    QString folder;         // the desk folder: hotel.ini's
    QString folderFrom;     // what named it, for messages: "KEYDESK_DESK_DIR", "desk_dir in ...", ...
    QString stateFolder;    // the journal's and reports/' folder
    // A training desk (ENCODER_LIB_DIR set, as keydesk-training starts the
    // programs): a folder of the user's own, no desk group expected.
    bool training = false;
    bool journal = true;      // journal / KEYDESK_JOURNAL
    bool keepReports = true;  // keep_reports / KEYDESK_KEEP_REPORTS
};

// The desk as the running program's site file and environment give it;
// `folder` (--desk) wins over both.
Desk deskFromEnvironment(const std::optional<QString>& folder);

// The site file: found and readable, each key's value usable, keys the
// programs do not know named.
Rows checkSiteFile(const Desk& desk);
// The desk folder (there, its group and setgid as installed, writable) and
// hotel.ini in it (there, readable and writable, hotel and doortype set).
Rows checkDeskFolder(const Desk& desk);
// The PMS: its address, the certificate file, the host name, a verified TLS
// connection and how long it took. Connects; sends nothing.
Rows checkPms(const pms::Config& config);
// Each maker's library: found by the programs' own search, permissions
// accepted, its exports there in the encoder host (looked up, never
// called); on a desk that uses Windows DLLs, Wine and the clerk's prefix
// first, and the COM ports.
Rows checkEncoders(const enc::HostOptions& options);
// The journal and the reports kept for the PMS: writable, their counts and size.
Rows checkRecords(const Desk& desk);

// Everything, in order, for the running program's desk.
Rows checkAll(const Desk& desk);

} // namespace kd::doctor
