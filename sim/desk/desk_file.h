#pragma once
// The few file operations the virtual desk needs, one file per platform
// (desk_file_posix.cpp, desk_file_win.cpp): the desk's default folder, a
// whole-file read, an atomic replace, and the exclusive lock every change
// holds.

#include <filesystem>
#include <string>

namespace kd::sim::store {

// CARD_SIM_DIR, else the platform's state folder (see desk.h); empty when
// there is none.
std::filesystem::path deskDirectory();

// A path as messages show it.
std::string pathText(const std::filesystem::path& p);

// The whole file into `out`; a missing file reads as empty.
bool readWhole(const std::filesystem::path& p, std::string& out, std::string* error);
// Writes `text` to a temporary file beside `p`, flushes it and renames it
// over `p`, so a crash leaves the old or the new file, never a part.
bool writeAtomically(const std::filesystem::path& p, const std::string& text, std::string* error);

// Holds an exclusive lock on `dir`/desk.lock for its lifetime; waits for it.
class DeskLock {
public:
    explicit DeskLock(const std::filesystem::path& dir);
    ~DeskLock();
    DeskLock(const DeskLock&) = delete;
    DeskLock& operator=(const DeskLock&) = delete;
    bool held() const;
    const std::string& error() const { return error_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string error_;
};

} // namespace kd::sim::store
