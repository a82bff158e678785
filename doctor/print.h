#pragma once
// keydesk-doctor's table: one line a row - item, state, what was found, what
// to do - columns aligned as keydesk-journal aligns its own, and the summary.

#include "doctor/checks.h"

#include <string>

namespace kd::doctor {

// "ready", "warning", "fault", "skipped".
std::string stateName(State state);

// The table with its heading and the summary line, ending in a line feed.
std::string table(const Rows& rows);

// 0 when every row is ready or skipped, else 1.
int exitStatus(const Rows& rows);

} // namespace kd::doctor
