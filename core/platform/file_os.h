#pragma once
// The one system call the small-file reads need besides those of file.h,
// made once per system (file_posix.cpp, file_win.cpp); file.cpp reads over it.

#include "core/platform/file.h"

#include <cstdint>

namespace kd::platform::os {

// What the open file is: 0 and whether it is a regular file (on disk) with
// its size, or the system's error number.
int regularAndSize(const File& f, bool& regular, std::uint64_t& size);

} // namespace kd::platform::os
