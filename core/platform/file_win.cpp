#include "core/platform/file.h"
#include "core/platform/file_os.h"

#include <windows.h>

namespace kd::platform {

namespace {

HANDLE handle(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }
NativeFile native(HANDLE h) { return reinterpret_cast<NativeFile>(h); }

// Every process on the desk opens its files with full sharing: locks, not
// sharing modes, keep writers apart, and a file may be renamed while open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What openFile says for a link it may not follow.
constexpr DWORD kIsLink = ERROR_CANT_RESOLVE_FILENAME;

} // namespace

int File::close()
{
    if (native_ == kNoFile)
        return 0;
    const HANDLE h = reinterpret_cast<HANDLE>(std::exchange(native_, kNoFile));
    return ::CloseHandle(h) ? 0 : static_cast<int>(::GetLastError());
}

File openFile(const std::filesystem::path& p, const OpenHow& how)
{
    DWORD access = 0;
    switch (how.access) {
    case Access::kRead: access = GENERIC_READ; break;
    case Access::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case Access::kAppend: access = FILE_APPEND_DATA; break;
    case Access::kReadAppend: access = FILE_APPEND_DATA | FILE_READ_DATA; break;
    }
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (how.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = ::CreateFileW(p.c_str(), access, kShareAll, nullptr, how.create ? OPEN_ALWAYS : OPEN_EXISTING,
                                   flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return File();
    File opened(native(h));
    if (!how.followLinks) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            (void)opened.close();
            ::SetLastError(kIsLink);
            return File();
        }
    }
    return opened;
}

File openFolder(const std::filesystem::path& p)
{
    const HANDLE h = ::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h == INVALID_HANDLE_VALUE ? File() : File(native(h));
}

bool isLink(int error) { return static_cast<DWORD>(error) == kIsLink; }

bool isNotRegularError(int error) { return static_cast<DWORD>(error) == ERROR_DIRECTORY; }

// Access on Windows is the folder's ACL's business: only the kind is checked.
Trust checkTrust(const File& f, const std::filesystem::path&)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle(f), &info))
        return Trust::kUnknown;
    if (::GetFileType(handle(f)) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Trust::kNotRegular;
    return Trust::kTrusted;
}

std::optional<std::uint64_t> fileSize(const File& f)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle(f), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t regularFileSize(const std::filesystem::path& p)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)
        || (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<unsigned> regularFileMode(const std::filesystem::path&) { return std::nullopt; }

int setFileMode(const File&, unsigned) { return 0; }

namespace os {

// A named pipe, a console or a folder is no file to read whole.
int regularAndSize(const File& f, bool& regular, std::uint64_t& size)
{
    regular = false;
    size = 0;
    if (::GetFileType(handle(f)) != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle(f), &info))
        return static_cast<int>(::GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    regular = true;
    size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return 0;
}

} // namespace os

// Holes are not looked for: a sparse file is read through.
std::uint64_t nextData(const File&, std::uint64_t at) { return at; }

long long readAt(const File& f, void* data, std::size_t size, std::uint64_t at)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const DWORD asked = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!::ReadFile(handle(f), data, asked, &got, &where))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

long long writeOnce(const File& f, const void* data, std::size_t size)
{
    DWORD written = 0;
    if (!::WriteFile(handle(f), data, static_cast<DWORD>(size), &written, nullptr))
        return -1;
    return written;
}

// FILE_APPEND_DATA makes each WriteFile land at the end, but not always in
// one step: Wine finds the end, then writes there, so two writers can land
// on the same end.
bool appendIsWhole() { return false; }

int renameFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : static_cast<int>(::GetLastError());
}

int removeFile(const std::filesystem::path& p)
{
    return ::DeleteFileW(p.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

unsigned long processId() { return ::GetCurrentProcessId(); }

bool processRunning(unsigned long pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

} // namespace kd::platform
