#pragma once
// The desk's journal as a program opens it: in the desk's state folder, its
// first failure shown to the clerk once in a box titled "信息" (later ones go
// to standard error), so a folder nobody can write is noticed but never
// stops a card.

#include "core/journal/journal.h"
#include "ui/messagebox.h"

namespace kd::ui {

class DeskJournal {
public:
    // `icon`: the program's own box style (the test tool's boxes have none).
    explicit DeskJournal(MessageBox::Icon icon = MessageBox::Icon::Information);
    kd::journal::Recorder& recorder() { return recorder_; }

private:
    kd::journal::Journal journal_;
    kd::journal::JournalRecorder recorder_;
};

} // namespace kd::ui
