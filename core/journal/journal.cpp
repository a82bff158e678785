#include "core/journal/journal.h"

#include "core/result/system_reason.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "core/platform/win_text.h"
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kd::journal {

namespace {

// --- the line ----------------------------------------------------------------

void appendHex4(std::string& out, unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
}

// A JSON string. Invalid UTF-8 becomes U+FFFD (one for each maximal invalid
// piece, as Unicode recommends), so every line stays valid JSON whatever a
// library or the PMS handed over; control characters (C0, DEL, C1) are
// escaped so a line never carries a terminal's control sequence.
void appendString(std::string& out, std::string_view text)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead == '"')
                out += "\\\"";
            else if (lead == '\\')
                out += "\\\\";
            else if (lead < 0x20 || lead == 0x7F)
                appendHex4(out, lead);
            else
                out += static_cast<char>(lead);
            ++i;
            continue;
        }
        int need = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        char32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            point = lead & 0x0Fu;
            if (lead == 0xE0)
                low = 0xA0;   // no overlong forms
            if (lead == 0xED)
                high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            point = lead & 0x07u;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        int got = 0;
        for (; got < need && next < text.size(); ++got, ++next) {
            const auto byte = static_cast<unsigned char>(text[next]);
            if (byte < low || byte > high)
                break;
            point = (point << 6) | (byte & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        if (got < need)
            out += kReplacement;
        else if (point <= 0x9F)
            appendHex4(out, static_cast<unsigned>(point));
        else
            out.append(text.substr(i, next - i));
        i = next;
    }
    out += '"';
}

void appendText(std::string& out, const char* key, const std::string& value)
{
    if (value.empty())
        return;
    out += ",\"";
    out += key;
    out += "\":";
    appendString(out, value);
}

template <class Number>
void appendNumber(std::string& out, const char* key, const std::optional<Number>& value)
{
    if (!value)
        return;
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(*value);
}

// "2026-12-15T10:45:16.123+08:00": the desk's local time, always with its
// offset (never "Z"), so lines from a desk whose zone changed still sort and
// compare by what the clerk's clock showed.
std::string timeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto whole = floor<seconds>(sinceEpoch);
    const auto millis = static_cast<int>((sinceEpoch - whole).count());
    const auto t = static_cast<std::time_t>(whole.count());
    std::tm local{};
    long offset = 0;
#ifdef _WIN32
    if (::localtime_s(&local, &t) == 0) {
        std::tm copy = local;
        offset = static_cast<long>(::_mkgmtime(&copy) - t);
    } else {
        ::gmtime_s(&local, &t);
    }
#else
    if (::localtime_r(&t, &local))
        offset = local.tm_gmtoff;
    else
        ::gmtime_r(&t, &local);
#endif
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const char sign = offset < 0 ? '-' : '+';
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char rest[48];
    std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld", millis, sign, minutes / 60, minutes % 60);
    return std::string(stamp) + rest;
}

// --- the file ------------------------------------------------------------------

#ifdef _WIN32

std::string shown(const std::filesystem::path& p) { return win::pathText(p); }
std::string reason(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return "没有写入权限";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "磁盘空间不足";
    default: return win::errorText(error);
    }
}
// std::filesystem (libstdc++ on mingw-w64) reports what the C runtime said,
// errno values, for most calls; only the system category holds Windows codes.
std::string reason(const std::error_code& error)
{
    if (error.category() == std::system_category())
        return reason(static_cast<DWORD>(error.value()));
    if (error == std::errc::permission_denied)
        return "没有写入权限";
    if (error == std::errc::no_space_on_device)
        return "磁盘空间不足";
    return error.message();
}

#else

std::string shown(const std::filesystem::path& p) { return p.string(); }
std::string reason(int error) { return kd::systemReason(error); }
std::string reason(const std::error_code& error) { return reason(error.value()); }

#endif

Error cannotWrite(const std::filesystem::path& file, const std::string& why)
{
    return Error{kCannotWrite, "日志文件 " + shown(file) + " 无法写入：" + why};
}

Error cannotRotate(const std::filesystem::path& file, const std::string& why)
{
    return Error{kCannotRotate, "日志文件 " + shown(file) + " 无法轮换：" + why};
}

std::filesystem::path numbered(const std::filesystem::path& folder, int n)
{
    return folder / ("journal." + std::to_string(n) + ".jsonl");
}

#ifdef _WIN32

std::uint64_t sizeOf(const std::filesystem::path& file)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// An exclusive lock on journal.lock, held while it lives; `why` says what
// failed when it could not be had.
class JournalLock {
public:
    explicit JournalLock(const std::filesystem::path& folder)
    {
        const std::filesystem::path lockFile = folder / "journal.lock";
        handle_ = ::CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            why_ = "锁文件 " + shown(lockFile) + " 无法打开：" + reason(::GetLastError());
        } else if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole_)) {
            why_ = "锁文件 " + shown(lockFile) + " 无法锁定：" + reason(::GetLastError());
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    ~JournalLock()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::UnlockFileEx(handle_, 0, 1, 0, &whole_);
            ::CloseHandle(handle_);
        }
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& why() const { return why_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    OVERLAPPED whole_{};
    std::string why_;
};

Status rotate(const std::filesystem::path& folder, const std::filesystem::path& file, const Rotation& rotation)
{
    const JournalLock lock(folder);
    if (!lock.held())
        return cannotRotate(file, lock.why());
    Status done;
    if (sizeOf(file) >= rotation.maxBytes) {
        for (int n = rotation.keep; n >= 1 && done; --n) {
            const std::filesystem::path from = n == 1 ? file : numbered(folder, n - 1);
            const std::filesystem::path to = numbered(folder, n);
            if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
                    done = cannotRotate(file, shown(from) + " 无法改名：" + reason(error));
            }
        }
        if (rotation.keep < 1 && !::DeleteFileW(file.c_str())) {
            if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND)
                done = cannotRotate(file, reason(error));
        }
    }
    return done;
}

Status appendLine(const std::filesystem::path& file, const std::string& line)
{
    // FILE_APPEND_DATA alone makes each WriteFile land at the end, but not
    // always in one step: Wine finds the end, then writes there, so two
    // writers can land on the same end. Under the lock rotation takes too,
    // one writer appends at a time, and no writer holds the file open while
    // another renames or deletes it. A lock that cannot be had does not cost
    // the line.
    const JournalLock lock(file.parent_path());
    // Read too, to see how the file ends; a file the clerk may append to but
    // not read still takes the line, unchecked.
    const auto open = [&file](DWORD access) {
        return ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    bool readable = true;
    HANDLE handle = open(FILE_APPEND_DATA | FILE_READ_DATA);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        handle = open(FILE_APPEND_DATA);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return cannotWrite(file, reason(::GetLastError()));
    // A file that does not end in "\n" ends in a torn line: start on a fresh
    // line, in the same write, so the torn piece costs only itself.
    std::string buffer;
    LARGE_INTEGER size{};
    if (readable && ::GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
        const auto at = static_cast<std::uint64_t>(size.QuadPart - 1);
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        char last = '\n';
        DWORD got = 0;
        if (::ReadFile(handle, &last, 1, &got, &where) && got == 1 && last != '\n')
            buffer = "\n";
    }
    buffer += line;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &written, nullptr);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!wrote)
        return cannotWrite(file, reason(error));
    if (written != buffer.size())
        return cannotWrite(file, "只写入了 " + std::to_string(written) + " / " + std::to_string(buffer.size()) + " 字节");
    return {};
}

#else

// The size of the file itself, never of what a planted link points at: a
// link is refused when the line is written, not rotated away first.
std::uint64_t sizeOf(const std::filesystem::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Only one writer rotates at a time; the others wait here and then find the
// file small again. A writer that opened the file just before it was renamed
// still appends to it under its new name, so no line is lost. rename() moves
// a planted link or FIFO along under its new name and never writes through
// it, so the rotated names need no check of their own.
Status rotate(const std::filesystem::path& folder, const std::filesystem::path& file, const Rotation& rotation)
{
    const std::filesystem::path lockFile = folder / "journal.lock";
    // Read-only is enough for flock, so a lock file made by another desk
    // user with a stricter umask still serves.
    const Result<int> opened = openFile(lockFile, O_RDONLY | O_CREAT);
    if (!opened)
        return cannotRotate(file, "锁文件 " + shown(lockFile) + " 无法打开：" + opened.error().message);
    const int lock = *opened;
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(lock);
            return cannotRotate(file, "锁文件 " + shown(lockFile) + " 无法锁定：" + reason(error));
        }
    }
    Status done;
    if (sizeOf(file) >= rotation.maxBytes) {
        for (int n = rotation.keep; n >= 1 && done; --n) {
            const std::filesystem::path from = n == 1 ? file : numbered(folder, n - 1);
            if (::rename(from.c_str(), numbered(folder, n).c_str()) != 0 && errno != ENOENT)
                done = cannotRotate(file, shown(from) + " 无法改名：" + reason(errno));
        }
        if (rotation.keep < 1 && ::unlink(file.c_str()) != 0 && errno != ENOENT)
            done = cannotRotate(file, reason(errno));
    }
    ::close(lock);
    return done;
}

Status appendLine(const std::filesystem::path& file, const std::string& line, const Journal::WriteCall& writeCall)
{
    // Read and write, to see how the file ends; a file the desk group may
    // write but not read still takes the line, unchecked.
    bool readable = true;
    Result<int> opened = openFile(file, O_RDWR | O_APPEND | O_CREAT);
    if (!opened && opened.error().code == kNoAccess) {
        readable = false;
        opened = openFile(file, O_WRONLY | O_APPEND | O_CREAT);
    }
    if (!opened)
        return cannotWrite(file, opened.error().message);
    const int fd = *opened;
    // A file that does not end in "\n" ends in a torn line (a power cut, a
    // full disk): start on a fresh line, so the torn piece costs only itself.
    // Two writers may both see the same torn tail; that leaves a blank line,
    // which readers skip.
    std::string buffer;
    struct stat info {};
    char last = '\n';
    if (readable && ::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
        last != '\n')
        buffer = "\n";
    buffer += line;
    // One write: with O_APPEND the kernel places the whole buffer at the end,
    // so lines of writers appending at once never interleave. A retry could
    // split the line, so a short write is an error, not a loop; the next
    // line starts afresh after the piece that went out.
    ssize_t n = 0;
    do {
        n = writeCall ? writeCall(fd, buffer.data(), buffer.size()) : ::write(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    const int closed = ::close(fd);
    const int closeError = errno;
    if (n < 0)
        return cannotWrite(file, reason(error));
    if (static_cast<std::size_t>(n) != buffer.size())
        return cannotWrite(file, "只写入了 " + std::to_string(n) + " / " + std::to_string(buffer.size()) + " 字节");
    if (closed != 0 && closeError != EINTR)
        return cannotWrite(file, reason(closeError));
    return {};
}

#endif

} // namespace

std::string formatLine(const Entry& entry, std::chrono::system_clock::time_point time)
{
    std::string out = "{\"time\":\"" + timeText(time) + '"';
    appendText(out, "program", entry.program);
    appendText(out, "operation", entry.operation);
    appendText(out, "outcome", entry.outcome);
    appendText(out, "room", entry.room);
    appendText(out, "door", entry.door);
    appendText(out, "check_in", entry.checkIn);
    appendText(out, "check_out", entry.checkOut);
    appendText(out, "card_no", entry.cardNo);
    appendNumber(out, "code", entry.code);
    appendNumber(out, "pms_status", entry.pmsStatus);
    appendText(out, "report", entry.report);
    appendText(out, "detail", entry.detail);
    out += "}\n";
    return out;
}

#ifndef _WIN32

Result<int> openFile(const std::filesystem::path& file, int flags)
{
    // O_NONBLOCK: opening a FIFO would wait for its other end; a FIFO that
    // opens at once is refused below. It changes nothing for a regular file.
    const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return Error{kLink, "是符号链接，不跟随"};
        // A FIFO without a reader refuses a writer (ENXIO); a folder refuses
        // one (EISDIR).
        if (error == ENXIO || error == EISDIR)
            return Error{kNotRegular, "不是普通文件"};
        return Error{error == EACCES ? kNoAccess : kSystemRefused, reason(error)};
    }
    const auto refuse = [fd](Error error) {
        ::close(fd);
        return error;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        return refuse(Error{kSystemRefused, reason(error)});
    }
    if (!S_ISREG(info.st_mode))
        return refuse(Error{kNotRegular, "不是普通文件"});
    if (info.st_uid != ::geteuid()) {
        const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
        struct stat folder {};
        if (::stat(parent.c_str(), &folder) != 0 || folder.st_gid != info.st_gid)
            return refuse(Error{kForeignOwner, "属于其他用户，也不属于所在文件夹的组"});
    }
    if (info.st_mode & S_IWOTH)
        return refuse(Error{kOthersMayWrite, "所有用户都可写，可能已被改动"});
    return fd;
}

#endif

Journal::Journal(std::filesystem::path folder, Rotation rotation)
    : folder_(std::move(folder)), file_(folder_ / "journal.jsonl"), rotation_(rotation)
{
}

Status Journal::append(const Entry& entry)
{
    const std::string line = formatLine(entry, std::chrono::system_clock::now());
    std::error_code made;
    std::filesystem::create_directories(folder_, made);
    if (made)
        return cannotWrite(file_, "文件夹 " + shown(folder_) + " 无法建立：" + reason(made));
    Status rotated;
    if (rotation_.maxBytes > 0 && sizeOf(file_) >= rotation_.maxBytes)
        rotated = rotate(folder_, file_, rotation_);
    // A journal that cannot rotate still takes the line: the record matters
    // more than the file's size. The rotation's error is still reported.
#ifdef _WIN32
    if (Status written = appendLine(file_, line); !written)
#else
    if (Status written = appendLine(file_, line, write_); !written)
#endif
        return written;
    return rotated;
}

JournalRecorder::JournalRecorder(Journal& journal, std::function<void(const Error&)> onFailure)
    : journal_(journal), onFailure_(std::move(onFailure))
{
}

void JournalRecorder::record(const Entry& entry)
{
    const Status appended = journal_.append(entry);
    // Once a run is enough to send someone to the folder; a journal that
    // cannot be written fails the same way for every line after.
    if (appended || told_)
        return;
    told_ = true;
    std::string message = appended.error().message;
    for (char& c : message) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    std::fprintf(stderr, "keydesk journal: %s\n", message.c_str());
    if (onFailure_)
        onFailure_(appended.error());
}

} // namespace kd::journal
