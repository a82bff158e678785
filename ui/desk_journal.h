#pragma once
// The desk's journal as a program opens it: in the desk's state folder, or
// none at all when the site turns it off. A journal that cannot be written
// never stops or delays a card: its first failure goes to standard error and
// to the program's notice (a status line, never a box that waits for the
// clerk), once a run.

#include "core/journal/journal.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace kd::ui {

class DeskJournal {
public:
    DeskJournal();
    kd::journal::Recorder& recorder() { return *recorder_; }

    // Where the program shows that the journal cannot be written: the
    // failure (naming the file and the reason). Called at most once, on
    // whatever thread recorded the line: it must not wait.
    void setNotice(std::function<void(const kd::Error&)> notice);

    // The words a status line shows for it; the failure's own message is
    // for whoever looks closer.
    static QString noticeText();

private:
    std::unique_ptr<kd::journal::Journal> journal_;
    std::unique_ptr<kd::journal::Recorder> recorder_;
    std::mutex mutex_;
    std::function<void(const kd::Error&)> notice_;
};

} // namespace kd::ui
