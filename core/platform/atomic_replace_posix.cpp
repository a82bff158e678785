#include "core/platform/atomic_replace.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::platform {

namespace {

int fd(const File& f) { return static_cast<int>(f.native()); }

} // namespace

ReplaceCalls systemReplaceCalls()
{
    ReplaceCalls calls;
    calls.create = [](const std::filesystem::path& temp, File& made) {
        // O_NONBLOCK: a FIFO planted under the name is never waited on.
        made = File(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664));
        return made ? 0 : errno;
    };
    calls.write = [](const File& f, const void* data, std::size_t size, std::size_t& written) {
        written = 0;
        ssize_t n = 0;
        do {
            n = ::write(fd(f), data, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return errno;
        written = static_cast<std::size_t>(n);
        return 0;
    };
    calls.sync = [](const File& f) { return ::fsync(fd(f)) == 0 ? 0 : errno; };
    calls.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    return calls;
}

ReplaceOutcome replaceFile(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options)
{
    static std::atomic<unsigned> counter{0};
    const ReplaceCalls& calls = options.calls;
    const std::string stem = "." + target.filename().string() + "." + std::to_string(processId()) + "-";
    std::filesystem::path temp;
    File out;
    int error = EEXIST;
    // A name left by another writer or planted is passed over, never reused.
    for (int attempt = 0; attempt < 10 && error == EEXIST; ++attempt) {
        temp = target.parent_path() / (stem + std::to_string(counter.fetch_add(1)) + ".tmp");
        error = calls.create(temp, out);
    }
    if (error != 0)
        return ReplaceOutcome{ReplaceStep::kCreate, error};

    const auto failed = [&](ReplaceStep step, int why) {
        (void)out.close();
        ::unlink(temp.c_str());
        return ReplaceOutcome{step, why};
    };
    if (options.prepare) {
        if (const int why = options.prepare(out); why != 0)
            return failed(ReplaceStep::kPrepare, why);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        std::size_t written = 0;
        if (const int why = calls.write(out, bytes.data() + done, bytes.size() - done, written); why != 0)
            return failed(ReplaceStep::kWrite, why);
        // A write that takes nothing found no room.
        if (written == 0)
            return failed(ReplaceStep::kWrite, ENOSPC);
        done += written;
    }
    if (const int why = calls.sync(out); why != 0)
        return failed(ReplaceStep::kSync, why);
    // What was flushed is what the file holds, before it stands for the old one.
    struct stat made {};
    if (::fstat(fd(out), &made) != 0)
        return failed(ReplaceStep::kCheck, errno);
    if (made.st_size != static_cast<off_t>(bytes.size()))
        return failed(ReplaceStep::kSize, EIO);
    if (const int why = out.close(); why != 0)
        return failed(ReplaceStep::kClose, why);
    if (const int why = calls.rename(temp, target); why != 0)
        return failed(ReplaceStep::kRename, why);
    return {};
}

} // namespace kd::platform
