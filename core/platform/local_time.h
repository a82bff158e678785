#pragma once
// The desk's local time of a moment, with its offset from UTC.

#include <ctime>

namespace kd::platform {

// Fills `local` and returns the offset in seconds east of UTC; when the
// system cannot say, `local` is UTC and the offset 0.
long localTime(std::time_t t, std::tm& local);

} // namespace kd::platform
