/*
 * Reads, replaces and locks files through the core/platform helpers and turns their error codes
 * into one line of text giving the action, the path and the reason. The read and the replace
 * report by bool and an optional `error`; the lock keeps its message in the object. Neither of the
 * first two takes the lock, so a caller that reads, changes and writes back must hold one DeskLock
 * across all three steps.
 */
#include "sim/desk/desk_file.h"

#include "core/platform/atomic_replace.h"
#include "core/platform/path_text.h"
#include "core/platform/system_error.h"

namespace kd::sim::store {

namespace {

std::string failure(const char* what, const std::filesystem::path& p, int error)
{
    return std::string(what) + " " + platform::pathText(p) + ": " + platform::reasonText(error);
}

} // namespace

bool readWhole(const std::filesystem::path& p, std::string& out, std::string* error)
{
    out.clear();
    const platform::File file = platform::openFile(p, {});
    if (!file) {
        // Fetched straight after the failed open, before another system call can replace it.
        const int why = platform::lastError();
        if (platform::isNotFound(why))
            return true;
        if (error)
            *error = failure("cannot open", p, why);
        return false;
    }
    if (const int why = platform::readAll(file, out); why != 0) {
        if (error)
            *error = failure("cannot read", p, why);
        return false;
    }
    return true;
}

bool writeAtomically(const std::filesystem::path& p, const std::string& text, std::string* error)
{
    const platform::ReplaceOutcome replaced = platform::replaceFile(p, text);
    if (!replaced && error) {
        switch (replaced.failed) {
        case platform::ReplaceStep::kCreate: *error = failure("cannot create a temporary file for", p, replaced.error); break;
        case platform::ReplaceStep::kRename: *error = failure("cannot replace", p, replaced.error); break;
        default: *error = failure("cannot write", p, replaced.error); break;
        }
    }
    return static_cast<bool>(replaced);
}

// Failure does not throw, so the caller must check held() before using the desk.
DeskLock::DeskLock(const std::filesystem::path& dir)
{
    const auto p = dir / "desk.lock";
    platform::File file = platform::openFile(p, {platform::Access::kReadWrite, true, 0644});
    if (!file) {
        error_ = failure("cannot open", p, platform::lastError());
        return;
    }
    lock_ = platform::FileLock(std::move(file));
    if (const platform::LockOutcome locked = lock_.lock(platform::LockMode::kExclusive); !locked)
        error_ = failure("cannot lock", p, locked.error);
}

} // namespace kd::sim::store
