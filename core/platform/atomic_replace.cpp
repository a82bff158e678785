/*
 * Runs a replace as a fixed sequence over ReplaceCalls: create, prepare, write, sync, check the
 * size, close, rename. The first step to fail ends it, and the outcome carries that step and its
 * error number. Once the temporary file exists, failures leave through one lambda that closes and
 * removes it. The target is not touched before the rename.
 */
#include "core/platform/atomic_replace.h"

#include "core/platform/atomic_replace_os.h"
#include "core/platform/system_error.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace kd::platform {

ReplaceCalls systemReplaceCalls()
{
    ReplaceCalls calls;
    calls.create = &os::createNew;
    calls.write = [](const File& f, const void* data, std::size_t size, std::size_t& written) {
        written = 0;
        // Writing less than asked is fine here: the loop in replaceFile goes on from the count in
        // `written`.
        const long long n = writeOnce(f, data, std::min(size, os::mostPerWrite()));
        if (n < 0)
            return lastError();
        written = static_cast<std::size_t>(n);
        return 0;
    };
    calls.sync = &os::syncFile;
    calls.rename = &os::renameOver;
    return calls;
}

ReplaceOutcome replaceFile(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options)
{
    // Shared by all threads of the process, so two replaces at once get different names. For a
    // target a.txt, process 412 and count 7 the name is .a.txt.412-7.tmp.
    static std::atomic<unsigned> counter{0};
    const ReplaceCalls& calls = options.calls;
    // The target's own name as the system spells it (wide on Windows), the
    // rest plain ASCII.
    std::filesystem::path stem = ".";
    stem += target.filename();
    stem += "." + std::to_string(processId()) + "-";
    std::filesystem::path temp;
    File out;
    int error = 0;
    // A name left by another writer or planted is passed over, never reused.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::filesystem::path name = stem;
        name += std::to_string(counter.fetch_add(1)) + ".tmp";
        temp = target.parent_path() / name;
        error = calls.create(temp, out);
        // Only a taken name is worth another try. After ten taken names the last error is reported
        // as a failed create.
        if (!os::nameTaken(error))
            break;
    }
    if (error != 0)
        return ReplaceOutcome{ReplaceStep::kCreate, error};

    const auto failed = [&](ReplaceStep step, int why) {
        (void)out.close();
        (void)removeFile(temp);
        // `why` was fetched before the clean-up, so closing and removing cannot change the error
        // reported.
        return ReplaceOutcome{step, why};
    };
    if (options.prepare) {
        if (const int why = options.prepare(out); why != 0)
            return failed(ReplaceStep::kPrepare, why);
    }
    // Empty text skips the loop, and the target is replaced by an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t written = 0;
        if (const int why = calls.write(out, bytes.data() + done, bytes.size() - done, written); why != 0)
            return failed(ReplaceStep::kWrite, why);
        // A write that takes nothing found no room.
        if (written == 0)
            return failed(ReplaceStep::kWrite, os::noRoomError());
        done += written;
    }
    if (const int why = calls.sync(out); why != 0)
        return failed(ReplaceStep::kSync, why);
    // What was flushed is what the file holds, before it stands for the old one.
    const std::optional<std::uint64_t> size = fileSize(out);
    if (!size)
        return failed(ReplaceStep::kCheck, lastError());
    if (*size != bytes.size())
        return failed(ReplaceStep::kSize, os::shortFileError());
    // Closed before the rename, so that a write error reported only at closing still leaves the
    // old file in place.
    if (const int why = out.close(); why != 0)
        return failed(ReplaceStep::kClose, why);
    if (const int why = calls.rename(temp, target); why != 0)
        return failed(ReplaceStep::kRename, why);
    return {};
}

} // namespace kd::platform
