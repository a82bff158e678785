#pragma once
// What a replace asks of the system, made once per system (the _posix.cpp
// and _win.cpp files); atomic_replace.cpp runs the sequence over it.
// Each returns 0 or the system's error number.

#include "core/platform/file.h"

#include <cstddef>
#include <filesystem>

namespace kd::platform::os {

// Makes `temp`, which must not exist yet, for writing, never through a link.
int createNew(const std::filesystem::path& temp, File& made);
// The most bytes one write of a replace hands the system.
std::size_t mostPerWrite();
int syncFile(const File& file);
// Puts `from` in the place of `to` in one step; where the system can, the
// move is on the disk when it returns.
int renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// The error createNew gives for a name already there.
bool nameTaken(int error);
// The errors the sequence reports itself: a write that found no room, a file
// whose size is not what was written.
int noRoomError();
int shortFileError();

} // namespace kd::platform::os
