#pragma once
// The desk's journal as a program opens it: in the desk's state folder, its
// first failure shown to the clerk once in a box titled "信息" (later ones go
// to standard error), so a folder nobody can write is noticed but never
// stops a card.

#include "core/journal/journal.h"

namespace kd::ui {

class DeskJournal {
public:
    DeskJournal();
    kd::journal::Recorder& recorder() { return recorder_; }

private:
    kd::journal::Journal journal_;
    kd::journal::JournalRecorder recorder_;
};

} // namespace kd::ui
