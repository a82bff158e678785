#pragma once
// The few file operations the virtual desk needs: the desk's default folder
// (one file per platform, desk_file_posix.cpp and desk_file_win.cpp), a
// whole-file read, an atomic replace and the exclusive lock every change
// holds (over core/platform).

#include "core/platform/file_lock.h"

#include <filesystem>
#include <string>

namespace kd::sim::store {

// CARD_SIM_DIR, else the platform's state folder (see desk.h); empty when
// there is none.
std::filesystem::path deskDirectory();
// Where deskDirectory() looks, for the message when it finds nothing.
const char* deskDirectorySources();

// The whole file into `out`; a missing file reads as empty.
bool readWhole(const std::filesystem::path& p, std::string& out, std::string* error);
// Writes `text` to a temporary file beside `p`, flushes it and renames it
// over `p`, so a crash leaves the old or the new file, never a part.
bool writeAtomically(const std::filesystem::path& p, const std::string& text, std::string* error);

// Holds an exclusive lock on `dir`/desk.lock for its lifetime; waits for it.
class DeskLock {
public:
    explicit DeskLock(const std::filesystem::path& dir);
    bool held() const { return lock_.held(); }
    const std::string& error() const { return error_; }

private:
    platform::FileLock lock_;
    std::string error_;
};

} // namespace kd::sim::store
