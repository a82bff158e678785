#include "core/platform/atomic_replace.h"

#include <algorithm>
#include <atomic>
#include <string>

#include <windows.h>

namespace kd::platform {

namespace {

HANDLE handle(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }
int lastError() { return static_cast<int>(::GetLastError()); }

} // namespace

ReplaceCalls systemReplaceCalls()
{
    ReplaceCalls calls;
    calls.create = [](const std::filesystem::path& temp, File& made) {
        const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return lastError();
        made = File(reinterpret_cast<NativeFile>(h));
        return 0;
    };
    calls.write = [](const File& f, const void* data, std::size_t size, std::size_t& written) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        written = 0;
        if (!::WriteFile(handle(f), data, chunk, &n, nullptr))
            return lastError();
        written = n;
        return 0;
    };
    calls.sync = [](const File& f) { return ::FlushFileBuffers(handle(f)) ? 0 : lastError(); };
    calls.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : lastError();
    };
    return calls;
}

ReplaceOutcome replaceFile(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& options)
{
    static std::atomic<unsigned> counter{0};
    const ReplaceCalls& calls = options.calls;
    const std::wstring stem = L"." + target.filename().native() + L"." + std::to_wstring(processId()) + L"-";
    std::filesystem::path temp;
    File out;
    int error = ERROR_FILE_EXISTS;
    // A name left by another writer is passed over, never reused.
    for (int attempt = 0; attempt < 10 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        temp = target.parent_path() / (stem + std::to_wstring(counter.fetch_add(1)) + L".tmp");
        error = calls.create(temp, out);
    }
    if (error != 0)
        return ReplaceOutcome{ReplaceStep::kCreate, error};

    const auto failed = [&](ReplaceStep step, int why) {
        (void)out.close();
        ::DeleteFileW(temp.c_str());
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
            return failed(ReplaceStep::kWrite, ERROR_DISK_FULL);
        done += written;
    }
    if (const int why = calls.sync(out); why != 0)
        return failed(ReplaceStep::kSync, why);
    const std::optional<std::uint64_t> size = fileSize(out);
    if (!size)
        return failed(ReplaceStep::kCheck, lastError());
    if (*size != bytes.size())
        return failed(ReplaceStep::kSize, ERROR_WRITE_FAULT);
    if (const int why = out.close(); why != 0)
        return failed(ReplaceStep::kClose, why);
    if (const int why = calls.rename(temp, target); why != 0)
        return failed(ReplaceStep::kRename, why);
    return {};
}

} // namespace kd::platform
