#pragma once
// An advisory lock on the whole of an open file or folder (flock; on
// Windows LockFileEx, which takes files only). Processes of the desk take
// turns through it; a process that dies holds none.

#include "core/platform/file.h"

#include <chrono>
#include <optional>

namespace kd::platform {

enum class LockMode { kExclusive, kShared };

enum class LockState { kHeld, kBusy /* another held it past the wait */, kFailed /* error says why */ };

struct LockOutcome {
    LockState state = LockState::kHeld;
    int error = 0;  // the system's, when kFailed
    explicit operator bool() const { return state == LockState::kHeld; }
};

// Holds `file` open and, once lock() succeeded, locked, until it ends.
class FileLock {
public:
    FileLock() = default;
    explicit FileLock(File file) : file_(std::move(file)) {}
    FileLock(FileLock&& other) noexcept : file_(std::move(other.file_)), held_(std::exchange(other.held_, false)) {}
    FileLock& operator=(FileLock&& other) noexcept
    {
        if (this != &other) {
            unlock();
            file_ = std::move(other.file_);
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }
    FileLock(const FileLock&) = delete;
    ~FileLock() { unlock(); }

    // Without `wait`, waits as long as it takes. With one, tries every `poll`
    // until it has passed: short, even polls, since a holder keeps the lock
    // for about a millisecond and a doubling back-off would let a waiter
    // sleep through many free moments while others keep taking it.
    LockOutcome lock(LockMode mode, std::optional<std::chrono::milliseconds> wait = std::nullopt,
                     std::chrono::milliseconds poll = std::chrono::milliseconds(2));
    void unlock();

    bool held() const { return held_; }
    const File& file() const { return file_; }

private:
    File file_;
    bool held_ = false;
};

} // namespace kd::platform
