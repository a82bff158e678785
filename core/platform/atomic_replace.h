#pragma once
// Replacing a file whole: the new text goes to a temporary file in the same
// folder (a new name, never one that was there, never through a link), is
// flushed to the disk and checked for its size, and only then renamed over
// the file. A crash or a full disk leaves the old file or the new one, never
// a part; a failed replace removes its temporary file.

#include "core/platform/file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kd::platform {

// The system calls a replace goes through, so that a test can make one fail
// the way a full disk does without filling a real disk. Each returns 0 or
// the system's error number.
struct ReplaceCalls {
    // Makes `temp`, which must not exist yet.
    std::function<int(const std::filesystem::path& temp, File& made)> create;
    // One write; `written` may fall short of `size`.
    std::function<int(const File& file, const void* data, std::size_t size, std::size_t& written)> write;
    std::function<int(const File& file)> sync;
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// The system's own.
ReplaceCalls systemReplaceCalls();

enum class ReplaceStep { kNone, kCreate, kPrepare, kWrite, kSync, kCheck, kSize, kClose, kRename };

struct ReplaceOutcome {
    ReplaceStep failed = ReplaceStep::kNone;  // the step that failed
    int error = 0;  // the system's error number, or what `prepare` returned
    explicit operator bool() const { return failed == ReplaceStep::kNone; }
};

struct ReplaceOptions {
    // Run on the temporary file before the text goes in (the old file's
    // owner, group and mode): 0, or why the file must not be replaced.
    std::function<int(const File& temp)> prepare;
    ReplaceCalls calls = systemReplaceCalls();
};

ReplaceOutcome replaceFile(const std::filesystem::path& target, std::string_view bytes,
                           const ReplaceOptions& options = {});

} // namespace kd::platform
